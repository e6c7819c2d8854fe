// File Properties object: global values of the file.
#pragma once

#include <cstdint>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/guid.h"
#include "zem/asf/asf_result.h"

namespace zem::asf {

class FileProperties {
public:
    static constexpr uint32_t kBroadcastFlag = 0x1;
    static constexpr uint32_t kSeekableFlag = 0x2;

    static Result<FileProperties> parse(ByteReader body);
    void render(ByteWriter& out) const;

    bool isBroadcast() const { return flags & kBroadcastFlag; }
    bool isSeekable() const { return flags & kSeekableFlag; }
    // Play duration without the preroll, in 100-ns units (0 if preroll exceeds it).
    uint64_t durationWithoutPreroll() const;

    Guid fileId;
    uint64_t fileSize = 0;           // bytes; invalid while broadcasting
    uint64_t creationTime = 0;       // 100-ns units since 1601-01-01
    uint64_t dataPacketsCount = 0;   // invalid while broadcasting
    uint64_t playDuration = 0;       // 100-ns units, preroll included
    uint64_t sendDuration = 0;       // 100-ns units
    uint64_t prerollMs = 0;          // ms to buffer before playing; presentation times include it
    uint32_t flags = 0;
    uint32_t minPacketSize = 0;      // equal to maxPacketSize for files
    uint32_t maxPacketSize = 0;
    uint32_t maxBitrate = 0;         // bits per second
};

}  // namespace zem::asf
