/*
 * Checks how VARIANT values are duplicated, released and compared: what becomes a new allocation,
 * what only gains a reference, and what stays a pointer to the caller's data. The copy tests build
 * a source variant by hand, copy it, then use pointers and reference counts to tell sharing from
 * duplication. The BSTR comparisons run from a table, one test per row, with a separate test for
 * null.
 */
#include "test_support.h"

#include <gtest/gtest.h>

using namespace ole_test;

namespace {

TEST(VariantCopy, TextIsANewAllocationOfTheSameBytes) {
    ScopedVariant source, copy;
    source.v.vt = VT_BSTR;
    // The explicit length carries the text past its NUL. A copy that measured up to a terminator
    // would stop after one byte, and one that counted whole UTF-16 units would lose the fifth.
    source.v.bstrVal = SysAllocStringByteLen("a\0bcd", 5);  // embedded NUL, odd byte length
    ASSERT_EQ(VariantCopy(&copy.v, &source.v), S_OK);
    ASSERT_EQ(copy.v.vt, VT_BSTR);
    EXPECT_NE(copy.v.bstrVal, source.v.bstrVal);
    EXPECT_EQ(SysStringByteLen(copy.v.bstrVal), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.v.bstrVal), 5), std::string("a\0bcd", 5));
}

TEST(VariantCopy, InterfaceIsAddRefedAndReleasedByClear) {
    CountingUnknown object;
    ScopedVariant source, copy;
    source.v.vt = VT_UNKNOWN;
    source.v.punkVal = &object;
    // Accounts for the pointer stored in source, which VariantClear later releases. The count is 2
    // here, 3 after the copy, 2 once the copy is cleared and 1 once the source is.
    object.AddRef();
    ASSERT_EQ(VariantCopy(&copy.v, &source.v), S_OK);
    EXPECT_EQ(copy.v.punkVal, &object);
    EXPECT_EQ(object.count, 3u);
    EXPECT_EQ(VariantClear(&copy.v), S_OK);
    EXPECT_EQ(copy.v.vt, VT_EMPTY);
    EXPECT_EQ(object.count, 2u);
    VariantClear(&source.v);
    EXPECT_EQ(object.count, 1u);
}

TEST(VariantCopy, ClearsTheDestinationFirst) {
    CountingUnknown held;
    ScopedVariant source, dest;
    held.AddRef();
    dest.v.vt = VT_UNKNOWN;
    dest.v.punkVal = &held;
    source.v.vt = VT_I4;
    source.v.lVal = 9;
    ASSERT_EQ(VariantCopy(&dest.v, &source.v), S_OK);
    // The count was 2 while dest held the object; back at 1, the overwritten interface has been
    // released and not leaked.
    EXPECT_EQ(held.count, 1u);
    EXPECT_EQ(dest.v.vt, VT_I4);
    EXPECT_EQ(dest.v.lVal, 9);
}

TEST(VariantCopy, ArrayIsCopiedDeep) {
    ScopedVariant source, copy;
    source.v.vt = VT_ARRAY | VT_UI1;
    source.v.parray = SafeArrayCreateVector(VT_UI1, 0, 4);
    static_cast<BYTE*>(source.v.parray->pvData)[2] = 42;
    ASSERT_EQ(VariantCopy(&copy.v, &source.v), S_OK);
    ASSERT_NE(copy.v.parray, source.v.parray);
    EXPECT_EQ(static_cast<BYTE*>(copy.v.parray->pvData)[2], 42);
}

// A by-reference variant does not own what it points to, so the copy must hold the same address
// and not a fresh LONG.
TEST(VariantCopy, ReferenceIsCopiedAsReference) {
    LONG target = 5;
    VARIANT reference;
    reference.vt = VT_BYREF | VT_I4;
    reference.plVal = &target;
    ScopedVariant copy;
    ASSERT_EQ(VariantCopy(&copy.v, &reference), S_OK);
    EXPECT_EQ(copy.v.vt, VT_BYREF | VT_I4);
    EXPECT_EQ(copy.v.plVal, &target);
}

TEST(VariantCopy, InvalidTypeIsRefused) {
    VARIANT bad;
    bad.vt = 0x7F;
    ScopedVariant dest;
    EXPECT_EQ(VariantCopy(&dest.v, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

TEST(VariantCopyInd, FollowsTheReferenceAndCopiesText) {
    OwnedBstr text(u"through");
    BSTR slot = text.text;
    VARIANT reference;
    reference.vt = VT_BYREF | VT_BSTR;
    reference.pbstrVal = &slot;
    ScopedVariant copy;
    ASSERT_EQ(VariantCopyInd(&copy.v, &reference), S_OK);
    ASSERT_EQ(copy.v.vt, VT_BSTR);
    EXPECT_NE(copy.v.bstrVal, text.text);
    EXPECT_EQ(textOf(copy.v.bstrVal), u"through");
}

TEST(VariantCopyInd, WorksInPlaceAndThroughVariantReferences) {
    ScopedVariant inner;
    inner.v.vt = VT_R8;
    inner.v.dblVal = 2.25;
    VARIANT outer;
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &inner.v;
    // Source and destination are the same variant, so the pointer to inner has to be followed
    // before outer is overwritten.
    ASSERT_EQ(VariantCopyInd(&outer, &outer), S_OK);
    EXPECT_EQ(outer.vt, VT_R8);
    EXPECT_EQ(outer.dblVal, 2.25);
}

struct CompareCase {
    const char* name;
    std::u16string left;
    std::u16string right;
    ULONG flags;
    HRESULT expected;
};

// Order goes by code unit: 'A' (0x41) sorts before 'a' (0x61) unless flags is 1. The counted
// constructors keep the NUL; without the count both texts would be just "a" and compare equal.
const CompareCase kCompares[] = {
    {"equal", u"abc", u"abc", 0, VARCMP_EQ},
    {"less", u"abc", u"abd", 0, VARCMP_LT},
    {"greater", u"b", u"abc", 0, VARCMP_GT},
    {"prefix_is_less", u"ab", u"abc", 0, VARCMP_LT},
    {"case_matters", u"ABC", u"abc", 0, VARCMP_LT},
    {"case_ignored", u"ABC", u"abc", 1, VARCMP_EQ},
    {"embedded_nul_compared", std::u16string(u"a\0b", 3), std::u16string(u"a\0c", 3), 0, VARCMP_LT},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CompareCase.
void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class VarBstrCompare : public testing::TestWithParam<CompareCase> {};

TEST_P(VarBstrCompare, OrdersTexts) {
    const CompareCase& c = GetParam();
    OwnedBstr left(SysAllocStringLen(c.left.data(), static_cast<UINT>(c.left.size())));
    OwnedBstr right(SysAllocStringLen(c.right.data(), static_cast<UINT>(c.right.size())));
    EXPECT_EQ(VarBstrCmp(left.text, right.text, LOCALE_USER_DEFAULT, c.flags), c.expected);
}

INSTANTIATE_TEST_SUITE_P(VarBstrCmp, VarBstrCompare, testing::ValuesIn(kCompares),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VarBstrCmp, NullIsTheEmptyText) {
    OwnedBstr empty(u"");
    EXPECT_EQ(VarBstrCmp(nullptr, empty.text, 0, 0), VARCMP_EQ);
    OwnedBstr some(u"x");
    EXPECT_EQ(VarBstrCmp(nullptr, some.text, 0, 0), VARCMP_LT);
}

}  // namespace
