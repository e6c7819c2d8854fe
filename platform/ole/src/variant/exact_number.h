// Exact decimal values for the automation coercions: text, currency, DECIMAL and integers
// are all carried as digits and a power of ten, so that rounding half to even and range
// checks never pass through binary floating point.
#pragma once

#include "ole/types.h"

#include <optional>
#include <string>
#include <string_view>

namespace zem::ole::detail {

using uint128 = unsigned __int128;

struct ExactNumber {
    bool negative = false;
    std::string digits;     // significant digits, no leading or trailing zeros; empty for zero
    int64_t exponent = 0;   // value = digits * 10^exponent
    bool isZero() const { return digits.empty(); }
};

ExactNumber exactFromMagnitude(uint128 magnitude, bool negative, int64_t exponent);

// Numeric text as automation reads it: blanks around it, a sign, digits with thousands
// separators, a decimal point, an exponent. Stops at the first NUL. nullopt when it is not a number.
std::optional<ExactNumber> parseNumberText(std::u16string_view text);

// The decimal value a double shows with `significantDigits` digits; nullopt for NaN and infinities.
std::optional<ExactNumber> exactFromDouble(double value, int significantDigits);

// value * 10^scale rounded half to even; false when its magnitude exceeds `limit`.
bool roundScaled(const ExactNumber& value, int scale, uint128 limit, uint128* magnitude);

// Nearest double; false when it is beyond the double range.
bool exactToDouble(const ExactNumber& value, double* result);

// Plain decimal notation without exponent or trailing fraction zeros.
std::string exactToText(const ExactNumber& value);

// A double as automation prints it: at most `significantDigits` significant digits,
// exponent form (1E+20, 1E-05) only where the plain form would need more digits.
std::string formatReal(double value, int significantDigits);

// Half to even, exact for every double.
double roundHalfEven(double value);

}  // namespace zem::ole::detail
