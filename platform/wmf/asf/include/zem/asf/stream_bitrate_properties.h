// Stream Bitrate Properties object: average bit rate of each stream.
#pragma once

#include <cstdint>
#include <vector>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/asf_result.h"

namespace zem::asf {

class StreamBitrateProperties {
public:
    struct Record {
        uint16_t flags = 0;  // stream number in the low 7 bits
        uint32_t averageBitrate = 0;  // bits per second
        uint8_t streamNumber() const { return static_cast<uint8_t>(flags & 0x7F); }
    };

    static Result<StreamBitrateProperties> parse(ByteReader body);
    void render(ByteWriter& out) const;

    std::vector<Record> records;
};

}  // namespace zem::asf
