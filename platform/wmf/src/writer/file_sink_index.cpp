#include "writer/file_sink_index.h"

#include <algorithm>
#include <limits>

#include "zem/asf/data_packet.h"

namespace zem::wmf {

void PacketIndexer::addPacket(uint64_t packetNumber, std::span<const uint8_t> packet) {
    auto parsed = zem::asf::parseDataPacket(packet);
    if (!parsed) return;
    for (const auto& fragment : parsed->fragments) {
        if (fragment.streamNumber != streamNumber_) continue;
        if (fragment.offset == 0) {
            // Index times are presentation times as the payloads carry them, preroll included, as
            // Windows and libavformat write and read them (ffmpeg takes the preroll off an entry's time).
            open_ = OpenObject{fragment.mediaObjectNumber, fragment.mediaObjectSize, 0, packetNumber,
                               uint64_t{fragment.presentationTimeMs} * 10000};
        }
        if (!open_ || open_->objectNumber != fragment.mediaObjectNumber) continue;
        open_->received += static_cast<uint32_t>(fragment.data.size());
        if (open_->received < open_->size) continue;
        // Entries must follow presentation order; an object stamped earlier than
        // the one before it is still found through that one.
        const uint64_t time = std::max(open_->time, lastTime_);
        const uint64_t span = packetNumber - open_->firstPacket + 1;
        if (open_->firstPacket <= std::numeric_limits<uint32_t>::max())
            builder_.addKeyObject(time, static_cast<uint32_t>(open_->firstPacket),
                                  static_cast<uint16_t>(std::min<uint64_t>(span, 0xFFFF)));
        lastTime_ = time;
        open_.reset();
    }
}

zem::asf::SimpleIndex PacketIndexer::finish(const zem::asf::Guid& fileId, uint64_t durationWithoutPreroll) {
    return builder_.finish(fileId, durationWithoutPreroll + prerollMs_ * 10000);
}

}  // namespace zem::wmf
