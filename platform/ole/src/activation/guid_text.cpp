#include "activation/guid_text.h"

namespace zem::ole::activation {

namespace {

void AppendHex(std::u16string& out, uint32_t value, int digits) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}

bool ReadHex(std::u16string_view text, size_t at, int digits, uint32_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        char16_t c = text[at + static_cast<size_t>(i)];
        int d = (c >= u'0' && c <= u'9') ? c - u'0'
                : (c >= u'a' && c <= u'f') ? c - u'a' + 10
                : (c >= u'A' && c <= u'F') ? c - u'A' + 10
                                           : -1;
        if (d < 0) return false;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    return true;
}

}  // namespace

std::u16string GuidText(const GUID& guid) {
    std::u16string out = u"{";
    AppendHex(out, guid.Data1, 8);
    out.push_back(u'-');
    AppendHex(out, guid.Data2, 4);
    out.push_back(u'-');
    AppendHex(out, guid.Data3, 4);
    out.push_back(u'-');
    for (int i = 0; i < 8; ++i) {
        if (i == 2) out.push_back(u'-');
        AppendHex(out, guid.Data4[i], 2);
    }
    out.push_back(u'}');
    return out;
}

std::optional<GUID> ParseGuidText(std::u16string_view text) {
    if (text.size() != 38 || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' ||
        text[19] != u'-' || text[24] != u'-')
        return std::nullopt;
    GUID guid{};
    uint32_t value = 0;
    if (!ReadHex(text, 1, 8, guid.Data1)) return std::nullopt;
    if (!ReadHex(text, 10, 4, value)) return std::nullopt;
    guid.Data2 = static_cast<uint16_t>(value);
    if (!ReadHex(text, 15, 4, value)) return std::nullopt;
    guid.Data3 = static_cast<uint16_t>(value);
    static constexpr size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kByteAt[i], 2, value)) return std::nullopt;
        guid.Data4[i] = static_cast<uint8_t>(value);
    }
    return guid;
}

}  // namespace zem::ole::activation
