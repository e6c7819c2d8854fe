#include "reader/packet_locator.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zem::wmf {

namespace {

uint64_t searchBySendTime(zem::asf::FileReader& reader, uint64_t timeMsWithPreroll) {
    std::vector<uint8_t> buffer;
    // Last packet whose send time is at most the target; an unreadable packet
    // counts as later, which can only move the answer earlier.
    uint64_t low = 0, high = reader.packetCount();
    while (high - low > 1) {
        const uint64_t middle = low + (high - low) / 2;
        auto packet = reader.readPacket(middle, buffer);
        if (packet && packet->sendTimeMs <= timeMsWithPreroll)
            low = middle;
        else
            high = middle;
    }
    return low;
}

}  // namespace

uint64_t LocatePacket(zem::asf::FileReader& reader, uint64_t time100ns) {
    if (reader.packetCount() == 0) return 0;
    const uint64_t last = reader.packetCount() - 1;
    // Send times are 32-bit milliseconds: anything larger is past every packet.
    const uint64_t prerollMs = std::min<uint64_t>(reader.header().fileProperties().prerollMs, UINT32_MAX);
    const uint64_t targetMs = std::min<uint64_t>(time100ns / 10000, UINT32_MAX) + prerollMs;
    // Index times include the preroll. An entry whose packet is sent after the target (an index
    // made without the preroll, or one that does not fit the packets) is not trusted.
    std::vector<uint8_t> buffer;
    for (const auto& index : reader.simpleIndexes()) {
        if (auto entry = index.entryFor(time100ns + prerollMs * 10000)) {
            const uint64_t packet = std::min<uint64_t>(entry->packetNumber, last);
            auto read = reader.readPacket(packet, buffer);
            if (read && read->sendTimeMs <= targetMs) return packet;
            break;
        }
    }
    return searchBySendTime(reader, targetMs);
}

}  // namespace zem::wmf
