// Metadata and Metadata Library objects (inside the Header Extension):
// attributes with a stream number and, in the library, a language index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zem/asf/attribute_type.h"
#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/guid.h"
#include "zem/asf/asf_result.h"

namespace zem::asf {

struct MetadataRecord {
    // Index into the Language List; the Metadata object stores 0 here.
    uint16_t languageIndex = 0;
    uint16_t streamNumber = 0;   // 0 = the whole file
    std::u16string name;         // without terminator; rendered with one
    AttributeType type = AttributeType::String;
    std::vector<uint8_t> value;  // as stored; Bool is 2 bytes here
};

// The two objects share one layout; the library also allows large values,
// GUID values and language indices.
class MetadataObjectBase {
public:
    std::vector<MetadataRecord> records;

protected:
    Status parseRecords(ByteReader body, const char* objectName);
    void renderRecords(ByteWriter& out, const Guid& id) const;
};

class Metadata : public MetadataObjectBase {
public:
    static Result<Metadata> parse(ByteReader body);
    void render(ByteWriter& out) const;
};

class MetadataLibrary : public MetadataObjectBase {
public:
    static Result<MetadataLibrary> parse(ByteReader body);
    void render(ByteWriter& out) const;
};

}  // namespace zem::asf
