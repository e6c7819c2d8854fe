// The coercion table: every fundamental type as source and target, values at and just
// beyond each range end, rounding of halves, numeric and other text, VT_EMPTY and VT_NULL.
#include "test_support.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <limits>

using namespace ole_test;

namespace {

// A source value; texts are allocated when the case runs.
struct Src {
    // Zeroed, so a row that sets only the tag still has a defined payload.
    VARIANT v{};
    // Set only by STR. Keeping a literal here instead of a BSTR means the static table owns no
    // allocation and rows can be copied freely.
    const char16_t* text = nullptr;
};

// Sets the tag alone, which is enough for VT_EMPTY and VT_NULL and also lets a row carry a tag
// that is no valid type, such as 0x7F.
Src make(VARTYPE vt) {
    Src s;
    s.v.vt = vt;
    return s;
}
// The rows expect this to convert to the zero of a numeric target, to false, or to an empty text.
Src EMPTY() { return make(VT_EMPTY); }
// Unlike VT_EMPTY, this is refused by the value types in the table; the one conversion that
// succeeds is to VT_EMPTY.
Src NUL() { return make(VT_NULL); }
Src I1(int8_t x) { Src s = make(VT_I1); s.v.cVal = static_cast<CHAR>(x); return s; }
Src I2(int16_t x) { Src s = make(VT_I2); s.v.iVal = x; return s; }
Src I4(int32_t x) { Src s = make(VT_I4); s.v.lVal = x; return s; }
Src INT_(int32_t x) { Src s = make(VT_INT); s.v.intVal = x; return s; }
// Two rows depend on exact limits. 2^53 + 1 lies midway between two doubles and becomes
// 9007199254740992, and 922337203685478 times 10000 is just above INT64_MAX, so it overflows as
// currency.
Src I8(int64_t x) { Src s = make(VT_I8); s.v.llVal = x; return s; }
Src UI1(uint8_t x) { Src s = make(VT_UI1); s.v.bVal = x; return s; }
Src UI2(uint16_t x) { Src s = make(VT_UI2); s.v.uiVal = x; return s; }
Src UI4(uint32_t x) { Src s = make(VT_UI4); s.v.ulVal = x; return s; }
Src UINT_(uint32_t x) { Src s = make(VT_UINT); s.v.uintVal = x; return s; }
Src UI8(uint64_t x) { Src s = make(VT_UI8); s.v.ullVal = x; return s; }
// Text from a float has at most seven significant digits, so 16777216 is expected as 1.677722E+07.
Src R4(float x) { Src s = make(VT_R4); s.v.fltVal = x; return s; }
Src R8(double x) { Src s = make(VT_R8); s.v.dblVal = x; return s; }
// Days count from 30 December 1899 and the fraction is the time of day: .4375 of 24 hours is
// 10:30. Before that day the fraction still runs forward, so -1.25 is 29 December at 6:00 AM, not
// a quarter day earlier.
Src DATE_(double x) { Src s = make(VT_DATE); s.v.date = x; return s; }
// Takes the stored integer, not the amount: 25000 stands for 2.5. The limit INT64_MAX is therefore
// 922337203685477.5807.
Src CY_(int64_t scaled) { Src s = make(VT_CY); s.v.cyVal.int64 = scaled; return s; }
// VARIANT_TRUE is -1 and converts to signed numbers as -1. For VT_UI1 the table expects 255,
// although the integer -1 is refused there as out of range.
Src BOOL_(VARIANT_BOOL x) { Src s = make(VT_BOOL); s.v.boolVal = x; return s; }
// Takes an unsigned value so that codes can be written in hex. The bits are kept when such a code
// becomes an integer: 0x80020004 reads as -2147352572 in VT_I4 and as 2147614724 in VT_UI4.
Src ERR(uint32_t x) { Src s = make(VT_ERROR); s.v.scode = static_cast<SCODE>(x); return s; }
// Leaves bstrVal null; the test allocates it from text just before converting. The pointer is
// kept, not the characters, so it has to outlive the table, as a literal does.
Src STR(const char16_t* t) { Src s = make(VT_BSTR); s.text = t; return s; }
// The value is the 96-bit mantissa divided by 10 to the power of scale: DEC(true, 25, 1) is -2.5.
// The parameter high supplies bits 64 to 95, so DEC(false, 0, 0, 1) is 2^64, one more than VT_UI8
// can hold.
Src DEC(bool negative, uint64_t mantissa, BYTE scale, uint32_t high = 0) {
    Src s;
    s.v.decVal.scale = scale;
    s.v.decVal.sign = negative ? DECIMAL_NEG : 0;
    s.v.decVal.Hi32 = high;
    s.v.decVal.Lo64 = mantissa;
    // The decimal overlays the whole VARIANT and its reserved first word shares storage with vt,
    // so the tag is written after the decimal's fields.
    s.v.vt = VT_DECIMAL;
    return s;
}

// Without a format argument to_chars writes the fewest digits that read back as the same double,
// so expected values need no padding or tolerance. It adds no terminator; the returned pointer
// marks the end.
std::string shortest(double d) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, d).ptr);
}

std::string decimalText(const DECIMAL& d) {
    // The mantissa can need 96 bits, more than a 64-bit integer holds, so it is joined in 128 bits
    // before digits are taken off.
    unsigned __int128 m = (static_cast<unsigned __int128>(d.Hi32) << 64) | d.Lo64;
    std::string digits;
    // Runs at least once, so a zero mantissa gives the digit 0 and not an empty text.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    return "dec " + std::string((d.sign & DECIMAL_NEG) ? "-" : "") + digits + " s" + std::to_string(d.scale);
}

// The value of a result, written independently of the code under test.
std::string describe(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY: return "empty";
        case VT_NULL: return "null";
        case VT_I1: return std::to_string(static_cast<int>(v.cVal));
        case VT_I2: return std::to_string(v.iVal);
        case VT_I4: return std::to_string(v.lVal);
        case VT_INT: return std::to_string(v.intVal);
        case VT_I8: return std::to_string(v.llVal);
        case VT_UI1: return std::to_string(v.bVal);
        case VT_UI2: return std::to_string(v.uiVal);
        case VT_UI4: return std::to_string(v.ulVal);
        case VT_UINT: return std::to_string(v.uintVal);
        case VT_UI8: return std::to_string(v.ullVal);
        case VT_R4: {
            char buffer[64];
            // The float overload matters: the largest float prints as 3.4028235e+38, while the
            // same value widened to double would print more digits.
            return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v.fltVal).ptr);
        }
        case VT_R8: return shortest(v.dblVal);
        // The prefix keeps a date apart from a plain real with the same number.
        case VT_DATE: return "date " + shortest(v.date);
        case VT_CY: return "cy " + std::to_string(v.cyVal.int64);
        case VT_DECIMAL: return decimalText(v.decVal);
        // Any pattern other than -1 and 0 is reported, so a conversion that stored 1 for true
        // would fail the comparison.
        case VT_BOOL: return v.boolVal == VARIANT_TRUE ? "true" : v.boolVal == VARIANT_FALSE ? "false" : "bad bool";
        // The quotes make an empty text and outer blanks visible in a failure message.
        case VT_BSTR: return "'" + narrow(textOf(v.bstrVal)) + "'";
        case VT_ERROR: {
            // Room for "error ", eight hex digits and the terminator, 15 characters in all.
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "error %08X", static_cast<uint32_t>(v.scode));
            return buffer;
        }
        default: return "vt " + std::to_string(v.vt);
    }
}

// One conversion to try and its expected outcome. The name becomes part of the test's name, so it
// has to be unique and made of letters, digits and underscores.
struct CoerceCase {
    const char* name;
    Src source;
    VARTYPE target;
    HRESULT result;
    // Left empty in rows that expect a failure, where it is not compared.
    const char* value;  // describe() of the result when it succeeds
    // Only the two rows that want True and False as words set this; without VARIANT_ALPHABOOL a
    // boolean becomes '-1' or '0'.
    USHORT flags = 0;
};

constexpr HRESULT OK = S_OK;
// The underscore avoids OVERFLOW, which some math headers define as a macro.
constexpr HRESULT OVERFLOW_ = DISP_E_OVERFLOW;
constexpr HRESULT MISMATCH = DISP_E_TYPEMISMATCH;

const CoerceCase kCases[] = {
    // ---- integer ranges, both ends and one beyond
    {"I1_min", I8(-128), VT_I1, OK, "-128"},
    {"I1_max", I8(127), VT_I1, OK, "127"},
    {"I1_below", I8(-129), VT_I1, OVERFLOW_, ""},
    {"I1_above", I8(128), VT_I1, OVERFLOW_, ""},
    {"I2_min", I4(-32768), VT_I2, OK, "-32768"},
    {"I2_max", I4(32767), VT_I2, OK, "32767"},
    {"I2_below", I4(-32769), VT_I2, OVERFLOW_, ""},
    {"I2_above", I4(32768), VT_I2, OVERFLOW_, ""},
    {"I4_min", I8(INT32_MIN), VT_I4, OK, "-2147483648"},
    {"I4_max", I8(INT32_MAX), VT_I4, OK, "2147483647"},
    {"I4_below", I8(-2147483649LL), VT_I4, OVERFLOW_, ""},
    {"I4_above", UI4(2147483648u), VT_I4, OVERFLOW_, ""},
    {"INT_min", I8(INT32_MIN), VT_INT, OK, "-2147483648"},
    {"INT_below", I8(-2147483649LL), VT_INT, OVERFLOW_, ""},
    {"INT_above", I8(2147483648LL), VT_INT, OVERFLOW_, ""},
    {"I8_min_from_text", STR(u"-9223372036854775808"), VT_I8, OK, "-9223372036854775808"},
    {"I8_max_from_text", STR(u"9223372036854775807"), VT_I8, OK, "9223372036854775807"},
    {"I8_below_from_text", STR(u"-9223372036854775809"), VT_I8, OVERFLOW_, ""},
    {"I8_above_from_text", STR(u"9223372036854775808"), VT_I8, OVERFLOW_, ""},
    {"I8_max_from_UI8", UI8(INT64_MAX), VT_I8, OK, "9223372036854775807"},
    {"I8_above_from_UI8", UI8(1ULL << 63), VT_I8, OVERFLOW_, ""},
    {"I8_from_R8_below_2p63", R8(9223372036854774784.0), VT_I8, OK, "9223372036854774784"},
    {"I8_from_R8_2p63", R8(9223372036854775808.0), VT_I8, OVERFLOW_, ""},
    {"I8_from_R8_minus_2p63", R8(-9223372036854775808.0), VT_I8, OK, "-9223372036854775808"},
    {"I8_from_R8_below_minus_2p63", R8(-9223372036854777856.0), VT_I8, OVERFLOW_, ""},
    {"UI1_min", I4(0), VT_UI1, OK, "0"},
    {"UI1_max", I4(255), VT_UI1, OK, "255"},
    {"UI1_below", I4(-1), VT_UI1, OVERFLOW_, ""},
    {"UI1_above", I2(256), VT_UI1, OVERFLOW_, ""},
    {"UI2_max", I4(65535), VT_UI2, OK, "65535"},
    {"UI2_below", I1(-1), VT_UI2, OVERFLOW_, ""},
    {"UI2_above", I4(65536), VT_UI2, OVERFLOW_, ""},
    {"UI4_max", I8(4294967295LL), VT_UI4, OK, "4294967295"},
    {"UI4_below", INT_(-1), VT_UI4, OVERFLOW_, ""},
    {"UI4_above", I8(4294967296LL), VT_UI4, OVERFLOW_, ""},
    {"UINT_max", UI8(4294967295ULL), VT_UINT, OK, "4294967295"},
    {"UINT_above", UI8(4294967296ULL), VT_UINT, OVERFLOW_, ""},
    {"UI8_max_from_text", STR(u"18446744073709551615"), VT_UI8, OK, "18446744073709551615"},
    {"UI8_above_from_text", STR(u"18446744073709551616"), VT_UI8, OVERFLOW_, ""},
    {"UI8_below", I8(-1), VT_UI8, OVERFLOW_, ""},
    {"UI8_from_R8_below_2p64", R8(18446744073709549568.0), VT_UI8, OK, "18446744073709549568"},
    {"UI8_from_R8_2p64", R8(18446744073709551616.0), VT_UI8, OVERFLOW_, ""},
    {"I4_from_UI1", UI1(200), VT_I4, OK, "200"},
    {"I4_from_UI2", UI2(65535), VT_I4, OK, "65535"},
    {"I4_from_UINT", UINT_(7), VT_I4, OK, "7"},
    {"I2_from_I1", I1(-5), VT_I2, OK, "-5"},
    // ---- reals rounded half to even
    {"I4_from_R8_2_5", R8(2.5), VT_I4, OK, "2"},
    {"I4_from_R8_3_5", R8(3.5), VT_I4, OK, "4"},
    {"I4_from_R8_minus_2_5", R8(-2.5), VT_I4, OK, "-2"},
    {"I4_from_R8_minus_3_5", R8(-3.5), VT_I4, OK, "-4"},
    {"I4_from_R8_0_5", R8(0.5), VT_I4, OK, "0"},
    {"I4_from_R8_just_below_half", R8(2.4999999), VT_I4, OK, "2"},
    {"I4_from_R8_just_above_half", R8(2.5000001), VT_I4, OK, "3"},
    {"I4_from_R8_max_plus_half", R8(2147483647.5), VT_I4, OVERFLOW_, ""},
    {"I4_from_R8_min_minus_half", R8(-2147483648.5), VT_I4, OK, "-2147483648"},
    {"I4_from_R8_nan", R8(std::numeric_limits<double>::quiet_NaN()), VT_I4, OVERFLOW_, ""},
    {"I2_from_R4_2_5", R4(2.5f), VT_I2, OK, "2"},
    {"UI1_from_R8_254_5", R8(254.5), VT_UI1, OK, "254"},
    {"UI1_from_R8_255_5", R8(255.5), VT_UI1, OVERFLOW_, ""},
    {"UI1_from_R8_minus_half", R8(-0.5), VT_UI1, OK, "0"},
    {"UI1_from_R8_minus_0_6", R8(-0.6), VT_UI1, OVERFLOW_, ""},
    {"I4_from_DATE_2_5", DATE_(2.5), VT_I4, OK, "2"},
    {"I4_from_DATE_3_5", DATE_(3.5), VT_I4, OK, "4"},
    // ---- currency (scaled by 10000) and DECIMAL to integers
    {"I4_from_CY_2_5", CY_(25000), VT_I4, OK, "2"},
    {"I4_from_CY_3_5", CY_(35000), VT_I4, OK, "4"},
    {"I4_from_CY_minus_2_5", CY_(-25000), VT_I4, OK, "-2"},
    {"I4_from_CY_2_5001", CY_(25001), VT_I4, OK, "3"},
    {"I8_from_CY_max", CY_(INT64_MAX), VT_I8, OK, "922337203685478"},
    {"I2_from_CY_above", CY_(327675000), VT_I2, OVERFLOW_, ""},
    {"I4_from_DEC_2_5", DEC(false, 25, 1), VT_I4, OK, "2"},
    {"I4_from_DEC_3_5", DEC(false, 35, 1), VT_I4, OK, "4"},
    {"I4_from_DEC_minus_2_5", DEC(true, 25, 1), VT_I4, OK, "-2"},
    {"UI8_from_DEC_above", DEC(false, 0, 0, 1), VT_UI8, OVERFLOW_, ""},
    {"UI4_from_DEC_minus_0_4", DEC(true, 4, 1), VT_UI4, OK, "0"},
    // ---- numeric text
    {"I4_from_text_blanks_sign_half", STR(u"  -12.5 "), VT_I4, OK, "-12"},
    {"I4_from_text_13_5", STR(u"13.5"), VT_I4, OK, "14"},
    {"I4_from_text_plus", STR(u"+7"), VT_I4, OK, "7"},
    {"I4_from_text_thousands", STR(u"1,234,567"), VT_I4, OK, "1234567"},
    {"I4_from_text_exponent", STR(u"1.5e3"), VT_I4, OK, "1500"},
    {"I4_from_text_fraction_only", STR(u".75"), VT_I4, OK, "1"},
    {"I4_from_text_max_plus_half", STR(u"2147483647.5"), VT_I4, OVERFLOW_, ""},
    {"I4_from_text_max_minus_half", STR(u"2147483646.5"), VT_I4, OK, "2147483646"},
    {"I4_from_text_min_minus_half", STR(u"-2147483648.5"), VT_I4, OK, "-2147483648"},
    {"I4_from_text_huge_exponent", STR(u"1e999999999999"), VT_I4, OVERFLOW_, ""},
    {"I4_from_text_letters", STR(u"abc"), VT_I4, MISMATCH, ""},
    {"I4_from_text_empty", STR(u""), VT_I4, MISMATCH, ""},
    {"I4_from_text_blank", STR(u"   "), VT_I4, MISMATCH, ""},
    {"I4_from_text_trailing_letters", STR(u"12abc"), VT_I4, MISMATCH, ""},
    {"I4_from_text_two_points", STR(u"1.2.3"), VT_I4, MISMATCH, ""},
    {"I4_from_text_bare_exponent", STR(u"1e"), VT_I4, MISMATCH, ""},
    {"I4_from_text_sign_only", STR(u"-"), VT_I4, MISMATCH, ""},
    {"I8_from_text_digits", STR(u"1000"), VT_I8, OK, "1000"},
    {"UI1_from_text_negative", STR(u"-1"), VT_UI1, OVERFLOW_, ""},
    {"UI1_from_text_negative_rounds_to_zero", STR(u"-0.5"), VT_UI1, OK, "0"},
    {"R8_from_text", STR(u" 1.25 "), VT_R8, OK, "1.25"},
    {"R8_from_text_exponent", STR(u"-1.5e-3"), VT_R8, OK, "-0.0015"},
    {"R8_from_text_beyond_range", STR(u"1e400"), VT_R8, OVERFLOW_, ""},
    {"R8_from_text_letters", STR(u"x1"), VT_R8, MISMATCH, ""},
    {"R4_from_text_beyond_range", STR(u"3.5e38"), VT_R4, OVERFLOW_, ""},
    {"CY_from_text_half_up_to_even", STR(u"1.23455"), VT_CY, OK, "cy 12346"},
    {"CY_from_text_half_down_to_even", STR(u"1.23445"), VT_CY, OK, "cy 12344"},
    {"CY_from_text_max", STR(u"922337203685477.5807"), VT_CY, OK, "cy 9223372036854775807"},
    {"CY_from_text_above", STR(u"922337203685477.5808"), VT_CY, OVERFLOW_, ""},
    {"DEC_from_text_drops_trailing_zeros", STR(u"1.50"), VT_DECIMAL, OK, "dec 15 s1"},
    {"DEC_from_text_negative", STR(u"-0.5"), VT_DECIMAL, OK, "dec -5 s1"},
    {"DEC_from_text_max", STR(u"79228162514264337593543950335"), VT_DECIMAL, OK,
     "dec 79228162514264337593543950335 s0"},
    {"DEC_from_text_above", STR(u"79228162514264337593543950336"), VT_DECIMAL, OVERFLOW_, ""},
    {"DEC_from_text_too_many_digits_rounds", STR(u"0.1234567890123456789012345678901"), VT_DECIMAL, OK,
     "dec 1234567890123456789012345679 s28"},
    // ---- VT_EMPTY and VT_NULL
    {"I4_from_EMPTY", EMPTY(), VT_I4, OK, "0"},
    {"UI8_from_EMPTY", EMPTY(), VT_UI8, OK, "0"},
    {"R8_from_EMPTY", EMPTY(), VT_R8, OK, "0"},
    {"CY_from_EMPTY", EMPTY(), VT_CY, OK, "cy 0"},
    {"DEC_from_EMPTY", EMPTY(), VT_DECIMAL, OK, "dec 0 s0"},
    {"DATE_from_EMPTY", EMPTY(), VT_DATE, OK, "date 0"},
    {"BOOL_from_EMPTY", EMPTY(), VT_BOOL, OK, "false"},
    {"BSTR_from_EMPTY", EMPTY(), VT_BSTR, OK, "''"},
    {"I4_from_NULL", NUL(), VT_I4, MISMATCH, ""},
    {"I8_from_NULL", NUL(), VT_I8, MISMATCH, ""},
    {"R8_from_NULL", NUL(), VT_R8, MISMATCH, ""},
    {"CY_from_NULL", NUL(), VT_CY, MISMATCH, ""},
    {"BOOL_from_NULL", NUL(), VT_BOOL, MISMATCH, ""},
    {"BSTR_from_NULL", NUL(), VT_BSTR, MISMATCH, ""},
    {"EMPTY_from_NULL", NUL(), VT_EMPTY, OK, "empty"},
    {"NULL_from_EMPTY", EMPTY(), VT_NULL, OK, "null"},
    {"NULL_from_I4", I4(1), VT_NULL, MISMATCH, ""},
    // ---- VT_BOOL
    {"I4_from_BOOL_true", BOOL_(VARIANT_TRUE), VT_I4, OK, "-1"},
    {"I4_from_BOOL_false", BOOL_(VARIANT_FALSE), VT_I4, OK, "0"},
    {"I8_from_BOOL_true", BOOL_(VARIANT_TRUE), VT_I8, OK, "-1"},
    {"UI1_from_BOOL_true", BOOL_(VARIANT_TRUE), VT_UI1, OK, "255"},
    {"R8_from_BOOL_true", BOOL_(VARIANT_TRUE), VT_R8, OK, "-1"},
    {"CY_from_BOOL_true", BOOL_(VARIANT_TRUE), VT_CY, OK, "cy -10000"},
    {"DEC_from_BOOL_true", BOOL_(VARIANT_TRUE), VT_DECIMAL, OK, "dec -1 s0"},
    {"BOOL_from_I4_nonzero", I4(5), VT_BOOL, OK, "true"},
    {"BOOL_from_I4_zero", I4(0), VT_BOOL, OK, "false"},
    {"BOOL_from_R8_fraction", R8(0.1), VT_BOOL, OK, "true"},
    {"BOOL_from_CY", CY_(1), VT_BOOL, OK, "true"},
    {"BOOL_from_DEC_zero", DEC(true, 0, 3), VT_BOOL, OK, "false"},
    {"BOOL_from_text_True", STR(u"True"), VT_BOOL, OK, "true"},
    {"BOOL_from_text_false_any_case", STR(u" fALSE "), VT_BOOL, OK, "false"},
    {"BOOL_from_text_number", STR(u"-3"), VT_BOOL, OK, "true"},
    {"BOOL_from_text_zero", STR(u"0.0"), VT_BOOL, OK, "false"},
    {"BOOL_from_text_word", STR(u"yes"), VT_BOOL, MISMATCH, ""},
    {"BSTR_from_BOOL_true", BOOL_(VARIANT_TRUE), VT_BSTR, OK, "'-1'"},
    {"BSTR_from_BOOL_false", BOOL_(VARIANT_FALSE), VT_BSTR, OK, "'0'"},
    {"BSTR_from_BOOL_true_alpha", BOOL_(VARIANT_TRUE), VT_BSTR, OK, "'True'", VARIANT_ALPHABOOL},
    {"BSTR_from_BOOL_false_alpha", BOOL_(VARIANT_FALSE), VT_BSTR, OK, "'False'", VARIANT_ALPHABOOL},
    // ---- numbers to text
    {"BSTR_from_I4", I4(-42), VT_BSTR, OK, "'-42'"},
    {"BSTR_from_I8_min", I8(INT64_MIN), VT_BSTR, OK, "'-9223372036854775808'"},
    {"BSTR_from_UI8_max", UI8(UINT64_MAX), VT_BSTR, OK, "'18446744073709551615'"},
    {"BSTR_from_I1", I1(-7), VT_BSTR, OK, "'-7'"},
    {"BSTR_from_R8_1_5", R8(1.5), VT_BSTR, OK, "'1.5'"},
    {"BSTR_from_R8_0_1", R8(0.1), VT_BSTR, OK, "'0.1'"},
    {"BSTR_from_R8_sum_prints_15_digits", R8(0.1 + 0.2), VT_BSTR, OK, "'0.3'"},
    {"BSTR_from_R8_third", R8(1.0 / 3.0), VT_BSTR, OK, "'0.333333333333333'"},
    {"BSTR_from_R8_large", R8(1e20), VT_BSTR, OK, "'1E+20'"},
    {"BSTR_from_R8_fifteen_digits", R8(123456789012345.0), VT_BSTR, OK, "'123456789012345'"},
    {"BSTR_from_R8_small", R8(-0.00001), VT_BSTR, OK, "'-1E-05'"},
    {"BSTR_from_R8_whole", R8(1234.0), VT_BSTR, OK, "'1234'"},
    {"BSTR_from_R4", R4(0.1f), VT_BSTR, OK, "'0.1'"},
    {"BSTR_from_R4_seven_digits", R4(16777216.0f), VT_BSTR, OK, "'1.677722E+07'"},
    {"BSTR_from_CY", CY_(15000), VT_BSTR, OK, "'1.5'"},
    {"BSTR_from_CY_negative", CY_(-123456), VT_BSTR, OK, "'-12.3456'"},
    {"BSTR_from_CY_small", CY_(5), VT_BSTR, OK, "'0.0005'"},
    {"BSTR_from_DEC", DEC(false, 150, 2), VT_BSTR, OK, "'1.5'"},
    {"BSTR_from_DEC_negative", DEC(true, 5, 3), VT_BSTR, OK, "'-0.005'"},
    {"BSTR_from_DATE_date_and_time", DATE_(45306.4375), VT_BSTR, OK, "'1/15/2024 10:30:00 AM'"},
    {"BSTR_from_DATE_date_only", DATE_(45306.0), VT_BSTR, OK, "'1/15/2024'"},
    {"BSTR_from_DATE_time_only", DATE_(0.75), VT_BSTR, OK, "'6:00:00 PM'"},
    {"BSTR_from_DATE_zero", DATE_(0.0), VT_BSTR, OK, "'12:00:00 AM'"},
    {"BSTR_from_DATE_before_epoch", DATE_(-1.25), VT_BSTR, OK, "'12/29/1899 6:00:00 AM'"},
    {"BSTR_from_DATE_out_of_range", DATE_(1e300), VT_BSTR, OVERFLOW_, ""},
    {"BSTR_from_DATE_nan", DATE_(std::numeric_limits<double>::quiet_NaN()), VT_BSTR, OVERFLOW_, ""},
    // ---- reals, currency, DECIMAL and dates among themselves
    {"R8_from_I8_rounds", I8((1LL << 53) + 1), VT_R8, OK, "9007199254740992"},
    {"R8_from_CY", CY_(-25000), VT_R8, OK, "-2.5"},
    {"R8_from_DEC", DEC(false, 25, 1), VT_R8, OK, "2.5"},
    {"R8_from_DATE", DATE_(1.5), VT_R8, OK, "1.5"},
    {"R4_from_R8", R8(0.5), VT_R4, OK, "0.5"},
    {"R4_from_R8_beyond_range", R8(1e39), VT_R4, OVERFLOW_, ""},
    {"R4_from_R8_max", R8(3.4028234663852886e38), VT_R4, OK, "3.4028235e+38"},
    {"CY_from_R8_rounds", R8(1.23456), VT_CY, OK, "cy 12346"},
    {"CY_from_R8_half_to_even", R8(0.00005), VT_CY, OK, "cy 0"},
    {"CY_from_R8_beyond_range", R8(1e15), VT_CY, OVERFLOW_, ""},
    {"CY_from_I8", I8(-3), VT_CY, OK, "cy -30000"},
    {"CY_from_I8_beyond_range", I8(922337203685478LL), VT_CY, OVERFLOW_, ""},
    {"CY_from_DEC", DEC(false, 123455, 5), VT_CY, OK, "cy 12346"},
    {"DEC_from_R8", R8(0.1), VT_DECIMAL, OK, "dec 1 s1"},
    {"DEC_from_I4", I4(-7), VT_DECIMAL, OK, "dec -7 s0"},
    {"DEC_from_UI8_max", UI8(UINT64_MAX), VT_DECIMAL, OK, "dec 18446744073709551615 s0"},
    {"DEC_from_CY", CY_(15000), VT_DECIMAL, OK, "dec 15 s1"},
    {"DEC_from_R8_beyond_range", R8(1e30), VT_DECIMAL, OVERFLOW_, ""},
    {"DATE_from_R8", R8(45306.5), VT_DATE, OK, "date 45306.5"},
    {"DATE_from_R8_first_day", R8(-657434.0), VT_DATE, OK, "date -657434"},
    {"DATE_from_R8_before_first_day", R8(-657435.0), VT_DATE, OVERFLOW_, ""},
    {"DATE_from_R8_after_last_day", R8(2958466.0), VT_DATE, OVERFLOW_, ""},
    {"DATE_from_I4", I4(2), VT_DATE, OK, "date 2"},
    {"DATE_from_text_iso", STR(u"2024-01-15"), VT_DATE, OK, "date 45306"},
    {"DATE_from_text_us_with_time", STR(u"1/15/2024 10:30 AM"), VT_DATE, OK, "date 45306.4375"},
    {"DATE_from_text_time_only", STR(u"18:00:00"), VT_DATE, OK, "date 0.75"},
    {"DATE_from_text_bad_day", STR(u"2023-02-29"), VT_DATE, MISMATCH, ""},
    {"DATE_from_text_words", STR(u"soon"), VT_DATE, MISMATCH, ""},
    // ---- error codes
    {"I4_from_ERROR", ERR(0x80020004u), VT_I4, OK, "-2147352572"},
    {"UI4_from_ERROR", ERR(0x80020004u), VT_UI4, OK, "2147614724"},
    {"I2_from_ERROR", ERR(5), VT_I2, MISMATCH, ""},
    {"R8_from_ERROR", ERR(5), VT_R8, MISMATCH, ""},
    {"BSTR_from_ERROR", ERR(5), VT_BSTR, MISMATCH, ""},
    {"ERROR_from_I4", I4(-2147352572), VT_ERROR, OK, "error 80020004"},
    {"ERROR_from_R8", R8(1.0), VT_ERROR, MISMATCH, ""},
    {"ERROR_from_text", STR(u"5"), VT_ERROR, MISMATCH, ""},
    // ---- same type and type tags
    {"BSTR_from_BSTR", STR(u"same"), VT_BSTR, OK, "'same'"},
    {"I4_from_I4", I4(3), VT_I4, OK, "3"},
    {"EMPTY_from_BSTR", STR(u"gone"), VT_EMPTY, OK, "empty"},
    {"DISPATCH_from_I4", I4(1), VT_DISPATCH, MISMATCH, ""},
    {"array_from_I4", I4(1), VT_ARRAY | VT_UI1, MISMATCH, ""},
    {"VARIANT_target", I4(1), VT_VARIANT, DISP_E_BADVARTYPE, ""},
    {"reference_target", I4(1), VT_BYREF | VT_I4, DISP_E_BADVARTYPE, ""},
    {"unknown_source_type", make(0x7F), VT_I4, DISP_E_BADVARTYPE, ""},
};

void PrintTo(const CoerceCase& c, std::ostream* os) { *os << c.name; }

class Coercion : public testing::TestWithParam<CoerceCase> {};

// Runs one row: builds the source, converts it into an empty destination, then compares the code
// and either the described value or the untouched destination.
TEST_P(Coercion, FollowsAutomationRules) {
    const CoerceCase& c = GetParam();
    // Both start as VT_EMPTY and are cleared on every way out, which frees the source text and
    // whatever the conversion stored.
    ScopedVariant source, dest;
    // A plain bitwise copy is enough because a table row owns nothing.
    source.v = c.source.v;
    // Tests the pointer and not the length, so the row with an empty text still gets a real
    // zero-length BSTR.
    if (c.source.text != nullptr) source.v.bstrVal = SysAllocString(c.source.text);
    const HRESULT hr = VariantChangeType(&dest.v, &source.v, c.flags, c.target);
    EXPECT_EQ(hr, c.result) << describe(dest.v);
    if (c.result == S_OK) {
        // The tag is compared separately because describe gives the same text for several integer
        // types; 7 looks alike as VT_I4 and VT_UI1.
        EXPECT_EQ(dest.v.vt, c.target);
        EXPECT_EQ(describe(dest.v), c.value);
    } else {
        // Relies on dest having been initialised to VT_EMPTY above.
        EXPECT_EQ(dest.v.vt, VT_EMPTY) << "a failed conversion leaves the destination alone";
    }
}

INSTANTIATE_TEST_SUITE_P(VariantChangeType, Coercion, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VariantChangeType, InPlaceReplacesTheSource) {
    // Needs no ScopedVariant: after the successful conversion it holds an integer, which owns
    // nothing.
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u" 1000 ");
    // Source and destination are the same VARIANT, so the text has to be read before the result
    // overwrites the pointer to it.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I8), S_OK);
    EXPECT_EQ(v.vt, VT_I8);
    EXPECT_EQ(v.llVal, 1000);
}

TEST(VariantChangeType, FailedInPlaceKeepsTheSource) {
    // The text must survive the failed call, so v still owns it and frees it at the end of the
    // test.
    ScopedVariant v;
    v.v.vt = VT_BSTR;
    v.v.bstrVal = SysAllocString(u"letters");
    EXPECT_EQ(VariantChangeType(&v.v, &v.v, 0, VT_I8), DISP_E_TYPEMISMATCH);
    // Stops here on a wrong tag, because the next line reads bstrVal and would otherwise take
    // other bits for a pointer.
    ASSERT_EQ(v.v.vt, VT_BSTR);
    EXPECT_EQ(textOf(v.v.bstrVal), u"letters");
}

TEST(VariantChangeType, InPlaceToTextFromNumber) {
    ScopedVariant v;
    v.v.vt = VT_R8;
    v.v.dblVal = -2.5;
    // The opposite direction: the new string pointer lands in the storage that held the double, so
    // -2.5 has to be read first.
    ASSERT_EQ(VariantChangeType(&v.v, &v.v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(textOf(v.v.bstrVal), u"-2.5");
}

TEST(VariantChangeType, ReadsThroughReferences) {
    double real = 3.5;
    VARIANT byReal;
    byReal.vt = VT_BYREF | VT_R8;
    byReal.pdblVal = &real;
    ScopedVariant dest;
    ASSERT_EQ(VariantChangeType(&dest.v, &byReal, 0, VT_I4), S_OK);
    // The referenced 3.5 is rounded like a direct value, to the even 4.
    EXPECT_EQ(dest.v.lVal, 4);

    OwnedBstr text(u"12");
    // A second variable holding the same pointer, because VT_BYREF | VT_BSTR needs the address of
    // a BSTR. Ownership stays with text, and byText is never cleared.
    BSTR slot = text.text;
    VARIANT byText;
    byText.vt = VT_BYREF | VT_BSTR;
    byText.pbstrVal = &slot;
    ASSERT_EQ(VariantChangeType(&dest.v, &byText, 0, VT_I2), S_OK);
    EXPECT_EQ(dest.v.iVal, 12);

    VARIANT inner;
    inner.vt = VT_I4;
    inner.lVal = 77;
    VARIANT byVariant;
    // A reference to a whole VARIANT takes two steps: follow the pointer, then use the tag found
    // there, here VT_I4.
    byVariant.vt = VT_BYREF | VT_VARIANT;
    byVariant.pvarVal = &inner;
    ASSERT_EQ(VariantChangeType(&dest.v, &byVariant, 0, VT_BSTR), S_OK);
    EXPECT_EQ(textOf(dest.v.bstrVal), u"77");

    // Same base type: the result is a value, not the reference.
    ASSERT_EQ(VariantChangeType(&dest.v, &byText, 0, VT_BSTR), S_OK);
    // The pointers have to differ, since text and dest each free their own string; a shared one
    // would be freed twice.
    EXPECT_NE(dest.v.bstrVal, text.text);
    EXPECT_EQ(textOf(dest.v.bstrVal), u"12");
}

TEST(VariantChangeType, ArrayConvertsOnlyToItsOwnType) {
    ScopedVariant source, dest;
    source.v.vt = VT_ARRAY | VT_UI1;
    // A vector of two bytes with lower bound 0, owned by source from here on.
    source.v.parray = SafeArrayCreateVector(VT_UI1, 0, 2);
    EXPECT_EQ(VariantChangeType(&dest.v, &source.v, 0, VT_I4), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(VariantChangeType(&dest.v, &source.v, 0, VT_ARRAY | VT_UI1), S_OK);
    // The array is duplicated, not shared, so that each ScopedVariant can destroy its own.
    EXPECT_NE(dest.v.parray, source.v.parray);
}

}  // namespace
