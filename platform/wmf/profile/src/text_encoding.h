// Strict conversions between the UTF-8 we parse and render and the UTF-16 in
// which profile texts travel as BSTRs.
#pragma once

#include <string>
#include <string_view>

#include "zem/profile/profile_result.h"

namespace zem::profile::detail {

// Refuses overlong forms, surrogates, code points above U+10FFFF and truncation.
Status validateUtf8(std::string_view text);

// Refuses unpaired surrogates.
Result<std::string> utf16ToUtf8(std::u16string_view text);

// The input must be valid UTF-8 (as validateUtf8 accepts).
std::u16string utf8ToUtf16(std::string_view text);

}  // namespace zem::profile::detail
