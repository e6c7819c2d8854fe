// Text helpers for the UTF-16LE strings of ASF files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zem/base/utf.h"

namespace zem::asf {

// The text without its trailing NUL characters.
std::u16string_view withoutTerminator(std::u16string_view text);

// UTF-16LE bytes of text followed by one NUL character, as string values are stored.
std::vector<uint8_t> encodeTerminated(std::u16string_view text);

// Decodes UTF-16LE bytes (a trailing odd byte is ignored) and drops trailing NULs.
std::u16string decodeText(std::span<const uint8_t> bytes);

// Conversions for diagnostics and tests; ill-formed input becomes U+FFFD.
using base::fromUtf8;
using base::toUtf8;

}  // namespace zem::asf
