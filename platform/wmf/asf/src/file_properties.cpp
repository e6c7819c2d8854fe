/*
 * Reads and writes the File Properties object, a fixed run of fields whose order must match in
 * parse and render. Values are taken as found; FileReader tests the packet sizes before it uses
 * them.
 */
#include "zem/asf/file_properties.h"

#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"

namespace zem::asf {

Result<FileProperties> FileProperties::parse(ByteReader body) {
    FileProperties p;
    p.fileId = body.guid();
    p.fileSize = body.u64();
    p.creationTime = body.u64();
    p.dataPacketsCount = body.u64();
    p.playDuration = body.u64();
    p.sendDuration = body.u64();
    p.prerollMs = body.u64();
    p.flags = body.u32();
    p.minPacketSize = body.u32();
    p.maxPacketSize = body.u32();
    p.maxBitrate = body.u32();
    if (!body.ok()) return makeError("File Properties object is cut short");
    if (!body.atEnd()) return makeError("File Properties object has trailing bytes");
    return p;
}

void FileProperties::render(ByteWriter& out) const {
    size_t start = beginObject(out, guids::kFileProperties);
    out.guid(fileId);
    out.u64(fileSize);
    out.u64(creationTime);
    out.u64(dataPacketsCount);
    out.u64(playDuration);
    out.u64(sendDuration);
    out.u64(prerollMs);
    out.u32(flags);
    out.u32(minPacketSize);
    out.u32(maxPacketSize);
    out.u32(maxBitrate);
    endObject(out, start);
}

uint64_t FileProperties::durationWithoutPreroll() const {
    // Play duration is in 100-nanosecond units and preroll in milliseconds, hence 10000. A preroll
    // of 3000 gives 30000000, which leaves 20000000, or 2 seconds, of a duration of 50000000. A
    // preroll that reaches the duration gives 0 instead of wrapping.
    uint64_t preroll = prerollMs * 10000;
    return playDuration > preroll ? playDuration - preroll : 0;
}

}  // namespace zem::asf
