// Builds the Simple Index of a file from the data packets as they are written:
// every media object of the indexed stream is a key object (audio has no others),
// entered with the packet it starts in and the number of packets it spans.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "zem/asf/simple_index.h"

namespace zem::wmf {

class PacketIndexer {
public:
    PacketIndexer(uint8_t streamNumber, uint64_t prerollMs) : streamNumber_(streamNumber), prerollMs_(prerollMs) {}

    // A packet as stored, numbered from 0; packets this indexer cannot parse add nothing.
    void addPacket(uint64_t packetNumber, std::span<const uint8_t> packet);
    zem::asf::SimpleIndex finish(const zem::asf::Guid& fileId, uint64_t durationWithoutPreroll);

private:
    struct OpenObject {
        uint32_t objectNumber = 0;
        uint32_t size = 0;
        uint32_t received = 0;
        uint64_t firstPacket = 0;
        uint64_t time = 0;  // 100-ns units, preroll included
    };

    uint8_t streamNumber_;
    uint64_t prerollMs_;
    std::optional<OpenObject> open_;
    uint64_t lastTime_ = 0;
    zem::asf::SimpleIndexBuilder builder_{10'000'000};
};

}  // namespace zem::wmf
