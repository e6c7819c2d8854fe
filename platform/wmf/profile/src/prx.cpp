/*
 * Offers parsing and rendering of a single profile in UTF-8 and UTF-16. There is one real parser,
 * the UTF-8 one, which loads the XML, reads the element and validates the result in that order;
 * UTF-16 text is converted and passed to it. Rendering builds an XML document and saves its root
 * element, and the UTF-16 form is converted from that text.
 */
#include "zem/profile/prx.h"

#include <new>

#include "prx_reader.h"
#include "prx_writer.h"
#include "text_encoding.h"
#include "xml_document.h"

namespace zem::profile {

Result<Profile> parseProfile(std::string_view utf8Text) {
    try {
        auto document = detail::loadXmlDocument(utf8Text, kMaxProfileTextBytes, "profile");
        if (!document) return document.error();
        // The element is a handle into document, which therefore has to stay alive until the
        // profile has been read.
        auto profile = detail::readProfileElement((*document)->document_element());
        if (!profile) return profile.error();
        if (auto valid = validateProfile(*profile); !valid) return valid.error();
        return profile;
    } catch (const std::bad_alloc&) {
        return makeError("out of memory while reading the profile");
    }
}

Result<Profile> parseProfile(std::u16string_view utf16Text) {
    // Each UTF-16 unit becomes at most three UTF-8 bytes; refuse before converting.
    if (utf16Text.size() > kMaxProfileTextBytes)
        return makeError("the text is " + std::to_string(utf16Text.size()) + " characters long; at most " +
                         std::to_string(kMaxProfileTextBytes) + " bytes are accepted");
    try {
        auto utf8 = detail::utf8FromUtf16Text(utf16Text);
        if (!utf8) return utf8.error();
        // The converted text can have more bytes than the input had units, so it meets the byte
        // limit again in this call.
        return parseProfile(std::string_view(*utf8));
    } catch (const std::bad_alloc&) {
        return makeError("out of memory while reading the profile");
    }
}

std::string renderProfile(const Profile& profile) {
    pugi::xml_document document;
    detail::appendProfileElement(document, profile);
    // Saves the root element instead of the document, which keeps an XML declaration out of the
    // text.
    return detail::saveNode(document.document_element());
}

std::u16string renderProfileUtf16(const Profile& profile) { return detail::utf8ToUtf16(renderProfile(profile)); }

}  // namespace zem::profile
