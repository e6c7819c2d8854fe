/*
 * Hands UTF-8 conversion to the shared base library and lower-cases only A to Z, so a folded name
 * keeps its length and letters outside ASCII, such as É and é, stay distinct.
 */
#include "registry/utf.h"

#include "zem/base/utf.h"

namespace zem::ole::utf {

std::string ToUtf8(std::u16string_view text) { return zem::base::toUtf8(text); }

std::optional<std::u16string> FromUtf8(std::string_view bytes, size_t* badOffset) {
    return zem::base::fromUtf8Checked(bytes, badOffset);
}

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

std::u16string Fold(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = FoldAscii(c);
    return out;
}

bool EqualsFolded(std::u16string_view a, std::u16string_view b) {
    // Folding maps unit to unit, so names of unequal length cannot match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

}  // namespace zem::ole::utf
