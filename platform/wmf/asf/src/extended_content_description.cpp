/*
 * Reads and writes the list of named, typed attributes in an Extended Content Description object.
 * Values stay raw bytes beside their type number, so nothing here interprets them. Names are held
 * without their terminator, which parsing strips and rendering puts back.
 */
#include "zem/asf/extended_content_description.h"

#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"
#include "zem/asf/utf16.h"

namespace zem::asf {

std::string_view attributeTypeName(AttributeType type) {
    switch (type) {
        case AttributeType::String: return "string";
        case AttributeType::Binary: return "binary";
        case AttributeType::Bool: return "bool";
        case AttributeType::DWord: return "dword";
        case AttributeType::QWord: return "qword";
        case AttributeType::Word: return "word";
        case AttributeType::Guid: return "guid";
    }
    return "unknown";
}

// Both lengths are stored as 16-bit byte counts, and the name's includes a two-byte terminator. A
// name of 32766 units takes 65534 bytes and fits; one more unit needs 65536 and does not.
bool ExtendedContentDescription::fits(const Descriptor& descriptor) {
    return (descriptor.name.size() + 1) * 2 <= 0xFFFF && descriptor.value.size() <= 0xFFFF;
}

Result<ExtendedContentDescription> ExtendedContentDescription::parse(ByteReader body) {
    ExtendedContentDescription d;
    uint16_t count = body.u16();
    for (uint16_t i = 0; i < count && body.ok(); ++i) {
        Descriptor descriptor;
        uint16_t nameSize = body.u16();
        descriptor.name = body.utf16(nameSize);
        descriptor.name.resize(withoutTerminator(descriptor.name).size());
        // A number outside the named types is kept as it is, shown as "unknown" by
        // attributeTypeName and written back by render.
        descriptor.type = static_cast<AttributeType>(body.u16());
        uint16_t valueSize = body.u16();
        descriptor.value = body.bytes(valueSize);
        if (body.ok()) d.descriptors.push_back(std::move(descriptor));
    }
    // Tested before the trailing bytes, so a body that ran out is reported as short.
    if (!body.ok()) return makeError("Extended Content Description object is shorter than its descriptors");
    if (!body.atEnd()) return makeError("Extended Content Description object has trailing bytes");
    return d;
}

void ExtendedContentDescription::render(ByteWriter& out) const {
    size_t start = beginObject(out, guids::kExtendedContentDescription);
    out.u16Count(descriptors.size(), "Extended Content Description descriptor count");
    for (const auto& descriptor : descriptors) {
        // Encoded first because the length written ahead of the name is that of the encoded bytes,
        // not of the string.
        auto name = encodeTerminated(descriptor.name);
        out.u16Count(name.size(), "attribute name length");
        out.bytes(name);
        out.u16(static_cast<uint16_t>(descriptor.type));
        out.u16Count(descriptor.value.size(), "Extended Content Description value length");
        out.bytes(descriptor.value);
    }
    endObject(out, start);
}

}  // namespace zem::asf
