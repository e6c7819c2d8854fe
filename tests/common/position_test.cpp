/*
 * Checks how a 64-bit position goes into a VARIANT and how a VARIANT argument is read back as one,
 * along with the clamping of the type mode and the truncation of a duration. The tests call plain
 * functions and share no state.
 */
#include <gtest/gtest.h>

#include "common/position.h"

namespace {

TEST(PositionResult, TypedByModeWithFullValueAndReservedWordsKept) {
    struct Case {
        LONG mode;
        VARTYPE vt;
        LONG low;
    } cases[] = {{1, VT_I4, 5}, {2, VT_I8, 5}};
    for (const auto& c : cases) {
        VARIANT v;
        // The fill pattern makes untouched bytes visible: the reserved words must still read
        // 0xABAB afterwards.
        std::memset(&v, 0xAB, sizeof v);
        // The value needs 33 bits. Its low half is 5, which lVal shows, and llVal must hold all of
        // it even when the type is VT_I4.
        zem::WritePositionResult(c.mode, 0x100000005LL, &v);
        EXPECT_EQ(v.vt, c.vt);
        EXPECT_EQ(v.lVal, c.low);
        EXPECT_EQ(v.llVal, 0x100000005LL);
        EXPECT_EQ(v.wReserved1, 0xABAB);
        EXPECT_EQ(v.wReserved2, 0xABAB);
        EXPECT_EQ(v.wReserved3, 0xABAB);
    }
}

TEST(PositionResult, ModeClamp) {
    const std::pair<LONG, LONG> cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 2}, {1000, 2}};
    for (auto [in, out] : cases) EXPECT_EQ(zem::ClampVariantTypeRangeMode(in), out) << in;
}

TEST(PositionArgument, CoercesLikeAutomation) {
    struct Case {
        const char* what;
        VARIANT arg;
        HRESULT hr;
        LONGLONG value;
    };
    auto make = [](VARTYPE vt, auto setter) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        setter(v);
        return v;
    };
    // The table's VARIANTs only borrow these two strings, which are freed once after the loop.
    BSTR digits = SysAllocString(u"1000");
    BSTR letters = SysAllocString(u"abc");
    Case cases[] = {
        {"digits", make(VT_BSTR, [&](VARIANT& v) { v.bstrVal = digits; }), S_OK, 1000},
        {"letters", make(VT_BSTR, [&](VARIANT& v) { v.bstrVal = letters; }), DISP_E_TYPEMISMATCH, -7},
        {"empty", make(VT_EMPTY, [](VARIANT&) {}), S_OK, 0},
        {"null", make(VT_NULL, [](VARIANT&) {}), DISP_E_TYPEMISMATCH, -7},
        {"i4", make(VT_I4, [](VARIANT& v) { v.lVal = -42; }), S_OK, -42},
        {"r8_half_even", make(VT_R8, [](VARIANT& v) { v.dblVal = 2.5; }), S_OK, 2},
        {"r8_overflow", make(VT_R8, [](VARIANT& v) { v.dblVal = 1e19; }), DISP_E_OVERFLOW, -7},
    };
    for (auto& c : cases) {
        // Failing rows expect -7 back, which shows that an error leaves the output alone.
        LONGLONG value = -7;
        EXPECT_EQ(zem::ReadPositionArgument(c.arg, &value), c.hr) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
        // the argument is the caller's and stays as it was
        if (c.arg.vt == VT_BSTR) {
            EXPECT_NE(c.arg.bstrVal, nullptr);
        }
    }
    SysFreeString(digits);
    SysFreeString(letters);
}

TEST(PositionResult, DurationTruncatesTowardZero) {
    EXPECT_EQ(zem::TruncateToLongLong(1234.9), 1234);
    EXPECT_EQ(zem::TruncateToLongLong(59999.9), 59999);
    // Rounding down would give -2 here.
    EXPECT_EQ(zem::TruncateToLongLong(-1.9), -1);
}

}  // namespace
