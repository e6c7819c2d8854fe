#include "zem/asf/metadata.h"

#include <string>

#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"
#include "zem/asf/utf16.h"

namespace zem::asf {

// Appends to records, so it is meant for a fresh object. On failure, the records read so far
// remain, and the two parse functions discard them with the object.
Status MetadataObjectBase::parseRecords(ByteReader body, const char* objectName) {
    uint16_t count = body.u16();
    for (uint16_t i = 0; i < count && body.ok(); ++i) {
        MetadataRecord record;
        record.languageIndex = body.u16();
        record.streamNumber = body.u16();
        // Both lengths come before the data they describe, with the type in between, so these
        // reads must keep this order.
        uint16_t nameSize = body.u16();
        record.type = static_cast<AttributeType>(body.u16());
        uint32_t valueSize = body.u32();
        record.name = body.utf16(nameSize);
        record.name.resize(withoutTerminator(record.name).size());
        record.value = body.bytes(valueSize);
        // Once the reader has failed, the record may hold made-up fields, so it is not stored and
        // the loop ends.
        if (body.ok()) records.push_back(std::move(record));
    }
    if (!body.ok()) return makeError(std::string(objectName) + " object is shorter than its records");
    if (!body.atEnd()) return makeError(std::string(objectName) + " object has trailing bytes");
    return Done{};
}

void MetadataObjectBase::renderRecords(ByteWriter& out, const Guid& id) const {
    size_t start = beginObject(out, id);
    out.u16Count(records.size(), "metadata record count");
    for (const auto& record : records) {
        auto name = encodeTerminated(record.name);
        out.u16(record.languageIndex);
        out.u16(record.streamNumber);
        out.u16Count(name.size(), "metadata name length");
        out.u16(static_cast<uint16_t>(record.type));
        out.u32Count(record.value.size(), "metadata value length");
        out.bytes(name);
        out.bytes(record.value);
    }
    endObject(out, start);
}

Result<Metadata> Metadata::parse(ByteReader body) {
    Metadata m;
    if (auto status = m.parseRecords(body, "Metadata"); !status) return status.error();
    return m;
}

void Metadata::render(ByteWriter& out) const { renderRecords(out, guids::kMetadata); }

Result<MetadataLibrary> MetadataLibrary::parse(ByteReader body) {
    MetadataLibrary m;
    if (auto status = m.parseRecords(body, "Metadata Library"); !status) return status.error();
    return m;
}

void MetadataLibrary::render(ByteWriter& out) const { renderRecords(out, guids::kMetadataLibrary); }

}  // namespace zem::asf
