// How the editor reads a tag out of a stored attribute value, shared by the
// reading, which fills the model, and the writing, which leaves an attribute
// alone when the model still says what it says.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "wmf/wmsdk.h"

namespace zem::editor {

// The number at the start of a text: blanks skipped, a sign, then decimal digits up to the first other character.
inline LONG LeadingNumber(OleStringView text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == OLESTR(' ') || (text[i] >= OLESTR('\t') && text[i] <= OLESTR('\r')))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == OLESTR('+') || text[i] == OLESTR('-'))) negative = text[i++] == OLESTR('-');
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= OLESTR('0') && text[i] <= OLESTR('9'); ++i)
        value = value * 10 + static_cast<uint32_t>(text[i] - OLESTR('0'));  // wraps as a 32-bit long does
    return static_cast<LONG>(negative ? 0u - value : value);
}

// What follows the number a text begins with when that is a "/" and a total: "/15" of "6/15".
inline OleStringView TotalSuffixOf(OleStringView text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == OLESTR(' ') || (text[i] >= OLESTR('\t') && text[i] <= OLESTR('\r')))) ++i;
    if (i < text.size() && (text[i] == OLESTR('+') || text[i] == OLESTR('-'))) ++i;
    const size_t digits = i;
    while (i < text.size() && text[i] >= OLESTR('0') && text[i] <= OLESTR('9')) ++i;
    if (i == digits || i >= text.size() || text[i] != OLESTR('/')) return {};
    return text.substr(i);
}

// The text of a string value up to its first NUL.
inline OleStringView TextOf(const std::vector<BYTE>& value) {
    OleStringView text(reinterpret_cast<const OLECHAR*>(value.data()), value.size() / sizeof(OLECHAR));
    return text.substr(0, text.find(OLESTR('\0')));
}

inline bool IsNumberType(WMT_ATTR_DATATYPE type) {
    return type == WMT_TYPE_DWORD || type == WMT_TYPE_QWORD || type == WMT_TYPE_WORD;
}

// The number a value of the DWORD, QWORD or WORD type holds, as the model's long keeps it.
inline std::optional<LONG> NumberOf(WMT_ATTR_DATATYPE type, const std::vector<BYTE>& value) {
    uint64_t number = 0;
    const size_t size = type == WMT_TYPE_QWORD ? 8 : type == WMT_TYPE_DWORD ? 4 : type == WMT_TYPE_WORD ? 2 : 0;
    if (size == 0 || value.size() < size) return std::nullopt;
    std::memcpy(&number, value.data(), size);  // little-endian, as the runtime hands values out
    return static_cast<LONG>(static_cast<uint32_t>(number));
}

// The tag number a Year or Track attribute gives: its number, or the number its text begins with.
inline std::optional<LONG> TagNumberOf(WMT_ATTR_DATATYPE type, const std::vector<BYTE>& value) {
    if (type == WMT_TYPE_STRING) return LeadingNumber(TextOf(value));
    return NumberOf(type, value);
}

// `number` in a value of that number type; nullopt when the type cannot hold it.
inline std::optional<std::vector<BYTE>> NumberValue(WMT_ATTR_DATATYPE type, LONG number) {
    if (number < 0) return std::nullopt;
    const auto unsignedNumber = static_cast<uint64_t>(number);
    size_t size = 0;
    if (type == WMT_TYPE_QWORD) size = 8;
    else if (type == WMT_TYPE_DWORD) size = 4;
    else if (type == WMT_TYPE_WORD && unsignedNumber <= 0xFFFF) size = 2;
    if (size == 0) return std::nullopt;
    std::vector<BYTE> value(size);
    std::memcpy(value.data(), &unsignedNumber, size);
    return value;
}

}  // namespace zem::editor
