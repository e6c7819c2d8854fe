/*
 * Checks the SAFEARRAY calls on vectors and two-dimensional arrays: bounds, element access, locks,
 * resizing, copying, and the ownership of texts, interfaces and variants held as elements. The
 * tests go through the calls and also read the descriptor and its data block directly, so the
 * memory layout is checked along with the results. Arrays are handed to an owner that destroys
 * them at the end of the scope. Pointer comparisons and reference counts show whether an element
 * was copied, shared or released.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ole_test;

namespace {

// Destroys its array at the end of the scope and expects that to succeed, so a lock left behind
// fails the test that left it. Copying is off because two owners would destroy one array twice.
struct ArrayOwner {
    SAFEARRAY* array;
    explicit ArrayOwner(SAFEARRAY* a) : array(a) {}
    ~ArrayOwner() { EXPECT_EQ(SafeArrayDestroy(array), S_OK); }
    ArrayOwner(const ArrayOwner&) = delete;
    ArrayOwner& operator=(const ArrayOwner&) = delete;
};

// The audio array shape: a byte vector from index 0.
class ByteVector : public testing::Test {
protected:
    // The test framework builds a fixture object for each test, so a change made by one test is
    // not seen by the next. Indices run from 0 to 7.
    ArrayOwner bytes{SafeArrayCreateVector(VT_UI1, 0, 8)};

    // Element i becomes 10 + i, so index 3 holds 13. No element is zero, which lets a test tell
    // kept bytes from newly cleared ones.
    void fill() {
        void* data = nullptr;
        ASSERT_EQ(SafeArrayAccessData(bytes.array, &data), S_OK);
        for (int i = 0; i < 8; ++i) static_cast<BYTE*>(data)[i] = static_cast<BYTE>(10 + i);
        ASSERT_EQ(SafeArrayUnaccessData(bytes.array), S_OK);
    }
};

TEST_F(ByteVector, DescribesItself) {
    ASSERT_NE(bytes.array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(bytes.array), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(bytes.array), 1u);
    LONG lower = -1, upper = -1;
    EXPECT_EQ(SafeArrayGetLBound(bytes.array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(bytes.array, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 7);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(bytes.array, &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);
    // Hosts read the element type from the four bytes in front of the descriptor.
    EXPECT_TRUE(bytes.array->fFeatures & FADF_HAVEVARTYPE);
    uint32_t stored = 0;
    std::memcpy(&stored, reinterpret_cast<const char*>(bytes.array) - 4, 4);
    EXPECT_EQ(stored, VT_UI1);
}

// Dimensions count from 1, so both 0 and 2 lie outside a vector. Element indices follow the bounds
// 0 to 7, and 8 and -1 are the nearest ones outside.
TEST_F(ByteVector, RejectsDimensionsItDoesNotHave) {
    LONG bound = 0;
    EXPECT_EQ(SafeArrayGetLBound(bytes.array, 0, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(bytes.array, 2, &bound), DISP_E_BADINDEX);
    LONG index = 8;
    BYTE value = 0;
    EXPECT_EQ(SafeArrayGetElement(bytes.array, &index, &value), DISP_E_BADINDEX);
    index = -1;
    EXPECT_EQ(SafeArrayPutElement(bytes.array, &index, &value), DISP_E_BADINDEX);
}

TEST_F(ByteVector, ElementsAndDataAgree) {
    fill();
    LONG index = 3;
    BYTE value = 0;
    EXPECT_EQ(SafeArrayGetElement(bytes.array, &index, &value), S_OK);
    EXPECT_EQ(value, 13);
    value = 99;
    EXPECT_EQ(SafeArrayPutElement(bytes.array, &index, &value), S_OK);
    // Reading through pvData shows that the element calls work on the array's own block and not on
    // a copy.
    EXPECT_EQ(static_cast<BYTE*>(bytes.array->pvData)[3], 99);
}

TEST_F(ByteVector, LockedArrayCannotBeDestroyedOrResized) {
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(bytes.array, &data), S_OK);
    // SafeArrayAccessData counts as a lock. The refused destroy must leave the array whole,
    // because the calls below and the fixture's owner still use it.
    EXPECT_EQ(SafeArrayDestroy(bytes.array), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND bound{4, 0};
    EXPECT_EQ(SafeArrayRedim(bytes.array, &bound), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(bytes.array), S_OK);
    // The lock count is back at 0 here, and one more unlock must be an error instead of wrapping
    // the count around.
    EXPECT_EQ(SafeArrayUnlock(bytes.array), E_UNEXPECTED);
}

TEST_F(ByteVector, RedimShrinksAndGrowsKeepingThePrefix) {
    fill();
    SAFEARRAYBOUND shorter{3, 0};
    ASSERT_EQ(SafeArrayRedim(bytes.array, &shorter), S_OK);
    LONG upper = 0;
    SafeArrayGetUBound(bytes.array, 1, &upper);
    EXPECT_EQ(upper, 2);
    const BYTE* data = static_cast<const BYTE*>(bytes.array->pvData);
    EXPECT_EQ(data[0], 10);
    EXPECT_EQ(data[2], 12);
    SAFEARRAYBOUND longer{6, 0};
    ASSERT_EQ(SafeArrayRedim(bytes.array, &longer), S_OK);
    // Resizing may move the data block, so the pointer is fetched again.
    data = static_cast<const BYTE*>(bytes.array->pvData);
    EXPECT_EQ(data[2], 12);
    // Index 3 held 13 before the array shrank. Growing must clear it and not bring the old value
    // back.
    EXPECT_EQ(data[3], 0);
    EXPECT_EQ(data[5], 0);
}

// The upper bound is the lower bound plus the count minus 1, here 0 + 0 - 1 = -1, so a loop from
// lower to upper runs zero times.
TEST(SafeArray, EmptyVectorHasUpperBoundBelowLowerBound) {
    ArrayOwner empty{SafeArrayCreateVector(VT_UI1, 0, 0)};
    ASSERT_NE(empty.array, nullptr);
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(empty.array, 1, &upper), S_OK);
    EXPECT_EQ(upper, -1);
}

// Hosts make and destroy a small vector per call; the next one may reuse the block of the last
// and must still start zeroed, unlocked and with its own type in front of the descriptor. A
// vector made for its caller to fill may keep old plain elements, never old texts, interfaces
// or variants.
TEST(SafeArray, SmallVectorMadeAfterAnotherStartsClean) {
    struct Case {
        VARTYPE vt;
        ULONG elements;
        USHORT features;
        bool toFill;
    };
    // The sizes go from one byte up to the full 192 bytes of the vector made before, and the types
    // cover plain elements, texts, interfaces and variants, with and without toFill.
    const Case cases[] = {
        {VT_UI1, 22, FADF_HAVEVARTYPE, false},
        {VT_I4, 3, FADF_HAVEVARTYPE, false},
        {VT_UI1, 192, FADF_HAVEVARTYPE, false},
        {VT_UNKNOWN, 2, FADF_HAVEIID | FADF_UNKNOWN, false},
        {VT_VARIANT, 4, FADF_HAVEVARTYPE | FADF_VARIANT, false},
        {VT_DISPATCH, 1, FADF_HAVEIID | FADF_DISPATCH, false},
        {VT_UI1, 1, FADF_HAVEVARTYPE, false},
        {VT_UI1, 40, FADF_HAVEVARTYPE, true},
        {VT_VARIANT, 8, FADF_HAVEVARTYPE | FADF_VARIANT, true},
        {VT_BSTR, 20, FADF_HAVEVARTYPE | FADF_BSTR, true},
        {VT_UNKNOWN, 3, FADF_HAVEIID | FADF_UNKNOWN, true},
    };
    for (const Case& c : cases) {
        // The one before: every element set, locked and unlocked.
        SAFEARRAY* before = SafeArrayCreateVector(VT_UI1, 0, 192);
        ASSERT_NE(before, nullptr);
        // Every byte is set, so a byte that is reused without being cleared shows up as non-zero
        // below.
        std::memset(before->pvData, 0xFF, 192);
        ASSERT_EQ(SafeArrayLock(before), S_OK);
        ASSERT_EQ(SafeArrayUnlock(before), S_OK);
        ASSERT_EQ(SafeArrayDestroy(before), S_OK);

        // The lower bound 5 differs from the 0 of the vector before it, so a bound left over from
        // that one would be noticed.
        ArrayOwner next{c.toFill ? ZemSafeArrayCreateVectorToFill(c.vt, 5, c.elements)
                                 : SafeArrayCreateVector(c.vt, 5, c.elements)};
        ASSERT_NE(next.array, nullptr) << c.vt;
        // Bit 0x2000 is left out of the comparison, so the test passes with or without it.
        EXPECT_EQ(next.array->fFeatures & ~0x2000, c.features) << c.vt;
        EXPECT_EQ(next.array->cLocks, 0u);
        EXPECT_EQ(next.array->rgsabound[0].lLbound, 5);
        EXPECT_EQ(next.array->rgsabound[0].cElements, c.elements);
        VARTYPE vt = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(next.array, &vt), S_OK);
        EXPECT_EQ(vt, c.vt);
        // This skips only plain elements made for filling, such as VT_UI1 x 40. Texts, interfaces
        // and variants carry a further feature bit and are checked even then: if the caller stops
        // half way, destroying the array would treat leftover bytes as pointers to free or
        // release.
        if (c.toFill && c.features == FADF_HAVEVARTYPE) continue;
        const auto* data = static_cast<const BYTE*>(next.array->pvData);
        // Counted in bytes, so wide elements are checked whole: 20 texts with 8-byte pointers make
        // 160 bytes.
        const size_t bytes = static_cast<size_t>(c.elements) * next.array->cbElements;
        size_t nonZero = 0;
        for (size_t i = 0; i < bytes; ++i) nonZero += data[i] != 0;
        EXPECT_EQ(nonZero, 0u) << c.vt << " x " << c.elements;
    }
}

// VT_EMPTY and VT_NULL carry no value and so have no size to allocate. An array of zero dimensions
// is refused in the same way, with a null result.
TEST(SafeArray, TypesWithoutElementSizeAreRefused) {
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_NULL, 0, 1), nullptr);
    SAFEARRAYBOUND bound{1, 0};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr);
}

TEST(SafeArray, FirstIndexVariesFastestAndBoundsFollowDimensionOrder) {
    SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, -1}};  // first: 1..2, second: -1..1
    ArrayOwner grid{SafeArrayCreate(VT_I4, 2, bounds)};
    ASSERT_NE(grid.array, nullptr);
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(grid.array, 1, &lower);
    SafeArrayGetUBound(grid.array, 1, &upper);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 2);
    SafeArrayGetLBound(grid.array, 2, &lower);
    SafeArrayGetUBound(grid.array, 2, &upper);
    EXPECT_EQ(lower, -1);
    EXPECT_EQ(upper, 1);
    LONG indices[2] = {2, 0};
    LONG value = 77;
    ASSERT_EQ(SafeArrayPutElement(grid.array, indices, &value), S_OK);
    // Index (2, 0) is 2 - 1 = 1 step into the first dimension and 0 - (-1) = 1 step into the
    // second. The first has 2 elements, so the flat position is 1 + 2 * 1 = 3.
    EXPECT_EQ(static_cast<const LONG*>(grid.array->pvData)[(2 - 1) + 2 * (0 + 1)], 77);
}

TEST(SafeArray, RedimOfLastDimensionKeepsOtherElements) {
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    ArrayOwner grid{SafeArrayCreate(VT_I2, 2, bounds)};
    LONG at[2] = {1, 1};
    SHORT value = 5;
    SafeArrayPutElement(grid.array, at, &value);
    // Only the last dimension can be resized. It varies slowest, so going from 2 to 3 adds
    // elements at the end, and (1, 1) stays at flat position 1 + 2 * 1 = 3.
    SAFEARRAYBOUND last{3, 0};
    ASSERT_EQ(SafeArrayRedim(grid.array, &last), S_OK);
    LONG upper = 0;
    SafeArrayGetUBound(grid.array, 2, &upper);
    EXPECT_EQ(upper, 2);
    SHORT read = 0;
    EXPECT_EQ(SafeArrayGetElement(grid.array, at, &read), S_OK);
    EXPECT_EQ(read, 5);
}

TEST(SafeArray, TextElementsAreCopiedInAndOut) {
    ArrayOwner texts{SafeArrayCreateVector(VT_BSTR, 0, 3)};
    EXPECT_TRUE(texts.array->fFeatures & FADF_BSTR);
    OwnedBstr original(u"tag");
    LONG index = 1;
    // For texts the BSTR itself is passed in, not its address, while reading one out takes the
    // address of a BSTR.
    ASSERT_EQ(SafeArrayPutElement(texts.array, &index, original.text), S_OK);
    BSTR stored = static_cast<BSTR*>(texts.array->pvData)[1];
    EXPECT_NE(stored, original.text);
    BSTR read = nullptr;
    ASSERT_EQ(SafeArrayGetElement(texts.array, &index, &read), S_OK);
    // The text read out is a copy that belongs to the caller, separate from the one in the array.
    OwnedBstr owned(read);
    EXPECT_NE(read, stored);
    EXPECT_EQ(textOf(read), u"tag");
    // Shrinking frees the dropped texts (the leak checker sees it otherwise).
    SAFEARRAYBOUND one{1, 0};
    EXPECT_EQ(SafeArrayRedim(texts.array, &one), S_OK);
}

TEST(SafeArray, InterfaceElementsHoldReferences) {
    CountingUnknown object;
    {
        // The inner scope ends the array before the last check, while the object is still there to
        // be counted.
        ArrayOwner objects{SafeArrayCreateVector(VT_UNKNOWN, 0, 2)};
        VARTYPE vt = VT_EMPTY;
        SafeArrayGetVartype(objects.array, &vt);
        EXPECT_EQ(vt, VT_UNKNOWN);
        LONG index = 0;
        ASSERT_EQ(SafeArrayPutElement(objects.array, &index, &object), S_OK);
        // The count is 1 for the test itself, 2 with the array's element and 3 with the element of
        // the copy. The second, unset element adds nothing.
        EXPECT_EQ(object.count, 2u);
        SAFEARRAY* copy = nullptr;
        ASSERT_EQ(SafeArrayCopy(objects.array, &copy), S_OK);
        EXPECT_EQ(object.count, 3u);
        EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
        EXPECT_EQ(object.count, 2u);
    }
    EXPECT_EQ(object.count, 1u);
}

TEST(SafeArray, CopyIsDeep) {
    ArrayOwner variants{SafeArrayCreateVector(VT_VARIANT, 0, 2)};
    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"deep");
    LONG index = 0;
    ASSERT_EQ(SafeArrayPutElement(variants.array, &index, &text), S_OK);
    // The array holds a text of its own, so the local one can go before the array is copied.
    VariantClear(&text);
    SAFEARRAY* raw = nullptr;
    ASSERT_EQ(SafeArrayCopy(variants.array, &raw), S_OK);
    ArrayOwner copy{raw};
    VARTYPE vt = VT_EMPTY;
    SafeArrayGetVartype(copy.array, &vt);
    EXPECT_EQ(vt, VT_VARIANT);
    const auto* from = static_cast<const VARIANT*>(variants.array->pvData);
    const auto* to = static_cast<const VARIANT*>(copy.array->pvData);
    ASSERT_EQ(to[0].vt, VT_BSTR);
    EXPECT_NE(to[0].bstrVal, from[0].bstrVal);
    EXPECT_EQ(textOf(to[0].bstrVal), u"deep");
    // Element 1 was never set. A zeroed VARIANT is VT_EMPTY, and the copy must keep it so.
    EXPECT_EQ(to[1].vt, VT_EMPTY);
}

}  // namespace
