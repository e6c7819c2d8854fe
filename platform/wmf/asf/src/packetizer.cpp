#include "zem/asf/packetizer.h"

#include <algorithm>
#include <string>

namespace zem::asf {
namespace {

// Two bytes of error-correction data (unused, zero) as writers have always sent.
constexpr uint8_t kErrorCorrectionFlags = 0x82;
// Padding length as a 16-bit field; no packet length or sequence field.
constexpr uint8_t kLengthTypes = 0x10;
constexpr uint8_t kMultiplePayloadsFlag = 0x01;
// Replicated-data length: byte; offset: dword; object number: byte; stream number: byte.
constexpr uint8_t kPropertyFlags = 0x5D;
// Payload lengths as 16-bit fields.
constexpr uint8_t kPayloadLengthTypeWord = 0x80;
// The payload count shares a byte with the length type 0x80, leaving six bits: 0x80 | 63 is 0xBF.
constexpr uint32_t kMaxPayloadsPerPacket = 63;
// Two 32-bit values: the size of the media object and its presentation time.
constexpr uint8_t kReplicatedLength = 8;
// Keeps the padding length and payload lengths within their 16-bit fields.
constexpr uint32_t kMaxPacketSize = 0xFFFF;

}  // namespace

Packetizer::Packetizer(PacketizerOptions options, PacketSink sink) : options_(options), sink_(std::move(sink)) {
    startPacket();
}

void Packetizer::startPacket() {
    packet_.reserve(options_.packetSize);
    packet_.zeros(headerSize());
}

Result<Packetizer> Packetizer::create(PacketizerOptions options, PacketSink sink) {
    Packetizer p(options, std::move(sink));
    // The parameter has been moved from by now, so the test looks at the member.
    if (!p.sink_) return makeError("packetizer needs a packet sink");
    if (options.packetSize > kMaxPacketSize)
        return makeError("packet size " + std::to_string(options.packetSize) + " exceeds " + std::to_string(kMaxPacketSize));
    // Demands space for at least one data byte: 32 bytes with multiple payloads, 29 without. The
    // loop in add relies on this, since an empty packet must have room or it would never advance.
    if (options.packetSize < p.headerSize() + p.payloadHeaderSize() + 1)
        return makeError("packet size " + std::to_string(options.packetSize) + " cannot hold a payload");
    return p;
}

// The terms follow the order emit writes them: error correction, length types, property flags,
// padding length, send time, duration and, if used, the payload count.
size_t Packetizer::headerSize() const { return 3 + 1 + 1 + 2 + 4 + 2 + (options_.multiplePayloads ? 1 : 0); }

size_t Packetizer::payloadHeaderSize() const { return 1 + 1 + 4 + 1 + kReplicatedLength + (options_.multiplePayloads ? 2 : 0); }

size_t Packetizer::room() const {
    size_t used = packet_.size() + payloadHeaderSize();
    return used < options_.packetSize ? options_.packetSize - used : 0;
}

Result<ObjectPlacement> Packetizer::add(const MediaObjectInput& object) {
    if (object.streamNumber == 0 || object.streamNumber > 127)
        return makeError("stream number " + std::to_string(object.streamNumber) + " is outside 1..127");
    if (object.bytes.empty()) return makeError("empty media object");
    if (object.bytes.size() > UINT32_MAX) return makeError("media object too large");

    ObjectPlacement placement;
    placement.objectNumber = nextObjectNumber_[object.streamNumber]++;
    const uint32_t size = static_cast<uint32_t>(object.bytes.size());
    uint32_t offset = 0;
    while (offset < size) {
        bool full = room() == 0 || (payloadCount_ > 0 && !options_.multiplePayloads) ||
                    payloadCount_ == kMaxPayloadsPerPacket;
        if (full) {
            emit();
            continue;
        }
        if (offset == 0) placement.firstPacket = packetsWritten_;
        uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(room(), size - offset));
        if (payloadCount_ == 0) firstTimeMs_ = object.presentationTimeMs;
        packet_.u8(static_cast<uint8_t>(object.streamNumber | (object.keyframe ? 0x80 : 0)));
        packet_.u8(placement.objectNumber);
        packet_.u32(offset);
        packet_.u8(kReplicatedLength);
        packet_.u32(size);
        packet_.u32(object.presentationTimeMs);
        if (options_.multiplePayloads) packet_.u16(static_cast<uint16_t>(chunk));
        packet_.bytes(object.bytes.subspan(offset, chunk));
        ++payloadCount_;
        lastEndMs_ = std::max(lastEndMs_, object.presentationTimeMs + object.durationMs);
        offset += chunk;
    }
    placement.packetCount = static_cast<uint32_t>(packetsWritten_ - placement.firstPacket + 1);
    endTimeMs_ = std::max<uint64_t>(endTimeMs_, uint64_t{object.presentationTimeMs} + object.durationMs);
    if (room() == 0) emit();
    return placement;
}

void Packetizer::emit() {
    if (payloadCount_ == 0) return;
    PacketInfo info;
    info.packetNumber = packetsWritten_;
    info.sendTimeMs = firstTimeMs_ > options_.prerollMs ? firstTimeMs_ - options_.prerollMs : 0;
    info.durationMs = static_cast<uint16_t>(std::min<uint32_t>(lastEndMs_ > firstTimeMs_ ? lastEndMs_ - firstTimeMs_ : 0, 0xFFFF));
    info.payloadCount = payloadCount_;
    info.paddingLength = static_cast<uint32_t>(options_.packetSize - packet_.size());

    packet_.patchU8(0, kErrorCorrectionFlags);
    packet_.patchU8(1, 0);
    packet_.patchU8(2, 0);
    packet_.patchU8(3, static_cast<uint8_t>(kLengthTypes | (options_.multiplePayloads ? kMultiplePayloadsFlag : 0)));
    packet_.patchU8(4, kPropertyFlags);
    packet_.patchU16(5, static_cast<uint16_t>(info.paddingLength));
    packet_.patchU32(7, info.sendTimeMs);
    packet_.patchU16(11, info.durationMs);
    if (options_.multiplePayloads) packet_.patchU8(13, static_cast<uint8_t>(kPayloadLengthTypeWord | payloadCount_));
    packet_.zeros(info.paddingLength);
    std::vector<uint8_t> finished = packet_.take();
    sink_(finished, info);
    packet_.adopt(std::move(finished));
    startPacket();

    sendEndTimeMs_ = std::max<uint64_t>(sendEndTimeMs_, uint64_t{info.sendTimeMs} + info.durationMs);
    ++packetsWritten_;
    payloadCount_ = 0;
    lastEndMs_ = 0;
}

// Does nothing if no payload is waiting, so a repeated call writes no empty packet.
void Packetizer::flush() { emit(); }

}  // namespace zem::asf
