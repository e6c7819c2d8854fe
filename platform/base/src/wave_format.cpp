/*
 * Reads, builds and writes wave-format headers, with the extensible form's extra fields kept as
 * raw bytes in extraData. Parsing copies the fixed fields, then the extension, and lifts the
 * channel mask out of it; rendering writes them back in the same order. The two builders call each
 * other, and the accessors at the end look inside the extension only when the tag and its length
 * allow it.
 */
#include "zem/base/wave_format.h"

#include <algorithm>

#include "zem/base/byte_reader.h"
#include "zem/base/byte_writer.h"

namespace zem::base {
namespace {

// KSDATAFORMAT sub-formats are the wave format tag followed by this fixed tail.
constexpr std::array<uint8_t, 14> kSubFormatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Offsets within the extension: valid bits at 0, mask at 2, sub-format tag at 6 and the fixed tail
// at 8, 22 bytes in all.
constexpr size_t kMaskOffset = 2;
constexpr size_t kSubFormatOffset = 6;

}  // namespace

const char* describe(WaveFormatError error) {
    switch (error) {
        case WaveFormatError::TooShort: return "wave format shorter than 18 bytes";
        case WaveFormatError::ExtensionPastEnd: return "wave format extension runs past its buffer";
        case WaveFormatError::ExtensibleTooShort: return "extensible wave format with a short extension";
    }
    // Reached when the value matches none of the cases.
    return "not a wave format";
}

BasicResult<WaveFormat, WaveFormatError> WaveFormat::parse(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    if (!in.has(kWaveFormatExSize)) return WaveFormatError::TooShort;
    WaveFormat f;
    f.formatTag = in.u16();
    f.channels = in.u16();
    f.samplesPerSec = in.u32();
    f.avgBytesPerSec = in.u32();
    f.blockAlign = in.u16();
    f.bitsPerSample = in.u16();
    const uint16_t extra = in.u16();
    // The declared length is checked before the copy. Bytes after the extension are not an error,
    // so sample data may follow the header.
    if (!in.has(extra)) return WaveFormatError::ExtensionPastEnd;
    f.extraData = in.bytes(extra);
    if (f.formatTag == kTagExtensible) {
        if (extra < kExtensibleExtensionSize) return WaveFormatError::ExtensibleTooShort;
        f.channelMask = loadLe32(f.extraData.data() + kMaskOffset);
    }
    return f;
}

std::vector<uint8_t> WaveFormat::render() const {
    ByteWriter out;
    out.u16(formatTag);
    out.u16(channels);
    out.u32(samplesPerSec);
    out.u32(avgBytesPerSec);
    out.u16(blockAlign);
    out.u16(bitsPerSample);
    out.u16(static_cast<uint16_t>(extraData.size()));
    out.bytes(extraData);
    // The channelMask field wins over the copy in extraData, so a mask changed after parsing
    // reaches the output. It lands at 18 + 2 = byte 20, which must already be written. Other tags
    // write no mask.
    if (formatTag == kTagExtensible && extraData.size() >= kExtensibleExtensionSize)
        out.patchU32(kWaveFormatExSize + kMaskOffset, channelMask);
    return out.take();
}

WaveFormat WaveFormat::pcm(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample,
                           uint32_t channelMask) {
    // More than two channels need the extensible form, here with every container bit valid.
    if (channels > 2) return extensible(samplesPerSec, channels, bitsPerSample, bitsPerSample, channelMask);
    WaveFormat f;
    f.formatTag = kTagPcm;
    f.channels = channels;
    f.samplesPerSec = samplesPerSec;
    f.bitsPerSample = bitsPerSample;
    f.blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
    f.avgBytesPerSec = samplesPerSec * f.blockAlign;
    f.channelMask = channelMask;
    return f;
}

WaveFormat WaveFormat::extensible(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample,
                                  uint16_t validBitsPerSample, uint32_t channelMask, uint16_t subFormatTag) {
    // Capping the channels at 2 keeps pcm() from calling back here without end. The values that
    // depend on the count are then set again: 6 channels of 16 bits at 48000 Hz give a block of 12
    // bytes and 576000 bytes per second.
    WaveFormat f = pcm(samplesPerSec, std::min<uint16_t>(channels, 2), bitsPerSample, channelMask);
    f.formatTag = kTagExtensible;
    f.channels = channels;
    f.blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
    f.avgBytesPerSec = samplesPerSec * f.blockAlign;
    ByteWriter extension;
    extension.u16(validBitsPerSample);
    extension.u32(channelMask);
    extension.u16(subFormatTag);
    extension.bytes(kSubFormatTail);
    f.extraData = extension.take();
    return f;
}

std::optional<uint16_t> WaveFormat::extensibleSubFormatTag() const {
    if (formatTag != kTagExtensible || extraData.size() < kExtensibleExtensionSize) return std::nullopt;
    const auto tail = std::span(extraData).subspan(kSubFormatOffset + 2, kSubFormatTail.size());
    // The tag counts only when the 14 bytes after it match; any other sub-format has no tag to
    // report.
    if (!std::equal(tail.begin(), tail.end(), kSubFormatTail.begin())) return std::nullopt;
    return loadLe16(extraData.data() + kSubFormatOffset);
}

std::optional<uint16_t> WaveFormat::extensibleValidBits() const {
    if (formatTag != kTagExtensible || extraData.size() < kExtensibleExtensionSize) return std::nullopt;
    return loadLe16(extraData.data());
}

// Empty only for an extensible format whose sub-format can't be read as a tag.
std::optional<uint16_t> WaveFormat::effectiveTag() const {
    if (formatTag == kTagExtensible) return extensibleSubFormatTag();
    return formatTag;
}

}  // namespace zem::base
