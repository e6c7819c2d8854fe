#include "zem/base/guid.h"

#include <algorithm>

namespace zem::base {
namespace {

// Where each pair of hex digits stands in "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX",
// in the order of the 16 bytes of bytes().
constexpr std::array<size_t, 16> kTextOffset = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
constexpr size_t kBodyLength = 36;

template <class Char>
int hexValue(Char c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

template <class Char>
std::optional<Guid> parse(std::basic_string_view<Char> text, GuidBraces braces) {
    if (text.size() == Guid::kTextLength) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, kBodyLength);
    } else if (braces == GuidBraces::Required) {
        return std::nullopt;
    }
    if (text.size() != kBodyLength) return std::nullopt;
    for (size_t dash : {8u, 13u, 18u, 23u})
        if (text[dash] != '-') return std::nullopt;
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexValue(text[kTextOffset[i]]);
        const int low = hexValue(text[kTextOffset[i] + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return Guid::fromBytes(bytes);
}

template <class Char>
void format(const Guid& guid, Char* out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::fill(out, out + Guid::kTextLength, Char('-'));
    out[0] = Char('{');
    out[Guid::kTextLength - 1] = Char('}');
    const auto bytes = guid.bytes();
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[1 + kTextOffset[i]] = static_cast<Char>(kDigits[bytes[i] >> 4]);
        out[2 + kTextOffset[i]] = static_cast<Char>(kDigits[bytes[i] & 0xF]);
    }
}

template <class Char>
std::basic_string<Char> format(const Guid& guid) {
    std::basic_string<Char> out(Guid::kTextLength, Char());
    format(guid, out.data());
    return out;
}

}  // namespace

std::optional<Guid> Guid::fromString(std::string_view text, GuidBraces braces) { return parse(text, braces); }
std::optional<Guid> Guid::fromString(std::u16string_view text, GuidBraces braces) { return parse(text, braces); }
std::string Guid::toString() const { return format<char>(*this); }
std::u16string Guid::toU16String() const { return format<char16_t>(*this); }
void Guid::writeText(char* out) const { format(*this, out); }
void Guid::writeText(char16_t* out) const { format(*this, out); }

}  // namespace zem::base
