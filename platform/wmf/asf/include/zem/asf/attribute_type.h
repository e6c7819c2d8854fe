// Value types of header attributes, with their stored codes.
#pragma once

#include <cstdint>
#include <string_view>

namespace zem::asf {

// Codes as stored in Extended Content Description, Metadata and Metadata
// Library. A Bool value is 4 bytes in Extended Content Description but 2 bytes
// in Metadata and Metadata Library; Guid exists only in the latter two.
enum class AttributeType : uint16_t {
    String = 0,  // UTF-16LE, normally NUL-terminated
    Binary = 1,
    Bool = 2,
    DWord = 3,
    QWord = 4,
    Word = 5,
    Guid = 6,
};

std::string_view attributeTypeName(AttributeType type);

}  // namespace zem::asf
