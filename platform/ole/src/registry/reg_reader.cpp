// Reading the registry editor's export format: decoding the bytes to UTF-16,
// then one key section or value line at a time into the tree.
#include <algorithm>
#include <optional>
#include <string_view>

#include "registry/reg_format.h"
#include "registry/utf.h"

namespace zem::ole::reg {

namespace syntax {

// Writes the low byte first whatever the host's byte order: "A" gives 41 00, and 41 00 00 00 with
// the terminator.
std::vector<uint8_t> Utf16Bytes(std::u16string_view s, bool terminate) {
    std::vector<uint8_t> out;
    out.reserve(2 * s.size() + 2);
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    if (terminate) out.insert(out.end(), {0, 0});
    return out;
}

}  // namespace syntax

namespace {

using namespace syntax;

struct Decoded {
    std::u16string text;
    std::optional<ParseError> error;
};

size_t LineOfOffset(const uint8_t* data, size_t offset) {
    return 1 + static_cast<size_t>(std::count(data, data + offset, static_cast<uint8_t>('\n')));
}

// Chooses the encoding by the first bytes: FF FE is UTF-16LE, FE FF is refused, and the rest is
// taken as UTF-8 with EF BB BF skipped. Empty input matches no mark and gives empty text.
Decoded Decode(const uint8_t* data, size_t size) {
    Decoded out;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        size_t units = (size - 2) / 2;
        out.text.resize(units);
        for (size_t i = 0; i < units; ++i)
            out.text[i] = static_cast<char16_t>(data[2 + 2 * i] | (data[3 + 2 * i] << 8));
        // An odd byte is left over: 7 bytes are the mark, 2 units and 1 stray byte. The line is
        // found by counting newlines in the decoded units.
        if ((size - 2) % 2 != 0) {
            size_t line = 1 + static_cast<size_t>(std::count(out.text.begin(), out.text.end(), u'\n'));
            out.error = ParseError{line, "the file ends in the middle of a UTF-16 character"};
        }
        return out;
    }
    if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        out.error = ParseError{1, "big-endian UTF-16 is not read; save the file as UTF-16LE or UTF-8"};
        return out;
    }
    size_t skip = (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) ? 3 : 0;
    size_t bad = 0;
    auto text = utf::FromUtf8(std::string_view(reinterpret_cast<const char*>(data + skip), size - skip), &bad);
    if (!text) {
        // bad counts from after the mark, so skip is added to get an offset into the whole file.
        out.error = ParseError{LineOfOffset(data, skip + bad), "invalid UTF-8"};
        return out;
    }
    out.text = std::move(*text);
    return out;
}

// ---------------------------------------------------------------- line parsing

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

void SkipBlanks(std::u16string_view& s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
}

bool StartsWithFolded(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && utf::EqualsFolded(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads up to `maxDigits` hex digits; false when there are none.
bool ReadHex(std::u16string_view& s, size_t maxDigits, uint32_t& value) {
    // Takes the digits off the front of s: with maxDigits 2, "1F4" yields 0x1F and leaves "4".
    // Callers pass at most 8, so value cannot overflow.
    size_t n = 0;
    value = 0;
    while (n < s.size() && n < maxDigits && HexDigit(s[n]) >= 0) {
        value = (value << 4) | static_cast<uint32_t>(HexDigit(s[n]));
        ++n;
    }
    s.remove_prefix(n);
    return n > 0;
}

// Splits the text into lines, then Run walks them once, with current as the key that value lines
// go into. The methods return false or null after error_ is filled, and the caller passes that
// straight up. The lines are views, so the text must outlive the parser.
class Parser {
public:
    Parser(std::u16string_view text, ParseError& error) : error_(error) {
        size_t start = 0;
        // The bound is <= so that what follows the last newline is a line too, even when empty:
        // "a\n" gives "a" and "", and empty text gives one empty line.
        while (start <= text.size()) {
            size_t end = text.find(u'\n', start);
            if (end == text.npos) end = text.size();
            std::u16string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
            lines_.push_back(line);
            start = end + 1;
        }
    }

    std::unique_ptr<Key> Run() {
        auto root = std::make_unique<Key>();
        size_t first = 0;
        while (first < lines_.size() && Trim(lines_[first]).empty()) ++first;
        if (first == lines_.size()) return root;  // nothing but blank lines: an empty registry
        // Blank lines before the header are an error, reported at the first line with text. The
        // header must match in case too.
        if (first != 0 || Trim(lines_[0]) != kHeader)
            return Fail(first, "expected the first line to be \"Windows Registry Editor Version 5.00\"");
        // Null until the first key section and after a deleting one, so a value line there is
        // refused.
        Key* current = nullptr;
        // ValueLine may move index_ over continued hex lines, so the loop goes on after the last
        // line it used.
        for (index_ = 1; index_ < lines_.size(); ++index_) {
            std::u16string_view line = Trim(lines_[index_]);
            for (char16_t c : line)
                if (c == 0) return Fail(index_, "a NUL character in the text");
            if (line.empty() || line.front() == u';') continue;
            if (line.front() == u'[') {
                if (!Section(*root, line, current)) return nullptr;
            } else if (!current) {
                return Fail(index_, "a value outside any key section");
            } else if (!ValueLine(*current, line)) {
                return nullptr;
            }
        }
        return root;
    }

private:
    std::unique_ptr<Key> Fail(size_t index, std::string what) {
        error_.line = index + 1;
        error_.what = std::move(what);
        return nullptr;
    }
    // Returns false so that a bool method can fail in one statement. The line reported is index_,
    // which inside continued hex data is the continuation line.
    bool FailHere(std::string what) {
        Fail(index_, std::move(what));
        return false;
    }

    bool Section(Key& root, std::u16string_view line, Key*& current) {
        if (line.size() < 2 || line.back() != u']') return FailHere("a key line must end with ']'");
        std::u16string_view inner = line.substr(1, line.size() - 2);
        // A minus after the bracket deletes: "[-HKEY_CLASSES_ROOT\A\B]" gives the path A, B, looks
        // up A and removes B from it. A missing parent is not an error.
        bool remove = !inner.empty() && inner.front() == u'-';
        if (remove) inner.remove_prefix(1);
        // A character after the root name must be a backslash, so that a longer name such as
        // HKEY_CLASSES_ROOTX does not pass.
        if (!StartsWithFolded(inner, kRootName) ||
            (inner.size() > kRootName.size() && inner[kRootName.size()] != u'\\'))
            return FailHere("only keys under HKEY_CLASSES_ROOT are kept in this file");
        inner.remove_prefix(std::min(inner.size(), kRootName.size() + 1));
        Path path;
        if (!SplitKeyPath(inner, path)) return false;
        if (remove) {
            current = nullptr;
            if (path.empty()) {
                root.subkeys.clear();
                root.values.clear();
            } else if (Key* parent = Find(root, Path(path.begin(), path.end() - 1))) {
                parent->RemoveChild(path.back());
            }
            return true;
        }
        current = &root;
        for (const auto& part : path) current = current->ChildOrNew(part);
        return true;
    }

    bool SplitKeyPath(std::u16string_view text, Path& path) {
        if (text.empty()) return true;
        size_t start = 0;
        while (true) {
            size_t end = text.find(u'\\', start);
            std::u16string_view part = text.substr(start, end == text.npos ? text.npos : end - start);
            // Catches a doubled and a trailing backslash alike: "A\" yields A and then an empty
            // part.
            if (part.empty()) return FailHere("an empty key name between backslashes");
            if (part.size() > kMaxKeyNameLength) return FailHere("a key name longer than 255 characters");
            path.emplace_back(part);
            if (path.size() > kMaxKeyDepth) return FailHere("keys nested deeper than 512 levels");
            if (end == text.npos) return true;
            start = end + 1;
        }
    }

    // A quoted string with \\ and \" escapes; `s` starts at the opening quote.
    bool Quoted(std::u16string_view& s, std::u16string& out) {
        s.remove_prefix(1);
        out.clear();
        while (!s.empty()) {
            char16_t c = s.front();
            s.remove_prefix(1);
            if (c == u'"') return true;
            if (c == u'\\') {
                if (s.empty() || (s.front() != u'\\' && s.front() != u'"'))
                    return FailHere("a backslash in a quoted string must be followed by \\ or \"");
                c = s.front();
                s.remove_prefix(1);
            }
            out.push_back(c);
        }
        return FailHere("a quoted string is not closed on its line");
    }

    // Takes s by value, so the caller's view does not move. A comment after a value counts as
    // unexpected text.
    bool AtEnd(std::u16string_view s) {
        SkipBlanks(s);
        return s.empty() || FailHere("unexpected text after the value");
    }

    // Reads "01,02,\" and a next line "03" as the bytes 01 02 03. The tests for an empty rest come
    // before and after a byte, so no data at all and a trailing comma are both accepted.
    bool HexBytes(std::u16string_view s, std::vector<uint8_t>& out) {
        while (true) {
            SkipBlanks(s);
            if (s.empty()) return true;
            // The line is already trimmed, so a continuation is a lone backslash here; it must
            // follow a comma, as one right after a byte reaches the separator error.
            if (s == u"\\") {
                if (index_ + 1 >= lines_.size()) return FailHere("a continued line at the end of the file");
                s = Trim(lines_[++index_]);
                continue;
            }
            uint32_t byte = 0;
            if (!ReadHex(s, 2, byte)) return FailHere("expected a hex byte");
            out.push_back(static_cast<uint8_t>(byte));
            SkipBlanks(s);
            if (s.empty()) return true;
            if (s.front() == u',') {
                s.remove_prefix(1);
                continue;
            }
            return FailHere("hex bytes must be separated by commas");
        }
    }

    // The caller guarantees a non-empty trimmed line. @ leaves name empty, which is the default
    // value. The form of the data after = decides what is done: quoted text, a minus for removal,
    // dword: or hex.
    bool ValueLine(Key& key, std::u16string_view s) {
        std::u16string name;
        if (s.front() == u'@') {
            s.remove_prefix(1);
        } else if (s.front() == u'"') {
            if (!Quoted(s, name)) return false;
            if (!IsValidValueName(name)) return FailHere("a value name longer than 16383 characters");
        } else {
            return FailHere("expected a key in brackets, @ or a quoted value name");
        }
        SkipBlanks(s);
        if (s.empty() || s.front() != u'=') return FailHere("expected '=' after the value name");
        s.remove_prefix(1);
        SkipBlanks(s);
        if (s.empty()) return FailHere("a value without data");
        if (s.front() == u'"') {
            std::u16string text;
            if (!Quoted(s, text) || !AtEnd(s)) return false;
            // The terminator is stored as part of the data: "Hi" becomes 48 00 69 00 00 00.
            key.SetValue(name, kRegSz, Utf16Bytes(text, true));
            return true;
        }
        if (s.front() == u'-') {
            s.remove_prefix(1);
            if (!AtEnd(s)) return false;
            key.RemoveValue(name);
            return true;
        }
        if (StartsWithFolded(s, u"dword:")) {
            s.remove_prefix(6);
            uint32_t number = 0;
            if (!ReadHex(s, 8, number)) return FailHere("expected up to 8 hex digits after dword:");
            if (!AtEnd(s)) return false;
            // Stored low byte first: dword:00000102 becomes 02 01 00 00. A ninth digit stays
            // unread and is refused by AtEnd.
            key.SetValue(name, kRegDword,
                         {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                          static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)});
            return true;
        }
        if (StartsWithFolded(s, u"hex")) {
            s.remove_prefix(3);
            // Plain hex: is binary; hex(2): stores type 2. The type is not checked against the
            // data's length.
            uint32_t type = kRegBinary;
            if (!s.empty() && s.front() == u'(') {
                s.remove_prefix(1);
                if (!ReadHex(s, 8, type) || s.empty() || s.front() != u')')
                    return FailHere("expected hex(type) with the type in hex");
                s.remove_prefix(1);
            }
            if (s.empty() || s.front() != u':') return FailHere("expected ':' after hex");
            s.remove_prefix(1);
            std::vector<uint8_t> bytes;
            if (!HexBytes(s, bytes)) return false;
            key.SetValue(name, type, std::move(bytes));
            return true;
        }
        return FailHere("unrecognised value data (expected \"text\", dword:, hex: or -)");
    }

    std::vector<std::u16string_view> lines_;
    size_t index_ = 0;
    ParseError& error_;
};

}  // namespace

// The size is checked before decoding makes a copy. decoded stays alive while the parser runs
// because the parser's lines point into it. An error part-way drops the tree built so far, so
// callers get a whole tree or null.
std::unique_ptr<Key> ParseRegFile(const uint8_t* data, size_t size, ParseError& error) {
    if (size > kMaxFileSize) {
        error = ParseError{1, "the file is larger than 64 MiB"};
        return nullptr;
    }
    Decoded decoded = Decode(data, size);
    if (decoded.error) {
        error = *decoded.error;
        return nullptr;
    }
    return Parser(decoded.text, error).Run();
}

}  // namespace zem::ole::reg
