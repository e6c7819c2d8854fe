// UTF-8 <-> UTF-16. Well-formed UTF-8 excludes overlong forms, surrogates, code
// points past U+10FFFF, truncated sequences and stray continuation bytes;
// well-formed UTF-16 has no unpaired surrogate.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zem::base {

// The code point at `at`, moving `at` past it; an ill-formed sequence gives nothing
// and moves one byte (one unit for UTF-16), so that a caller can replace or refuse it.
std::optional<char32_t> nextUtf8(std::string_view text, size_t& at);
std::optional<char32_t> nextUtf16(std::u16string_view text, size_t& at);

void appendUtf8(std::string& out, char32_t cp);
void appendUtf16(std::u16string& out, char32_t cp);

// Replacing conversions: every ill-formed byte (UTF-8) or unpaired surrogate
// (UTF-16) becomes U+FFFD.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

// Checked conversions: nothing on ill-formed input, with the offset of the first
// offending byte (UTF-8) or unit (UTF-16) in *badOffset.
std::optional<std::string> toUtf8Checked(std::u16string_view text, size_t* badOffset = nullptr);
std::optional<std::u16string> fromUtf8Checked(std::string_view text, size_t* badOffset = nullptr);

}  // namespace zem::base
