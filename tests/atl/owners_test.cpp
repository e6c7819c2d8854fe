/*
 * Checks the owning wrappers for automation data: Bstr for text, Variant for typed values, and
 * SafeArrayPtr with its data lock for arrays. The tests convert, copy, move, attach and detach,
 * then check that contents survive and that each resource has one owner. Where a leak or a double
 * release would not show in the contents, a CountingUnknown is stored inside and its count is read
 * after the owners are gone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "atl/atl.h"
#include "counting_unknown.h"

namespace zem::atl::test {
namespace {

// The same text in both encodings. Each row is converted in both directions, so the two members
// must match exactly.
struct TextCase {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

class BstrTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(BstrTextTest, ConvertsBothWays) {
    const TextCase& c = GetParam();
    Bstr fromUtf8(c.utf8);
    EXPECT_EQ(fromUtf8.view(), c.utf16);
    EXPECT_EQ(fromUtf8.Length(), c.utf16.size());
    ASSERT_NE(fromUtf8.get(), nullptr) << "an empty text is still a BSTR";
    // The terminator lies just past the counted length, so the text can also be passed to code
    // that expects a C string.
    EXPECT_EQ(fromUtf8.get()[fromUtf8.Length()], u'\0');
    Bstr fromUtf16(std::u16string_view{c.utf16});
    EXPECT_EQ(fromUtf16.ToUtf8(), c.utf8);
}

// Lengths count UTF-16 units: the Surrogates row has four UTF-8 bytes and a Length of 2. The
// EmbeddedNul row passes 3 explicitly, because a plain literal would be cut at the first NUL.
INSTANTIATE_TEST_SUITE_P(Table, BstrTextTest,
                         ::testing::Values(TextCase{"Empty", "", u""},
                                           TextCase{"Ascii", "Title", u"Title"},
                                           TextCase{"Latin", "K\xC3\xA4the", u"K\u00E4the"},
                                           TextCase{"Cjk", "\xE9\x9F\xB3\xE6\xA5\xBD", u"\u97F3\u697D"},
                                           TextCase{"Surrogates", "\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
                                           TextCase{"EmbeddedNul", std::string("a\0b", 3),
                                                    std::u16string(u"a\0b", 3)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BstrTest, MalformedTextIsReplacedRatherThanRefused) {
    // The byte 0xFF never occurs in valid UTF-8. It becomes one U+FFFD, and the characters around
    // it are kept.
    EXPECT_EQ(Bstr("a\xFFz").view(), u"a\uFFFDz");
    // Spelled as an array because a literal may not contain a lone surrogate. It has no
    // terminator, so the view below is given its length.
    const char16_t loneSurrogate[] = {u'a', 0xD800, u'z'};
    EXPECT_EQ(Bstr::ToUtf8(std::u16string_view(loneSurrogate, 3)), "a\xEF\xBF\xBDz");
}

TEST(BstrTest, OwnershipMovesAndCopiesAreIndependent) {
    Bstr a("abc");
    Bstr copy = a;
    EXPECT_NE(copy.get(), a.get());
    EXPECT_EQ(copy.view(), u"abc");

    Bstr moved = std::move(a);
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_TRUE(a.empty()) << "a null BSTR reads as the empty text";
    EXPECT_EQ(a.ToUtf8(), "");

    BSTR out = nullptr;
    // Makes a new allocation that belongs to the caller. Attach below then takes it over, which is
    // why out is not freed here.
    EXPECT_EQ(moved.CopyTo(&out), S_OK);
    EXPECT_NE(out, moved.get());
    EXPECT_EQ(SysStringLen(out), 3u);
    Bstr adopted;
    adopted.Attach(out);
    EXPECT_EQ(adopted.view(), u"abc");

    BSTR detached = moved.Detach();
    EXPECT_EQ(moved.get(), nullptr);
    // After Detach the wrapper no longer frees the string, so this has to be done by hand.
    SysFreeString(detached);

    // A null BSTR stays null when copied and does not become an allocated empty one.
    EXPECT_EQ(Bstr::CopyOf(nullptr).get(), nullptr);
    EXPECT_EQ(Bstr::CopyOf(adopted.get()).view(), u"abc");
}

TEST(BstrTest, ATextTooLongToAllocateEndsTheMethodWithOutOfMemory) {
    static const char16_t one = u'x';
    // The length is refused before any character is read.
    const std::u16string_view huge(&one, size_t{1} << 31);
    // Has the shape of a COM method: the constructor throws, and the macro turns the exception
    // into an HRESULT so that it does not cross the interface. 2^31 characters of two bytes need 4
    // GiB, more than the 32-bit byte count of a BSTR can express.
    auto method = [&]() -> HRESULT {
        try {
            Bstr text(huge);
            return S_OK;
        }
        ZEM_CATCH_RETURN()
    };
    EXPECT_EQ(method(), E_OUTOFMEMORY);
}

// Holds plain function pointers, which the capture-free lambdas in the table convert to. The holds
// member checks the raw VARIANT field, not only the type tag.
struct MakerCase {
    const char* name;
    Variant (*make)();
    VARTYPE vt;
    bool (*holds)(const VARIANT&);
};

class VariantMakerTest : public ::testing::TestWithParam<MakerCase> {};

TEST_P(VariantMakerTest, MakesTheTypedValue) {
    Variant v = GetParam().make();
    EXPECT_EQ(v.vt(), GetParam().vt);
    EXPECT_TRUE(GetParam().holds(*v));
    // The copy is tested like the original, which for the Bstr row means that the text must have
    // been copied too.
    Variant copy = v;
    EXPECT_EQ(copy.vt(), GetParam().vt);
    EXPECT_TRUE(GetParam().holds(*copy));
}

// The I8 value of 2^40 does not fit in 32 bits, so a truncation would show. The Bool rows compare
// with VARIANT_TRUE, which is -1 and not 1.
INSTANTIATE_TEST_SUITE_P(
    Table, VariantMakerTest,
    ::testing::Values(
        MakerCase{"I4", [] { return Variant::MakeI4(-7); }, VT_I4, [](const VARIANT& v) { return v.lVal == -7; }},
        MakerCase{"I8", [] { return Variant::MakeI8(INT64_C(1) << 40); }, VT_I8,
                  [](const VARIANT& v) { return v.llVal == INT64_C(1) << 40; }},
        MakerCase{"R8", [] { return Variant::MakeR8(0.5); }, VT_R8, [](const VARIANT& v) { return v.dblVal == 0.5; }},
        MakerCase{"True", [] { return Variant::MakeBool(true); }, VT_BOOL,
                  [](const VARIANT& v) { return v.boolVal == VARIANT_TRUE; }},
        MakerCase{"False", [] { return Variant::MakeBool(false); }, VT_BOOL,
                  [](const VARIANT& v) { return v.boolVal == VARIANT_FALSE; }},
        MakerCase{"Bstr", [] { return Variant::MakeBstr("\xC3\xA4"); }, VT_BSTR,
                  [](const VARIANT& v) { return std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)) == u"\u00E4"; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VariantTest, HeldInterfaceIsReleasedExactlyOnce) {
    CountingUnknown unk;
    {
        Variant v;
        // Writing the fields directly takes no reference, so the one that v will release is added
        // by hand first.
        unk.AddRef();
        v.get()->vt = VT_UNKNOWN;
        v.get()->punkVal = &unk;

        Variant copy = v;
        EXPECT_EQ(unk.refs, 2u);
        Variant moved = std::move(copy);
        EXPECT_EQ(copy.vt(), VT_EMPTY);
        EXPECT_EQ(unk.refs, 2u);
        // Overwriting the moved value must release the interface it held, which leaves only the
        // reference in v.
        moved = Variant::MakeI4(1);
        EXPECT_EQ(unk.refs, 1u);

        // A raw VARIANT has no destructor, so its reference would leak if adopted did not take it
        // over below.
        VARIANT raw = v.Detach();
        EXPECT_EQ(v.vt(), VT_EMPTY);
        EXPECT_EQ(unk.refs, 1u);
        Variant adopted;
        adopted.Attach(raw);
        EXPECT_EQ(raw.vt, VT_EMPTY);
        EXPECT_EQ(unk.refs, 1u);
    }
    EXPECT_EQ(unk.refs, 0u);
}

TEST(VariantTest, ChangeTypeKeepsTheValueOnFailure) {
    Variant v = Variant::MakeBstr("12");
    EXPECT_EQ(v.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(v.vt(), VT_I4);
    EXPECT_EQ(v->lVal, 12);

    Variant text = Variant::MakeBstr("twelve");
    // The text is no number, so the conversion fails and the value must still be the string it
    // was.
    EXPECT_TRUE(FAILED(text.ChangeType(VT_I4)));
    EXPECT_EQ(text.vt(), VT_BSTR);
}

TEST(SafeArrayTest, ByteVectorRoundTripsThroughTheDataLock) {
    const std::vector<uint8_t> bytes = {0x52, 0x49, 0x46, 0x46, 0x00, 0xFF};
    SafeArrayPtr array = MakeByteVector(bytes);
    ASSERT_TRUE(array);
    EXPECT_EQ(SafeArrayGetDim(array.get()), 1u);
    LONG lower = -1;
    LONG upper = -1;
    EXPECT_EQ(SafeArrayGetLBound(array.get(), 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array.get(), 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    // The upper bound is inclusive, so six bytes starting at index 0 end at 5.
    EXPECT_EQ(upper, 5);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(array.get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);
    {
        // Lives in its own block so that the lock count can be checked after its destructor has
        // run.
        SafeArrayDataLock lock(array.get());
        EXPECT_EQ(array.get()->cLocks, 1u);
        std::span<uint8_t> data = lock.bytes();
        EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), bytes);
        data[0] = 0x00;
    }
    EXPECT_EQ(array.get()->cLocks, 0u) << "the lock is given back";

    SafeArrayPtr zeroed = MakeZeroedByteVector(4);
    // Declared after the array it locks and therefore destroyed first; a locked array cannot be
    // destroyed.
    SafeArrayDataLock lock(zeroed.get());
    EXPECT_EQ(std::vector<uint8_t>(lock.bytes().begin(), lock.bytes().end()), std::vector<uint8_t>(4, 0));

    SafeArrayPtr empty = MakeByteVector(std::vector<uint8_t>{});
    // An empty vector still gives a real array with no elements, not a null pointer.
    ASSERT_TRUE(empty);
    SafeArrayDataLock emptyLock(empty.get());
    EXPECT_TRUE(emptyLock.bytes().empty());

    SafeArrayDataLock none;
    EXPECT_EQ(none.Acquire(nullptr), E_INVALIDARG);
    EXPECT_FALSE(none.locked());
}

TEST(SafeArrayTest, OwnerDestroysTheArrayExactlyOnce) {
    CountingUnknown unk;
    {
        SafeArrayPtr array(SafeArrayCreateVector(VT_UNKNOWN, 0, 1));
        ASSERT_TRUE(array);
        LONG index = 0;
        // Storing an interface in the array takes a reference, which is given back when the array
        // is destroyed. That makes the array's lifetime visible in the count.
        ASSERT_EQ(SafeArrayPutElement(array.get(), &index, static_cast<IUnknown*>(&unk)), S_OK);
        EXPECT_EQ(unk.refs, 1u);
        SafeArrayPtr moved = std::move(array);
        EXPECT_FALSE(array);

        SAFEARRAY* copy = nullptr;
        EXPECT_EQ(moved.CopyTo(&copy), S_OK);
        // The copied array holds its own reference to the same object.
        EXPECT_EQ(unk.refs, 2u);
        // Adopts the copied array, so both arrays are destroyed at the end of the block and the
        // count returns to 0.
        SafeArrayPtr copyOwner(copy);
    }
    EXPECT_EQ(unk.refs, 0u);
}

}  // namespace
}  // namespace zem::atl::test
