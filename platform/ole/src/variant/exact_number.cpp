#include "variant/exact_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zem::ole::detail {

namespace {

// Far beyond every automation range, small enough that exponent arithmetic cannot overflow.
constexpr int64_t kExponentClamp = 1000000;

void normalize(ExactNumber& n) {
    size_t lead = 0;
    while (lead < n.digits.size() && n.digits[lead] == '0') ++lead;
    n.digits.erase(0, lead);
    while (!n.digits.empty() && n.digits.back() == '0') {
        n.digits.pop_back();
        ++n.exponent;
    }
    if (n.digits.empty()) {
        n.negative = false;
        n.exponent = 0;
    }
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

ExactNumber exactFromMagnitude(uint128 magnitude, bool negative, int64_t exponent) {
    ExactNumber n;
    n.negative = negative;
    n.exponent = exponent;
    while (magnitude != 0) {
        n.digits.insert(n.digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    normalize(n);
    return n;
}

std::optional<ExactNumber> parseNumberText(std::u16string_view text) {
    if (const size_t nul = text.find(u'\0'); nul != std::u16string_view::npos) text = text.substr(0, nul);
    size_t i = 0;
    const size_t end = text.size();
    while (i < end && isBlank(text[i])) ++i;
    ExactNumber n;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) n.negative = text[i++] == u'-';
    size_t mantissaDigits = 0;
    int64_t fractionDigits = 0;
    bool seenPoint = false;
    while (i < end) {
        const char16_t c = text[i];
        if (isDigit(c)) {
            n.digits.push_back(static_cast<char>(c));
            ++mantissaDigits;
            if (seenPoint) ++fractionDigits;
        } else if (c == u',' && !seenPoint && mantissaDigits > 0) {
            // thousands separator between integer digits
        } else if (c == u'.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
        ++i;
    }
    if (mantissaDigits == 0) return std::nullopt;
    int64_t exponent = 0;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < end && (text[i] == u'+' || text[i] == u'-')) negativeExponent = text[i++] == u'-';
        if (i >= end || !isDigit(text[i])) return std::nullopt;
        while (i < end && isDigit(text[i])) {
            if (exponent < kExponentClamp) exponent = exponent * 10 + (text[i] - u'0');
            ++i;
        }
        if (negativeExponent) exponent = -exponent;
    }
    while (i < end && isBlank(text[i])) ++i;
    if (i != end) return std::nullopt;
    n.exponent = exponent - fractionDigits;
    normalize(n);
    return n;
}

std::optional<ExactNumber> exactFromDouble(double value, int significantDigits) {
    if (!std::isfinite(value)) return std::nullopt;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                                      significantDigits - 1);
    std::u16string text(buffer, result.ptr);
    return parseNumberText(text);
}

bool roundScaled(const ExactNumber& value, int scale, uint128 limit, uint128* magnitude) {
    if (value.isZero()) {
        *magnitude = 0;
        return true;
    }
    const int64_t shift = value.exponent + scale;
    const int64_t count = static_cast<int64_t>(value.digits.size());
    const int64_t keep = count + shift;  // digits left of the point after scaling
    if (keep > 40) return false;
    uint128 m = 0;
    auto append = [&](int digit) {
        if (limit < static_cast<uint128>(digit) || m > (limit - static_cast<uint128>(digit)) / 10) return false;
        m = m * 10 + static_cast<uint128>(digit);
        return true;
    };
    for (int64_t k = 0; k < keep; ++k) {
        const int digit = k < count ? value.digits[static_cast<size_t>(k)] - '0' : 0;
        if (!append(digit)) return false;
    }
    if (keep >= 0 && keep < count) {
        const int next = value.digits[static_cast<size_t>(keep)] - '0';
        const bool moreBeyond = keep + 1 < count;  // digits carry no trailing zeros
        if (next > 5 || (next == 5 && (moreBeyond || (m & 1) != 0))) {
            if (m >= limit) return false;
            ++m;
        }
    }
    *magnitude = m;
    return true;
}

bool exactToDouble(const ExactNumber& value, double* result) {
    if (value.isZero()) {
        *result = 0.0;
        return true;
    }
    std::string text = value.negative ? "-" : "";
    text += value.digits;
    text += 'e';
    text += std::to_string(value.exponent);
    // No decimal point in the text, so the C locale's radix character does not matter.
    const double d = std::strtod(text.c_str(), nullptr);
    if (std::isinf(d)) return false;
    *result = d;
    return true;
}

std::string exactToText(const ExactNumber& value) {
    if (value.isZero()) return "0";
    std::string text = value.negative ? "-" : "";
    const int64_t count = static_cast<int64_t>(value.digits.size());
    if (value.exponent >= 0) {
        text += value.digits;
        text.append(static_cast<size_t>(value.exponent), '0');
        return text;
    }
    const int64_t point = count + value.exponent;
    if (point > 0) {
        text.append(value.digits, 0, static_cast<size_t>(point));
        text += '.';
        text.append(value.digits, static_cast<size_t>(point));
    } else {
        text += "0.";
        text.append(static_cast<size_t>(-point), '0');
        text += value.digits;
    }
    return text;
}

std::string formatReal(double value, int significantDigits) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    if (value == 0.0) return "0";  // no "-0"
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                      significantDigits);
    std::string text(buffer, result.ptr);
    for (char& c : text) {
        if (c == 'e') c = 'E';
    }
    return text;
}

double roundHalfEven(double value) {
    if (!std::isfinite(value)) return value;
    const double magnitude = std::fabs(value);
    const double below = std::floor(magnitude);
    const double fraction = magnitude - below;  // exact: below is 0 or within a factor of two of magnitude
    double rounded = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) rounded = below + 1.0;
    return std::copysign(rounded, value);
}

}  // namespace zem::ole::detail
