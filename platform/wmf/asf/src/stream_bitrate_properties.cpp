/*
 * Converts an ASF Stream Bitrate Properties object between bytes and a list of records, each
 * pairing a flags word with an average bitrate.
 */
#include "zem/asf/stream_bitrate_properties.h"

#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"

namespace zem::asf {

Result<StreamBitrateProperties> StreamBitrateProperties::parse(ByteReader body) {
    StreamBitrateProperties p;
    uint16_t count = body.u16();
    // Each record takes 2 + 4 bytes, so a count of 3 needs 18. Together with the trailing-bytes
    // check below, the body must match its count exactly.
    if (!body.has(uint64_t{count} * 6)) return makeError("Stream Bitrate Properties object is shorter than its records");
    for (uint16_t i = 0; i < count; ++i) {
        Record record;
        record.flags = body.u16();
        record.averageBitrate = body.u32();
        p.records.push_back(record);
    }
    if (!body.ok()) return makeError("Stream Bitrate Properties object is cut short");
    if (!body.atEnd()) return makeError("Stream Bitrate Properties object has trailing bytes");
    return p;
}

void StreamBitrateProperties::render(ByteWriter& out) const {
    size_t start = beginObject(out, guids::kStreamBitrateProperties);
    out.u16Count(records.size(), "bitrate record count");
    for (const auto& record : records) {
        out.u16(record.flags);
        out.u32(record.averageBitrate);
    }
    endObject(out, start);
}

}  // namespace zem::asf
