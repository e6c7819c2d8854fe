// One read-only list of every attribute a header holds, whichever object it
// lives in.
//
// Sources and what they contribute:
//   ContentDescription          Title, Author, Copyright, Description, Rating as
//                               strings, stream 0, language 0 (absent fields too,
//                               with empty values, as stored)
//   ExtendedContentDescription  each descriptor, stream 0, language 0
//   Metadata                    each record with its stream number, language 0
//   MetadataLibrary             each record with its stream number and language index
// Values are the stored bytes: a Bool is 4 bytes when it comes from the
// Extended Content Description and 2 bytes from the other two, strings keep
// their terminator. To change an attribute, edit the object it names
// (`source`, `indexInSource`) and render the header again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zem/asf/attribute_type.h"
#include "zem/asf/guid.h"

namespace zem::asf {

class Header;

enum class AttributeSource { ContentDescription, ExtendedContentDescription, Metadata, MetadataLibrary };

struct Attribute {
    std::u16string name;
    AttributeType type = AttributeType::String;
    std::vector<uint8_t> value;
    uint16_t streamNumber = 0;
    uint16_t languageIndex = 0;
    AttributeSource source = AttributeSource::ExtendedContentDescription;
    size_t indexInSource = 0;  // field, descriptor or record index within its object

    // The text of a String value, without terminator.
    std::optional<std::u16string> asString() const;
    // Bool, Word, DWord and QWord values as a number (Bool: 0 or 1); a value of
    // the wrong size gives nothing.
    std::optional<uint64_t> asNumber() const;
    std::optional<bool> asBool() const;
    std::optional<Guid> asGuid() const;
};

// In object order, then stored order within each object.
std::vector<Attribute> collectAttributes(const Header& header);

// The attributes named `name` (compared exactly) for the given stream.
std::vector<Attribute> findAttributes(const std::vector<Attribute>& attributes, std::u16string_view name,
                                      uint16_t streamNumber = 0);

}  // namespace zem::asf
