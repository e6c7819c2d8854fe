// Cuts media objects into fixed-size data packets, as a writer emits them.
//
// Objects go in one at a time, in send order; each finished packet goes to the
// sink at once, so memory stays at one packet whatever the length of the
// stream. Each packet is built in place, payloads after room left for its
// header, and the sink may take the finished packet's bytes rather than copy
// them. Packets carry error-correction data, padding length, send time and
// duration; each payload carries replicated data with the object's size and
// presentation time, and objects larger than the room left are split across
// packets. With multiple payloads on, one packet holds pieces of several
// objects (up to 63).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "zem/asf/byte_writer.h"
#include "zem/asf/asf_result.h"

namespace zem::asf {

struct PacketizerOptions {
    uint32_t packetSize = 3200;  // bytes, the File Properties min/max packet size
    uint32_t prerollMs = 0;      // send times are presentation times less this
    bool multiplePayloads = true;
};

struct PacketInfo {
    uint64_t packetNumber = 0;
    uint32_t sendTimeMs = 0;
    uint16_t durationMs = 0;
    uint32_t payloadCount = 0;
    uint32_t paddingLength = 0;
};

struct MediaObjectInput {
    uint8_t streamNumber = 1;         // 1 to 127
    uint32_t presentationTimeMs = 0;  // preroll included, as stored
    uint32_t durationMs = 0;          // used for the packet duration field only
    bool keyframe = true;
    std::span<const uint8_t> bytes;
};

// Where an object went: what a Simple Index needs.
struct ObjectPlacement {
    uint64_t firstPacket = 0;
    uint32_t packetCount = 0;
    uint8_t objectNumber = 0;
};

class Packetizer {
public:
    // The sink may take the packet's bytes (move them out); what it leaves is reused for the next packet.
    using PacketSink = std::function<void(std::vector<uint8_t>& packet, const PacketInfo& info)>;

    // Fails if the packet size cannot hold one payload byte, or is beyond what the packet fields can express.
    static Result<Packetizer> create(PacketizerOptions options, PacketSink sink);

    // Places an object; the packets it fills are handed to the sink before this returns.
    Result<ObjectPlacement> add(const MediaObjectInput& object);
    // Hands over the partly filled packet, if any.
    void flush();

    uint64_t packetsWritten() const { return packetsWritten_; }
    // Highest presentation time + duration seen (ms, preroll included); for the file's play duration.
    uint64_t endTimeMs() const { return endTimeMs_; }
    // Highest send time + duration written so far (ms).
    uint64_t sendEndTimeMs() const { return sendEndTimeMs_; }

private:
    Packetizer(PacketizerOptions options, PacketSink sink);
    size_t headerSize() const;
    size_t payloadHeaderSize() const;
    size_t room() const;
    // Begins the next packet: room for its header, filled in by emit().
    void startPacket();
    void emit();

    PacketizerOptions options_;
    PacketSink sink_;
    ByteWriter packet_;  // the packet being filled: its header's room, then the payloads
    uint32_t payloadCount_ = 0;
    uint32_t firstTimeMs_ = 0;
    uint32_t lastEndMs_ = 0;
    uint64_t packetsWritten_ = 0;
    uint64_t endTimeMs_ = 0;
    uint64_t sendEndTimeMs_ = 0;
    std::array<uint8_t, 128> nextObjectNumber_{};
};

}  // namespace zem::asf
