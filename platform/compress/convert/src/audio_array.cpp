/*
 * Turns the bytes of a wave-format header plus PCM into a checked AudioArray, and writes such a
 * header back out for converted audio. Parsing goes front to back with one reader: the fixed 18
 * bytes, then the extension, then whatever remains as PCM. The checks between those steps are
 * ordered so that each later read, division or lookup can rely on the earlier ones, and the first
 * failure ends the parse with its error. Rendering takes the reverse path but chooses between only
 * two header shapes.
 */
#include "convert/audio_array.h"

#include <algorithm>
#include <array>

#include "convert/byte_reader.h"
#include "convert/speaker_mask.h"

namespace zem::convert {

namespace {

using GuidBytes = std::array<uint8_t, 16>;

// Sub-format identifiers as they lie in the header: the wave format tag in the
// first field of the common base identifier, fields little-endian.
constexpr GuidBytes kSubFormatPcm = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr GuidBytes kSubFormatIeeeFloat = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                           0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Filled field by field from the reader, never copied over the raw bytes, so padding and host byte
// order do not matter.
struct WaveFormatEx {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extensionSize;
};

ParsedAudioArray refuse(ConvertError error) noexcept { return {error, {}}; }

// The four-iterator form also compares lengths, so a span of another size is a mismatch rather
// than an overrun.
bool matches(std::span<const uint8_t> bytes, const GuidBytes& guid) noexcept {
    return std::equal(guid.begin(), guid.end(), bytes.begin(), bytes.end());
}

// Accepting only whole-byte sizes lets bytesPerSample() divide by 8 without a remainder; 12 or 20
// bits would be cut down silently.
ConvertError checkSampleSize(SampleEncoding encoding, uint16_t bits) noexcept {
    if (encoding == SampleEncoding::Float) return bits == 32 ? ConvertError::None : ConvertError::UnsupportedBitsPerSample;
    return (bits == 8 || bits == 16 || bits == 24 || bits == 32) ? ConvertError::None
                                                                   : ConvertError::UnsupportedBitsPerSample;
}

// Any size other than 8 counts as signed here, even an invalid one; checkSampleSize() must still
// run before the format is used.
SampleEncoding integerEncoding(uint16_t bits) noexcept {
    return bits == 8 ? SampleEncoding::UnsignedInteger : SampleEncoding::SignedInteger;
}

}  // namespace

ParsedAudioArray parseAudioArray(std::span<const uint8_t> bytes) noexcept {
    ByteReader reader(bytes);
    // This one check covers the seven unchecked dereferences below: 2 + 2 + 4 + 4 + 2 + 2 + 2 = 18
    // bytes.
    if (reader.remaining() < kWaveFormatExSize) return refuse(ConvertError::ArrayTooShort);
    WaveFormatEx wfx{};
    wfx.formatTag = *reader.u16();
    wfx.channels = *reader.u16();
    wfx.samplesPerSec = *reader.u32();
    wfx.avgBytesPerSec = *reader.u32();
    wfx.blockAlign = *reader.u16();
    wfx.bitsPerSample = *reader.u16();
    wfx.extensionSize = *reader.u16();
    // Must come before the extension is taken, because bytes() returns nullopt for a length that
    // does not fit and the result is dereferenced directly.
    if (wfx.extensionSize > reader.remaining()) return refuse(ConvertError::ExtensionBeyondArray);
    // Taking the extension moves the main reader to the first PCM byte. Its own reader keeps
    // extension fields from running into the audio.
    ByteReader extension(*reader.bytes(wfx.extensionSize));

    AudioFormat format;
    format.sampleRate = wfx.samplesPerSec;
    format.channels = wfx.channels;
    format.bitsPerSample = wfx.bitsPerSample;
    format.validBits = wfx.bitsPerSample;
    uint32_t mask = 0;
    switch (wfx.formatTag) {
    case kWaveFormatPcm:
        format.encoding = integerEncoding(wfx.bitsPerSample);
        break;
    case kWaveFormatIeeeFloat:
        format.encoding = SampleEncoding::Float;
        break;
    case kWaveFormatExtensible: {
        // The three reads below need 2 + 4 + 16 = 22 bytes. A longer extension is accepted and its
        // surplus ignored.
        if (wfx.extensionSize < kExtensibleExtensionSize) return refuse(ConvertError::ExtensibleTooShort);
        const uint16_t validBits = *extension.u16();
        mask = *extension.u32();
        const auto subFormat = *extension.bytes(16);
        if (matches(subFormat, kSubFormatPcm)) {
            format.encoding = integerEncoding(wfx.bitsPerSample);
        } else if (matches(subFormat, kSubFormatIeeeFloat)) {
            format.encoding = SampleEncoding::Float;
        } else {
            return refuse(ConvertError::UnknownSubFormat);
        }
        // 0 is what some writers put when every bit is valid.
        if (validBits != 0) format.validBits = validBits;
        break;
    }
    default:
        return refuse(ConvertError::UnknownFormatTag);
    }
    // nAvgBytesPerSec is left unchecked: nothing here depends on it, and
    // writers get it wrong often enough that refusing would lose good audio.
    if (wfx.channels < 1 || wfx.channels > kMaxChannels) return refuse(ConvertError::ChannelsOutOfRange);
    if (wfx.samplesPerSec < kMinSampleRate || wfx.samplesPerSec > kMaxSampleRate)
        return refuse(ConvertError::SampleRateOutOfRange);
    // With at least one channel and at least 8 bits established, blockAlign() cannot be zero,
    // which the remainder test further down depends on.
    if (auto error = checkSampleSize(format.encoding, wfx.bitsPerSample); error != ConvertError::None)
        return refuse(error);
    // 24 valid bits in a 32-bit container pass, while 32 in a 24-bit one are refused. Float must
    // use its whole container.
    if (format.validBits > format.bitsPerSample ||
        (format.encoding == SampleEncoding::Float && format.validBits != format.bitsPerSample))
        return refuse(ConvertError::ValidBitsOutOfRange);
    if (wfx.blockAlign != format.blockAlign()) return refuse(ConvertError::BlockAlignMismatch);
    format.channelMask = normaliseChannelMask(format.channels, mask);

    const auto pcm = *reader.bytes(reader.remaining());
    // A header with no audio passes, since 0 bytes leave no remainder, and yields an array of zero
    // frames.
    if (pcm.size() % format.blockAlign() != 0) return refuse(ConvertError::PartialFrame);
    ParsedAudioArray parsed;
    parsed.array.format = format;
    parsed.array.pcm = pcm;
    parsed.array.headerSize = kWaveFormatExSize + wfx.extensionSize;
    return parsed;
}

namespace {

void putU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Low half first keeps the whole value little-endian: 48000 (0xBB80) becomes 80 BB 00 00.
void putU32(std::vector<uint8_t>& out, uint32_t value) {
    putU16(out, static_cast<uint16_t>(value));
    putU16(out, static_cast<uint16_t>(value >> 16));
}

// Mono never needs the mask written, but two channels on any pair other than front left and right
// do, or a reader would take them for ordinary stereo.
bool needsExtensibleHeader(const AudioFormat& format) {
    if (format.bitsPerSample > 16 || format.channels > 2) return true;
    return format.channels == 2 && format.channelMask != (FrontLeft | FrontRight);
}

}  // namespace

std::vector<uint8_t> renderWaveHeader(const AudioFormat& format) {
    const bool extensible = needsExtensibleHeader(format);
    std::vector<uint8_t> out;
    out.reserve(kWaveFormatExSize + kExtensibleExtensionSize);
    putU16(out, extensible ? kWaveFormatExtensible : kWaveFormatPcm);
    putU16(out, format.channels);
    putU32(out, format.sampleRate);
    // Within the parser's limits this peaks at 192000 * 32 = 6144000 bytes per second, well inside
    // 32 bits.
    putU32(out, format.sampleRate * format.blockAlign());
    putU16(out, static_cast<uint16_t>(format.blockAlign()));
    putU16(out, format.bitsPerSample);
    putU16(out, extensible ? kExtensibleExtensionSize : 0);
    if (extensible) {
        putU16(out, format.validBits);
        putU32(out, format.channelMask);
        out.insert(out.end(), kSubFormatPcm.begin(), kSubFormatPcm.end());
    }
    return out;
}

}  // namespace zem::convert
