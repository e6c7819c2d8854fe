// UTF-8 <-> UTF-16 for the registry file and for module paths, on the shared
// conversions rather than the exported ones, and the registry's case folding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zem::ole::utf {

// Unpaired surrogates are written as U+FFFD.
std::string ToUtf8(std::u16string_view text);

// Strict decoding: overlong forms, surrogates and code points past U+10FFFF are
// refused. On failure returns nullopt and sets *badOffset to the offending byte.
std::optional<std::u16string> FromUtf8(std::string_view bytes, size_t* badOffset = nullptr);

// ASCII-only case folding, as registry key and value names compare.
char16_t FoldAscii(char16_t c);
std::u16string Fold(std::u16string_view text);
bool EqualsFolded(std::u16string_view a, std::u16string_view b);

}  // namespace zem::ole::utf
