/*
 * Converts text between UTF-8 and UTF-16 through Bstr, and formats GUIDs.
 */
#include "host/text.h"

#include "atl/bstr.h"

namespace zemwma {

std::string Utf8(OleStringView text) { return zem::atl::Bstr::ToUtf8(text); }

OleString Utf16(std::string_view text) {
    zem::atl::Bstr wide(text);
    return OleString(wide.view());
}

std::string GuidText(REFGUID guid) {
    OLECHAR text[40] = {};
    const int length = StringFromGUID2(guid, text, 40);
    // The length counts the terminating null: 39 for a GUID's 38 characters.
    return length > 0 ? Utf8(OleStringView(text, static_cast<size_t>(length - 1))) : std::string();
}

}  // namespace zemwma
