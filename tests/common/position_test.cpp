/*
 * Pins down how playback positions pass through VARIANTs and how lengths become frame counts. The
 * tests cover writing a result in the type its mode selects, reading an argument with automation's
 * conversions, and the rounding of durations. Each helper is called directly with values at the
 * edges of its range.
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
        // The fill pattern shows which fields get written: reserved words still reading 0xABAB
        // were left alone.
        std::memset(&v, 0xAB, sizeof v);
        // The value is 2^32 + 5, so lVal shows 5 while llVal must show all of it, even when the
        // type is VT_I4.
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
    // Starts from an initialised empty VARIANT, then sets the type and lets the setter fill the
    // matching member.
    auto make = [](VARTYPE vt, auto setter) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        setter(v);
        return v;
    };
    // The VARIANTs below only borrow these strings, so each is freed once, after the loop.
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
        // A marker value: failing cases expect -7, which proves the output is not touched on
        // error.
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
    // Rounding would give 1235 here, and rounding down would turn -1.9 into -2.
    EXPECT_EQ(zem::TruncateToLongLong(1234.9), 1234);
    EXPECT_EQ(zem::TruncateToLongLong(59999.9), 59999);
    EXPECT_EQ(zem::TruncateToLongLong(-1.9), -1);
}

TEST(PositionResult, FramesOfALengthAreThoseOfItsMillisecondsOrExactWhereItHasMore) {
    const struct {
        ULONGLONG duration100ns;
        DWORD rate;
        LONGLONG frames;
    } cases[] = {
        {35'490'000, 44100, 156'510},                 // 3549 ms: 156510.9, truncated as from whole ms
        {37'120'000, 48000, 178'176},                 // 3712 ms
        {30'027'892, 44100, 132'423},                 // 132423 frames, the length rounded up to 100 ns
        {30'025'625, 48000, 144'123},                 // 144123 frames, exact in 100 ns
        {0, 44100, 0},
        {8'640'000'000'000ull + 1, 384000, 331'776'000'000},  // ten days
    };
    // 35,490,000 is exactly 3549 ms, and 3549 * 44100 / 1000 = 156510.9 drops to 156510.
    // 30,027,892 has a part below one millisecond, so the full value counts and gives 132423.004,
    // cut to 132423. In the last row the extra 100 ns adds only 0.04 of a frame.
    for (const auto& c : cases)
        EXPECT_EQ(zem::FramesOfLength(c.duration100ns, c.rate), c.frames) << c.duration100ns << " at " << c.rate;
    // The longest length a header can carry, at the highest rate a decoder takes, overflows nothing.
    EXPECT_NEAR(static_cast<double>(zem::FramesOfLength(~ULONGLONG{0}, 384000)), 1844674407370.9551615 * 384000.0, 1e3);
}

}  // namespace
