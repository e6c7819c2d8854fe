/*
 * Decodes one data packet into header fields and payload fragments. parseInto() reads the header,
 * whose flag bytes set the widths of later fields, then has parsePayload() append fragments to the
 * caller's DataPacket, so those found before a failure survive. parseDataPacket() discards them on
 * an error, parseSoundPayloads() keeps them, and parseCutPacket() first fills a short packet up
 * with zeros and then trims the result. Fragments view the packet's bytes instead of copying them,
 * so those bytes must outlive them.
 */
#include "zem/asf/data_packet.h"

#include <algorithm>
#include <string>

#include "zem/asf/byte_reader.h"

namespace zem::asf {
namespace {

constexpr uint8_t kErrorCorrectionPresent = 0x80;
constexpr uint8_t kErrorCorrectionLengthMask = 0x0F;
constexpr uint8_t kOpaqueDataPresent = 0x10;
constexpr uint8_t kErrorCorrectionLengthTypeMask = 0x60;
constexpr uint8_t kMultiplePayloads = 0x01;
constexpr uint32_t kCompressedReplicatedLength = 1;
constexpr uint32_t kReplicatedSizeAndTime = 8;

// Width codes for ByteReader::sized(), in the order of the property byte's bit pairs from the
// lowest up; parseInto() fills them by position. 0x5D gives 1, 3, 1, 1: a 32-bit offset and one
// byte for each of the others.
struct PropertyTypes {
    unsigned replicatedLength, offset, objectNumber, streamNumber;
};

Error packetError(const std::string& what) { return makeError("damaged data packet: " + what); }

// One payload: its header, then its data of `dataLength` bytes (or up to
// `payloadEnd` when the packet has a single payload).
Status parsePayload(ByteReader& in, const PropertyTypes& types, bool multiple, unsigned payloadLengthType,
                    size_t payloadEnd, uint32_t sendTimeMs, std::vector<PayloadFragment>& out) {
    uint8_t streamByte = static_cast<uint8_t>(in.sized(types.streamNumber));
    uint32_t objectNumber = in.sized(types.objectNumber);
    // Holds the offset within the object, or the presentation time when the payload is compressed;
    // the replicated length read next decides which.
    uint32_t offsetOrTime = in.sized(types.offset);
    uint32_t replicatedLength = in.sized(types.replicatedLength);
    std::span<const uint8_t> replicated = in.view(replicatedLength);
    uint64_t dataLength = 0;
    if (multiple) {
        if (payloadLengthType == 0) return packetError("multiple payloads without payload lengths");
        dataLength = in.sized(payloadLengthType);
    } else {
        // A header that already ran past `payloadEnd` gets length 0 instead of a wrapped
        // subtraction, and the range check below then rejects it.
        dataLength = in.position() <= payloadEnd ? payloadEnd - in.position() : 0;
    }
    if (!in.ok()) return packetError("payload header runs past the packet");
    if (in.position() + dataLength > payloadEnd) return packetError("payload runs into the padding or past the packet");
    ByteReader data = in.sub(dataLength);

    PayloadFragment fragment;
    fragment.streamNumber = streamByte & 0x7F;
    fragment.keyframe = streamByte & 0x80;
    if (replicatedLength == kCompressedReplicatedLength) {
        // The one replicated byte is the time step between sub-payloads: with time 1000 and step
        // 20 they are stamped 1000, 1020, 1040, and their object numbers rise by one each.
        uint8_t timeDelta = replicated[0];
        uint32_t index = 0;
        while (!data.atEnd()) {
            uint8_t subSize = data.u8();
            auto subData = data.view(subSize);
            if (!data.ok()) return packetError("compressed payload runs past its length");
            PayloadFragment sub = fragment;
            sub.mediaObjectNumber = objectNumber + index;
            sub.offset = 0;
            sub.mediaObjectSize = subSize;
            sub.presentationTimeMs = offsetOrTime + index * timeDelta;
            sub.data = subData;
            sub.fromCompressedPayload = true;
            out.push_back(sub);
            ++index;
        }
        return Done{};
    }
    fragment.mediaObjectNumber = objectNumber;
    fragment.offset = offsetOrTime;
    fragment.data = data.rest();
    if (replicatedLength >= kReplicatedSizeAndTime) {
        ByteReader rep(replicated);
        fragment.mediaObjectSize = rep.u32();
        fragment.presentationTimeMs = rep.u32();
        fragment.replicatedExtension = rep.rest();
    } else if (replicatedLength == 0) {
        // Without replicated data the payload is taken as a whole object sent at the packet's time.
        fragment.mediaObjectSize = static_cast<uint32_t>(fragment.data.size());
        fragment.presentationTimeMs = sendTimeMs;
    } else {
        // Lengths 2 to 7 are neither the compressed form nor enough for a size and a time.
        return packetError("replicated data of " + std::to_string(replicatedLength) + " bytes");
    }
    out.push_back(fragment);
    return Done{};
}

}  // namespace

namespace {

// Parses into `p` as far as the packet is sound: on a failure `p` holds the fragments before it.
Status parseInto(std::span<const uint8_t> packet, DataPacket& p) {
    ByteReader in(packet);
    uint8_t first = in.u8();
    // Without error-correction data the first byte is itself the length-type byte; otherwise that
    // byte follows the error-correction data.
    uint8_t lengthTypes = first;
    if (first & kErrorCorrectionPresent) {
        if (first & (kOpaqueDataPresent | kErrorCorrectionLengthTypeMask))
            return packetError("unsupported error-correction flags");
        p.hasErrorCorrection = true;
        p.errorCorrectionData = in.view(first & kErrorCorrectionLengthMask);
        lengthTypes = in.u8();
    }
    uint8_t propertyFlags = in.u8();
    PropertyTypes types{static_cast<unsigned>(propertyFlags & 3), static_cast<unsigned>(propertyFlags >> 2 & 3),
                        static_cast<unsigned>(propertyFlags >> 4 & 3), static_cast<unsigned>(propertyFlags >> 6 & 3)};
    p.multiplePayloads = lengthTypes & kMultiplePayloads;
    // The three fields are stored as length, sequence, padding, which is not the order of their
    // type bits, so these reads must not be rearranged.
    uint32_t storedLength = in.sized(lengthTypes >> 5 & 3);
    p.sequence = in.sized(lengthTypes >> 1 & 3);
    uint32_t padding = in.sized(lengthTypes >> 3 & 3);
    p.sendTimeMs = in.u32();
    p.durationMs = in.u16();
    if (!in.ok()) return packetError("packet header is cut short");
    if (types.streamNumber == 0) return packetError("payloads without stream numbers");

    // A stored length shorter than the packet leaves the rest as padding.
    uint64_t length = storedLength == 0 ? packet.size() : storedLength;
    if (length > packet.size())
        return packetError("packet length " + std::to_string(length) + " exceeds the " +
                           std::to_string(packet.size()) + " bytes of the packet");
    // This also guarantees that `length - padding` below cannot wrap.
    if (in.position() + uint64_t{padding} > length) return packetError("padding longer than the packet");
    p.packetLength = static_cast<uint32_t>(length);
    // In a 3200-byte packet with stored length 3000 and padding 50, the padding counts as 250 and
    // payloads must end by byte 2950.
    p.paddingLength = static_cast<uint32_t>(padding + (packet.size() - length));
    size_t payloadEnd = static_cast<size_t>(length - padding);

    if (p.multiplePayloads) {
        uint8_t payloadFlags = in.u8();
        // The low six bits allow up to 63 payloads; the top two give the width of every payload
        // length.
        unsigned count = payloadFlags & 0x3F;
        unsigned lengthType = payloadFlags >> 6;
        if (!in.ok()) return packetError("payload flags missing");
        for (unsigned i = 0; i < count; ++i) {
            auto status = parsePayload(in, types, true, lengthType, payloadEnd, p.sendTimeMs, p.fragments);
            if (!status) return status.error();
        }
    } else {
        auto status = parsePayload(in, types, false, 0, payloadEnd, p.sendTimeMs, p.fragments);
        if (!status) return status.error();
    }
    return Done{};
}

}  // namespace

Result<DataPacket> parseDataPacket(std::span<const uint8_t> packet) {
    DataPacket p;
    if (auto status = parseInto(packet, p); !status) return status.error();
    return p;
}

// `problem` is written only on a failure, so the caller must clear it beforehand to tell the
// outcomes apart.
DataPacket parseSoundPayloads(std::span<const uint8_t> packet, std::string& problem) {
    DataPacket p;
    if (auto status = parseInto(packet, p); !status) problem = status.error().message;
    return p;
}

DataPacket parseCutPacket(std::span<const uint8_t> present, std::vector<uint8_t>& buffer, uint32_t packetSize,
                          std::string& problem) {
    // The zero fill brings the packet to full size, so that its declared length passes the checks.
    // The returned fragments point into `buffer`, which must stay unchanged while they are used.
    buffer.assign(packetSize, 0);
    const size_t kept = std::min<size_t>(present.size(), packetSize);
    std::copy_n(present.begin(), kept, buffer.begin());
    DataPacket p = parseSoundPayloads(buffer, problem);
    // What lies beyond the bytes present was never there.
    std::vector<PayloadFragment> cut;
    for (PayloadFragment& fragment : p.fragments) {
        const size_t begin = static_cast<size_t>(fragment.data.data() - buffer.data());
        // Fragments come in packet order, so all later ones lie beyond the cut too. With 1000
        // bytes kept, a fragment at 900 of 300 bytes is trimmed to 100 and one at 1200 ends the
        // loop.
        if (begin >= kept) break;
        if (begin + fragment.data.size() > kept) fragment.data = fragment.data.first(kept - begin);
        cut.push_back(fragment);
        // Once a sub-payload reaches the cut, the next size byte would come from the zero fill.
        if (fragment.fromCompressedPayload && begin + fragment.data.size() >= kept) break;
    }
    p.fragments = std::move(cut);
    return p;
}

}  // namespace zem::asf
