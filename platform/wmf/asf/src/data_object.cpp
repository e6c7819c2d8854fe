/*
 * Reads and writes the fixed-size header that stands before the data packets. The object's GUID is
 * checked on reading and written as a constant, so the struct does not hold it.
 */
#include "zem/asf/data_object.h"

#include "zem/asf/byte_reader.h"
#include "zem/asf/guids.h"

namespace zem::asf {

Result<DataObjectHeader> DataObjectHeader::parse(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    Guid id = in.guid();
    DataObjectHeader h;
    h.objectSize = in.u64();
    h.fileId = in.guid();
    h.totalDataPackets = in.u64();
    h.reserved = in.u16();
    // Tested before the GUID, so that short input is reported as cut short.
    if (!in.ok()) return makeError("Data object header is cut short");
    if (id != guids::kData) return makeError("no Data object after the header");
    return h;
}

void DataObjectHeader::render(ByteWriter& out) const {
    out.guid(guids::kData);
    out.u64(objectSize);
    out.guid(fileId);
    out.u64(totalDataPackets);
    out.u16(reserved);
}

}  // namespace zem::asf
