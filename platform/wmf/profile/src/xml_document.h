// Loading the XML of profile texts and profiles files, with the checks that
// pugixml leaves to its caller: encoding, size, NULs, a single root element,
// unique attribute names.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "zem/profile/profile_result.h"

namespace zem::profile::detail {

// ASCII case-insensitive comparison of an element or attribute name.
bool nameIs(const char* name, std::string_view expected);

// A UTF-16 text as UTF-8, without a leading byte order mark.
Result<std::string> utf8FromUtf16Text(std::u16string_view text);

// Parses text into a document whose single root element is `rootName`.
Result<std::unique_ptr<pugi::xml_document>> loadXmlDocument(std::string_view utf8Text, size_t maxBytes,
                                                            std::string_view rootName);

// Refuses an element that names the same attribute twice (pugixml keeps both).
Status checkUniqueAttributes(const pugi::xml_node& element, const std::string& context);

// Serialises with two-space indentation and no declaration.
std::string saveNode(const pugi::xml_node& node);
std::string saveDocument(const pugi::xml_document& document);

}  // namespace zem::profile::detail
