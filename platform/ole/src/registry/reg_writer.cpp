// Writing the registry editor's export format: one section per key, depth
// first in folded-name order, so that the same tree gives the same bytes.
#include <optional>
#include <string_view>

#include "registry/reg_format.h"

namespace zem::ole::reg {

namespace {

using namespace syntax;

constexpr size_t kWrapColumn = 80;

// C:\a is written as "C:\\a"; the reader's Quoted undoes exactly these two escapes.
void AppendQuoted(std::u16string& out, std::u16string_view text) {
    out.push_back(u'"');
    for (char16_t c : text) {
        if (c == u'\\' || c == u'"') out.push_back(u'\\');
        out.push_back(c);
    }
    out.push_back(u'"');
}

void AppendAscii(std::u16string& out, std::string_view text) { out.append(text.begin(), text.end()); }

// Digits go into buffer lowest first and are written back to front: 0x1F with minDigits 4 gives
// 001f. The loop runs once for zero, which gives one digit, and 8 places hold 32 bits.
void AppendHexNumber(std::u16string& out, uint32_t value, int minDigits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char buffer[8];
    int n = 0;
    do {
        buffer[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int i = n; i < minDigits; ++i) out.push_back(u'0');
    while (n > 0) out.push_back(static_cast<char16_t>(buffer[--n]));
}

// Text that can be written between quotes and read back as the same bytes.
std::optional<std::u16string_view> AsQuotableText(const Value& value, std::u16string& storage) {
    // Refuses what quoting would change: other types, an odd length, a missing terminator, an
    // inner NUL or a line break. Those go out in another form. The returned view points into
    // storage, which must outlive it.
    const auto& data = value.data;
    if (value.type != kRegSz || data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
    storage.clear();
    // Stops before the last two bytes, which are checked as the terminator: 48 00 69 00 00 00
    // reads as "Hi".
    for (size_t i = 0; i + 2 < data.size(); i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0 || c == u'\r' || c == u'\n') return std::nullopt;
        storage.push_back(c);
    }
    if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0) return std::nullopt;
    return std::u16string_view(storage);
}

void AppendValue(std::u16string& out, const Value& value) {
    size_t lineStart = out.size();
    if (value.name.empty())
        out.push_back(u'@');
    else
        AppendQuoted(out, value.name);
    out.push_back(u'=');
    std::u16string storage;
    if (auto text = AsQuotableText(value, storage)) {
        AppendQuoted(out, *text);
    } else if (value.type == kRegDword && value.data.size() == 4) {
        AppendAscii(out, "dword:");
        const auto& d = value.data;
        // The top byte is shifted as uint32_t, since shifting it as int could overflow. 02 01 00
        // 00 gives 00000102.
        AppendHexNumber(out, static_cast<uint32_t>(d[0] | (d[1] << 8) | (d[2] << 16)) | (uint32_t{d[3]} << 24), 8);
    } else {
        if (value.type == kRegBinary) {
            AppendAscii(out, "hex:");
        } else {
            AppendAscii(out, "hex(");
            AppendHexNumber(out, value.type, 1);
            AppendAscii(out, "):");
        }
        for (size_t i = 0; i < value.data.size(); ++i) {
            AppendHexNumber(out, value.data[i], 2);
            if (i + 1 == value.data.size()) break;
            out.push_back(u',');
            // Long data is wrapped as the registry editor does, keeping lines within 80 columns.
            if (out.size() - lineStart + 3 + 1 > kWrapColumn) {
                // The 3 counts the next byte with its comma, the 1 the backslash. After "@=hex:"
                // 24 bytes fit, since 6 + 72 + 4 is over 80; the two spaces count towards the next
                // line, which holds 25.
                AppendAscii(out, "\\\r\n  ");
                lineStart = out.size() - 2;
            }
        }
    }
    AppendAscii(out, "\r\n");
}

// A key without values still gets its section, so that empty keys survive a round trip.
void AppendSection(std::u16string& out, const std::u16string& path, const Key& key) {
    out.push_back(u'[');
    out.append(path);
    AppendAscii(out, "]\r\n");
    for (const auto& [folded, value] : key.values) AppendValue(out, value);
    AppendAscii(out, "\r\n");
}

}  // namespace

std::vector<uint8_t> RenderRegFile(const Key& root) {
    std::u16string out;
    out.append(kHeader);
    AppendAscii(out, "\r\n\r\n");
    if (!root.values.empty()) AppendSection(out, std::u16string(kRootName), root);
    // Depth first, children in folded-name order.
    std::vector<std::pair<const Key*, std::u16string>> pending;
    auto pushChildren = [&pending](const Key& key, const std::u16string& path) {
        // Pushed in reverse because the last entry is popped first: with A holding X, and B beside
        // A, the sections come out as A, A\X, B.
        for (auto it = key.subkeys.rbegin(); it != key.subkeys.rend(); ++it)
            pending.emplace_back(it->second.get(), path + u'\\' + it->second->name);
    };
    pushChildren(root, std::u16string(kRootName));
    while (!pending.empty()) {
        // Moved out before pop_back destroys the entry and pushChildren grows the vector.
        auto [key, path] = std::move(pending.back());
        pending.pop_back();
        AppendSection(out, path, *key);
        pushChildren(*key, path);
    }
    std::vector<uint8_t> bytes{0xFF, 0xFE};
    auto body = Utf16Bytes(out, false);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

}  // namespace zem::ole::reg
