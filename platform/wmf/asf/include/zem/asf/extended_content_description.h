// Extended Content Description object: named file-level attributes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zem/asf/attribute_type.h"
#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/asf_result.h"

namespace zem::asf {

class ExtendedContentDescription {
public:
    struct Descriptor {
        std::u16string name;         // without terminator; rendered with one
        AttributeType type = AttributeType::String;
        std::vector<uint8_t> value;  // as stored; Bool is 4 bytes here
    };

    // Names and values are stored with 16-bit sizes: a descriptor that does not
    // fit belongs in the Metadata Library instead. render() expects every
    // descriptor to fit.
    static bool fits(const Descriptor& descriptor);

    static Result<ExtendedContentDescription> parse(ByteReader body);
    void render(ByteWriter& out) const;

    std::vector<Descriptor> descriptors;
};

}  // namespace zem::asf
