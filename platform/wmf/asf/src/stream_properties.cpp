/*
 * Converts an ASF Stream Properties object to and from bytes, keeping its type-specific and error
 * correction data as raw blocks. The GUID stored for each block decides whether it can be read as
 * a wave format or as audio spread data. These typed views are parsed afresh on each call, so an
 * unreadable block still leaves the object itself usable and renders back unchanged.
 */
#include "zem/asf/stream_properties.h"

#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"

namespace zem::asf {

Result<AudioSpread> AudioSpread::parse(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    AudioSpread s;
    s.span = in.u8();
    s.virtualPacketLength = in.u16();
    s.virtualChunkLength = in.u16();
    // The fixed part is 7 bytes, and this size covers only the silence data after it.
    uint16_t silenceSize = in.u16();
    s.silenceData = in.bytes(silenceSize);
    if (!in.ok()) return makeError("audio spread data is shorter than its declared size");
    return s;
}

std::vector<uint8_t> AudioSpread::render() const {
    ByteWriter out;
    out.u8(span);
    out.u16(virtualPacketLength);
    out.u16(virtualChunkLength);
    out.u16Count(silenceData.size(), "silence data length");
    out.bytes(silenceData);
    return out.take();
}

Result<StreamProperties> StreamProperties::parse(ByteReader body) {
    StreamProperties p;
    p.streamType = body.guid();
    p.errorCorrectionType = body.guid();
    p.timeOffset = body.u64();
    // Both sizes precede the flags and reserved fields, while the blocks they measure follow them,
    // so they are held until then.
    uint32_t typeSpecificSize = body.u32();
    uint32_t errorCorrectionSize = body.u32();
    p.flags = body.u16();
    p.reserved = body.u32();
    p.typeSpecificData = body.bytes(typeSpecificSize);
    p.errorCorrectionData = body.bytes(errorCorrectionSize);
    if (!body.ok()) return makeError("Stream Properties object is shorter than its declared data");
    if (!body.atEnd()) return makeError("Stream Properties object has trailing bytes");
    return p;
}

void StreamProperties::render(ByteWriter& out) const {
    size_t start = beginObject(out, guids::kStreamProperties);
    out.guid(streamType);
    out.guid(errorCorrectionType);
    out.u64(timeOffset);
    // Lengths are taken from the blocks themselves, so replacing a block needs no separate size
    // update.
    out.u32Count(typeSpecificData.size(), "type-specific data length");
    out.u32Count(errorCorrectionData.size(), "error correction data length");
    out.u16(flags);
    out.u32(reserved);
    out.bytes(typeSpecificData);
    out.bytes(errorCorrectionData);
    endObject(out, start);
}

bool StreamProperties::isAudio() const { return streamType == guids::kAudioMedia; }

// Empty both for a stream that is not audio and for audio whose format data does not parse; a
// caller that must tell them apart can ask isAudio().
std::optional<WaveFormat> StreamProperties::waveFormat() const {
    if (!isAudio()) return std::nullopt;
    auto format = WaveFormat::parse(typeSpecificData);
    if (!format) return std::nullopt;
    return std::move(format).value();
}

std::optional<AudioSpread> StreamProperties::audioSpread() const {
    if (errorCorrectionType != guids::kAudioSpread) return std::nullopt;
    auto spread = AudioSpread::parse(errorCorrectionData);
    if (!spread) return std::nullopt;
    return std::move(spread).value();
}

// Type and data change together because audioSpread() goes by the type to decide how to read the
// data.
void StreamProperties::setAudioSpread(const AudioSpread& spread) {
    errorCorrectionType = guids::kAudioSpread;
    errorCorrectionData = spread.render();
}

}  // namespace zem::asf
