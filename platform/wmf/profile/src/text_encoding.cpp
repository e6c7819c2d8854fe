/*
 * Wraps the base UTF conversions so that bad input becomes an error message with the reported
 * position, counted in bytes for UTF-8 and in 16-bit units for UTF-16.
 */
#include "text_encoding.h"

#include "zem/base/utf.h"

namespace zem::profile::detail {

Status validateUtf8(std::string_view text) {
    size_t at = 0;
    // The converted text is dropped; only the verdict and the position are used.
    if (!base::fromUtf8Checked(text, &at))
        return makeError("the text is not valid UTF-8 (at byte " + std::to_string(at) + ")");
    return Done{};
}

Result<std::string> utf16ToUtf8(std::u16string_view text) {
    size_t at = 0;
    auto converted = base::toUtf8Checked(text, &at);
    if (!converted)
        return makeError("the text is not valid UTF-16 (unpaired surrogate at unit " + std::to_string(at) + ")");
    return std::move(*converted);
}

std::u16string utf8ToUtf16(std::string_view text) { return base::fromUtf8(text); }

}  // namespace zem::profile::detail
