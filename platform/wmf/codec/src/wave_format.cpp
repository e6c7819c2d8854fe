/*
 * Converts wave formats between their little-endian byte form and WaveFormat, and builds PCM
 * formats. parse() and render() keep the extension bytes whole in extraData, while the channel
 * mask of an extensible format also lives in its own field. The tag lookups read the sub-format
 * straight from extraData.
 */
#include "zem/codec/wave_format.h"

#include <cstring>

namespace zem::codec {
namespace {

// Assembled bytewise, so neither alignment nor host byte order matters. The caller must ensure
// that at + 1 is in range.
uint16_t readU16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// Each byte is widened before shifting; a promoted int could overflow at the shift by 24.
uint32_t readU32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// KSDATAFORMAT sub-formats are the wave format tag followed by this fixed tail.
constexpr std::array<uint8_t, 14> kSubFormatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Offsets within the extension: two bytes of valid bits, four of mask, then the 16-byte
// sub-format.
constexpr size_t kMaskOffset = 2;
constexpr size_t kSubFormatOffset = 6;

}  // namespace

Result<WaveFormat> WaveFormat::parse(std::span<const uint8_t> bytes) {
    if (bytes.size() < kWaveFormatExSize)
        return makeError(ErrorKind::InvalidArgument, "wave format shorter than 18 bytes");
    WaveFormat f;
    f.formatTag = readU16(bytes, 0);
    f.channels = readU16(bytes, 2);
    f.samplesPerSec = readU32(bytes, 4);
    f.avgBytesPerSec = readU32(bytes, 8);
    f.blockAlign = readU16(bytes, 12);
    f.bitsPerSample = readU16(bytes, 14);
    const size_t extra = readU16(bytes, 16);
    // The size check above makes this subtraction safe from wrapping. Bytes after the declared
    // extension are ignored.
    if (extra > bytes.size() - kWaveFormatExSize)
        return makeError(ErrorKind::InvalidArgument, "wave format extension runs past its buffer");
    auto ext = bytes.subspan(kWaveFormatExSize, extra);
    f.extraData.assign(ext.begin(), ext.end());
    if (f.formatTag == kTagExtensible) {
        if (extra < kExtensibleExtensionSize)
            return makeError(ErrorKind::InvalidArgument, "extensible wave format with a short extension");
        f.channelMask = readU32(ext, kMaskOffset);
    }
    return f;
}

std::vector<uint8_t> WaveFormat::render() const {
    std::vector<uint8_t> out;
    out.reserve(kWaveFormatExSize + extraData.size());
    putU16(out, formatTag);
    putU16(out, channels);
    putU32(out, samplesPerSec);
    putU32(out, avgBytesPerSec);
    putU16(out, blockAlign);
    putU16(out, bitsPerSample);
    putU16(out, static_cast<uint16_t>(extraData.size()));
    out.insert(out.end(), extraData.begin(), extraData.end());
    // The channelMask field wins over the copy in extraData, so changing the field alone is enough
    // to change the output.
    if (formatTag == kTagExtensible && extraData.size() >= kExtensibleExtensionSize) {
        for (int i = 0; i < 4; ++i)
            out[kWaveFormatExSize + kMaskOffset + i] = static_cast<uint8_t>(channelMask >> (8 * i));
    }
    return out;
}

// Expects a sample size in whole bytes. Six channels of 16 bits at 48000 Hz give a blockAlign of
// 12 and 576000 bytes per second.
WaveFormat WaveFormat::pcm(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample,
                           uint32_t channelMask) {
    WaveFormat f;
    // Mono and stereo keep the plain tag; their mask stays in the field but render() does not
    // write it.
    f.formatTag = channels > 2 ? kTagExtensible : kTagPcm;
    f.channels = channels;
    f.samplesPerSec = samplesPerSec;
    f.bitsPerSample = bitsPerSample;
    f.blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
    f.avgBytesPerSec = samplesPerSec * f.blockAlign;
    f.channelMask = channelMask;
    // Appends 2 + 4 + 2 + 14 = 22 bytes, in the order the offsets above expect.
    if (f.formatTag == kTagExtensible) {
        putU16(f.extraData, bitsPerSample);  // valid bits per sample
        putU32(f.extraData, channelMask);
        putU16(f.extraData, kTagPcm);
        f.extraData.insert(f.extraData.end(), kSubFormatTail.begin(), kSubFormatTail.end());
    }
    return f;
}

std::optional<uint16_t> WaveFormat::extensibleSubFormatTag() const {
    if (formatTag != kTagExtensible || extraData.size() < kExtensibleExtensionSize) return std::nullopt;
    // The tag is meaningful only if the remaining 14 bytes match the fixed tail; any other GUID
    // yields no tag.
    if (std::memcmp(extraData.data() + kSubFormatOffset + 2, kSubFormatTail.data(), kSubFormatTail.size()) != 0)
        return std::nullopt;
    return readU16(extraData, kSubFormatOffset);
}

// Lets callers treat both forms alike: a six-channel format from pcm() reports kTagPcm here,
// although its formatTag is extensible.
std::optional<uint16_t> WaveFormat::effectiveTag() const {
    if (formatTag == kTagExtensible) return extensibleSubFormatTag();
    return formatTag;
}

}  // namespace zem::codec
