/*
 * Turns the wave header at the front of an audio array into a checked AudioFormat plus a view of
 * the frames behind it, and renders such a format back into a header. Parsing settles the encoding
 * from the tag first, because the sample-size and valid-bits checks depend on it, and reports the
 * first check that fails. The checks also make the later frame arithmetic possible, so their order
 * matters.
 */
#include "convert/audio_array.h"

#include <new>

#include "convert/speaker_mask.h"
#include "zem/base/wave_format.h"

namespace zem::convert {

namespace {

ParsedAudioArray refuse(ConvertError error) noexcept { return {error, {}}; }

// Sizes such as 12 or 20 bits are refused, which keeps bytesPerSample() exact.
ConvertError checkSampleSize(SampleEncoding encoding, uint16_t bits) noexcept {
    if (encoding == SampleEncoding::Float) return bits == 32 ? ConvertError::None : ConvertError::UnsupportedBitsPerSample;
    return (bits == 8 || bits == 16 || bits == 24 || bits == 32) ? ConvertError::None
                                                                   : ConvertError::UnsupportedBitsPerSample;
}

// Runs before the size check, so an odd size is labelled signed here and refused later.
SampleEncoding integerEncoding(uint16_t bits) noexcept {
    return bits == 8 ? SampleEncoding::UnsignedInteger : SampleEncoding::SignedInteger;
}

ConvertError headerError(base::WaveFormatError error) noexcept {
    switch (error) {
        case base::WaveFormatError::TooShort: return ConvertError::ArrayTooShort;
        case base::WaveFormatError::ExtensionPastEnd: return ConvertError::ExtensionBeyondArray;
        case base::WaveFormatError::ExtensibleTooShort: return ConvertError::ExtensibleTooShort;
    }
    return ConvertError::ArrayTooShort;
}

}  // namespace

// The header's extension is copied out of the array (64 KiB at the most): an allocation that may fail.
ParsedAudioArray parseAudioArray(std::span<const uint8_t> bytes) noexcept try {
    const auto parsed = base::WaveFormat::parse(bytes);
    if (!parsed) return refuse(headerError(parsed.error()));
    const base::WaveFormat& wfx = *parsed;

    AudioFormat format;
    format.sampleRate = wfx.samplesPerSec;
    format.channels = wfx.channels;
    format.bitsPerSample = wfx.bitsPerSample;
    format.validBits = wfx.bitsPerSample;
    // Stays 0 for the plain tags, which carry no mask, so they end up with the default layout.
    uint32_t mask = 0;
    switch (wfx.formatTag) {
    case kWaveFormatPcm:
        format.encoding = integerEncoding(wfx.bitsPerSample);
        break;
    case kWaveFormatIeeeFloat:
        format.encoding = SampleEncoding::Float;
        break;
    case kWaveFormatExtensible: {
        mask = wfx.channelMask;
        // An empty result equals neither tag and so falls through to UnknownSubFormat. A match
        // also proves the extension is long enough, so extensibleValidBits() below has a value to
        // dereference.
        const auto subFormat = wfx.extensibleSubFormatTag();
        if (subFormat == kWaveFormatPcm) {
            format.encoding = integerEncoding(wfx.bitsPerSample);
        } else if (subFormat == kWaveFormatIeeeFloat) {
            format.encoding = SampleEncoding::Float;
        } else {
            return refuse(ConvertError::UnknownSubFormat);
        }
        // 0 is what some writers put when every bit is valid.
        if (const uint16_t validBits = *wfx.extensibleValidBits(); validBits != 0) format.validBits = validBits;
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
    if (auto error = checkSampleSize(format.encoding, wfx.bitsPerSample); error != ConvertError::None)
        return refuse(error);
    // Integer samples may use part of their container, such as 24 bits of 32; floats must fill
    // theirs.
    if (format.validBits > format.bitsPerSample ||
        (format.encoding == SampleEncoding::Float && format.validBits != format.bitsPerSample))
        return refuse(ConvertError::ValidBitsOutOfRange);
    if (wfx.blockAlign != format.blockAlign()) return refuse(ConvertError::BlockAlignMismatch);
    format.channelMask = normaliseChannelMask(format.channels, mask);

    // A view into the caller's buffer, which must outlive the returned array.
    const auto pcm = bytes.subspan(wfx.size());
    // The divisor can't be zero: at least one channel and one byte per sample have been
    // established above. With 6 channels of 16 bits, 1200 bytes are 100 frames and 1201 are
    // refused. No data at all passes as zero frames.
    if (pcm.size() % format.blockAlign() != 0) return refuse(ConvertError::PartialFrame);
    ParsedAudioArray array;
    array.array.format = format;
    array.array.pcm = pcm;
    array.array.headerSize = wfx.size();
    return array;
} catch (const std::bad_alloc&) {
    // The function is noexcept, so an exception that got past this point would end the program.
    return refuse(ConvertError::OutOfMemory);
}

namespace {

// A mono mask is not looked at: at 16 bits or fewer the plain header drops it, and parsing that
// header again gives the default mono mask.
bool needsExtensibleHeader(const AudioFormat& format) {
    if (format.bitsPerSample > 16 || format.channels > 2) return true;
    return format.channels == 2 && format.channelMask != (FrontLeft | FrontRight);
}

}  // namespace

std::vector<uint8_t> renderWaveHeader(const AudioFormat& format) {
    if (needsExtensibleHeader(format))
        return base::WaveFormat::extensible(format.sampleRate, format.channels, format.bitsPerSample, format.validBits,
                                            format.channelMask)
            .render();
    // At most two channels get here, so pcm() stays with the plain form and adds no extension.
    return base::WaveFormat::pcm(format.sampleRate, format.channels, format.bitsPerSample, format.channelMask).render();
}

}  // namespace zem::convert
