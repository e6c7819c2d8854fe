/*
 * Compares the audio streams of a profile with what an encoder would write, or rewrites them to
 * match. Both entry points validate the profile first, then put each stream's settings to a
 * capability callback through queryEncoder. checkEncodable stops at the first difference, while
 * conformToEncoder copies the encoder's values into a new profile and validates that again.
 * defaultEncoderCapability answers the same kind of question without a real encoder, by arithmetic
 * for PCM and by table lookup for WMA.
 */
#include "zem/profile/encoder_capability.h"

#include <iterator>
#include <new>
#include <string>

#include "zem/profile/media_types.h"
#include "zem/profile/prx.h"

namespace zem::profile {
namespace {

#include "default_capability_table.inc"

constexpr uint16_t kWmaBitsPerSample = 16;  // what the WMA encoders put in wBitsPerSample

std::string describe(const EncoderSettings& s) {
    return formatTagName(s.formatTag) + " at " + std::to_string(s.sampleRate) + " Hz, " + std::to_string(s.channels) +
           (s.channels == 1 ? " channel, " : " channels, ") + std::to_string(s.bitrate) + " bit/s";
}

// Compares one field and puts both numbers into the error, so that checkStream can return on the
// first mismatch.
template <class Number>
Status sameValue(const std::string& context, const char* field, Number profileValue, Number encoderValue) {
    if (profileValue == encoderValue) return Done{};
    return makeError(context + ": " + field + " is " + std::to_string(profileValue) + " but the encoder writes " +
                     std::to_string(encoderValue));
}

// The wave format the encoder would write for a stream's settings.
Result<EncodedFormat> queryEncoder(const StreamConfig& stream, const EncoderCapability& capability) {
    const std::string context = "stream " + std::to_string(stream.number);
    if (!stream.isAudio()) return makeError(context + ": only audio streams can be encoded");
    // The dereference relies on validateProfile having run, which refuses an audio stream without
    // a wave format.
    const WaveFormat& format = *stream.waveFormat;
    // Stricter than validateProfile, which lets through a subtype that stands for no format tag,
    // and any subtype beside the extensible tag. Here the subtype must be exactly the GUID built
    // from the tag.
    if (stream.subtype != subtypeForFormatTag(format.formatTag))
        return makeError(context + ": subtype " + stream.subtype.toString() + " does not name " +
                         formatTagName(format.formatTag));

    const EncoderSettings settings{format.formatTag, format.samplesPerSec, format.channels, format.bitsPerSample,
                                   stream.bitrate};
    std::optional<EncodedFormat> encoded;
    // The callback is the caller's code, so whatever it throws is turned into an error for this
    // stream. An empty answer is a different case: the query worked, but the encoder has no such
    // format.
    try {
        encoded = capability(settings);
    } catch (...) {
        return makeError(context + ": the encoder's capability query failed");
    }
    if (!encoded) return makeError(context + ": the encoder cannot produce " + describe(settings));
    return std::move(*encoded);
}

// The bit rate, sample rate and channel count are not compared, because they are the question put
// to the encoder. Only the values it derives from them can differ: byte rate, block size, sample
// bits and codec data.
Status checkStream(const StreamConfig& stream, const EncoderCapability& capability) {
    auto encoded = queryEncoder(stream, capability);
    if (!encoded) return encoded.error();
    const std::string context = "stream " + std::to_string(stream.number);
    const WaveFormat& format = *stream.waveFormat;
    if (auto same = sameValue(context, "nAvgBytesPerSec", format.avgBytesPerSec, encoded->avgBytesPerSec); !same)
        return same;
    if (auto same = sameValue(context, "nBlockAlign", format.blockAlign, encoded->blockAlign); !same) return same;
    if (auto same = sameValue(context, "wBitsPerSample", format.bitsPerSample, encoded->bitsPerSample); !same)
        return same;
    // The bytes are compared in full, but the message gives only the encoder's length, as the data
    // may be long.
    if (format.codecData != encoded->codecData)
        return makeError(context + ": codecdata differs from the " + std::to_string(encoded->codecData.size()) +
                         " bytes the encoder writes");
    // The writer hands the encoder's blocks on as fixed-size samples of one block each.
    if (stream.fixedSizeSamples && stream.sampleSize != format.blockAlign)
        return makeError(context + ": lsamplesize " + std::to_string(stream.sampleSize) + " differs from nBlockAlign " +
                         std::to_string(format.blockAlign));
    return Done{};
}

// Works out the one PCM format the settings allow. For 44100 Hz, 2 channels and 16 bits the block
// is 2 * 16 / 8 = 4 bytes and the byte rate 176400, so only a bit rate of 1411200 is accepted. PCM
// has no codec data.
std::optional<EncodedFormat> pcmCapability(const EncoderSettings& s) {
    if (s.bitsPerSample != 8 && s.bitsPerSample != 16 && s.bitsPerSample != 24 && s.bitsPerSample != 32)
        return std::nullopt;
    if (s.channels < 1 || s.channels > kMaxChannels) return std::nullopt;
    if (s.sampleRate < kMinSampleRate || s.sampleRate > kMaxSampleRate) return std::nullopt;
    const auto blockAlign = static_cast<uint16_t>(s.channels * s.bitsPerSample / 8);
    const uint64_t avgBytes = uint64_t{s.sampleRate} * blockAlign;
    // Uncompressed: the bit rate is not a choice, only a consequence.
    if (uint64_t{s.bitrate} != avgBytes * 8) return std::nullopt;
    return EncodedFormat{static_cast<uint32_t>(avgBytes), blockAlign, s.bitsPerSample, {}};
}

}  // namespace

// Succeeds only if every stream passes, so a profile that also holds a stream other than audio is
// refused by queryEncoder.
Status checkEncodable(const Profile& profile, const EncoderCapability& capability) {
    if (!capability) return makeError("no encoder capability was given");
    // Has to come before the loop, since the stream checks read the wave format without testing
    // that it is there.
    if (auto valid = validateProfile(profile); !valid) return valid;
    try {
        for (const StreamConfig& stream : profile.streams)
            if (auto encodable = checkStream(stream, capability); !encodable) return encodable;
    } catch (const std::bad_alloc&) {
        return makeError("out of memory while checking the profile");
    }
    return Done{};
}

// Keeps each stream's format tag, sample rate, channels and bit rate, and replaces the values that
// follow from them. The result differs from the input only where the encoder's answer does.
Result<Profile> conformToEncoder(const Profile& profile, const EncoderCapability& capability) {
    if (!capability) return makeError("no encoder capability was given");
    if (auto valid = validateProfile(profile); !valid) return valid.error();
    try {
        // Changes are made on a copy, so a failure at a later stream leaves the caller's profile
        // as it was and returns no half-changed one.
        Profile conformed = profile;
        for (StreamConfig& stream : conformed.streams) {
            auto encoded = queryEncoder(stream, capability);
            if (!encoded) return encoded.error();
            WaveFormat& format = *stream.waveFormat;
            format.avgBytesPerSec = encoded->avgBytesPerSec;
            format.blockAlign = encoded->blockAlign;
            format.bitsPerSample = encoded->bitsPerSample;
            format.codecData = std::move(encoded->codecData);
            // Must follow the new blockAlign above, because a fixed-size sample is one block: a
            // block of 743 bytes gives a sample size of 743. checkStream tests the same rule.
            // Streams with variable sample sizes keep their value.
            if (stream.fixedSizeSamples) stream.sampleSize = format.blockAlign;
        }
        // A capability callback may answer with values no wave format can hold.
        if (auto valid = validateProfile(conformed); !valid)
            return makeError("the encoder's format is not valid: " + valid.error().message);
        return conformed;
    } catch (const std::bad_alloc&) {
        return makeError("out of memory while conforming the profile");
    }
}

// A WMA row must match tag, sample rate, channels and bit rate exactly; no nearest row is chosen.
// The requested bitsPerSample plays no part for WMA, and the answer carries 16 whatever was asked.
// Other tags, the extensible one included, get nullopt.
std::optional<EncodedFormat> defaultEncoderCapability(const EncoderSettings& settings) {
    if (settings.formatTag == kFormatTagPcm) return pcmCapability(settings);
    if (settings.formatTag != kFormatTagWma1 && settings.formatTag != kFormatTagWma2) return std::nullopt;
    for (const CapabilityRow& row : kWmaRows) {
        if (row.formatTag != settings.formatTag || row.sampleRate != settings.sampleRate ||
            row.channels != settings.channels || row.bitrate != settings.bitrate)
            continue;
        EncodedFormat format{row.avgBytesPerSec, row.blockAlign, kWmaBitsPerSample, {}};
        // The codec data depends on the tag alone, so the rows need not carry it.
        if (row.formatTag == kFormatTagWma1)
            format.codecData.assign(std::begin(kWma1CodecData), std::end(kWma1CodecData));
        else
            format.codecData.assign(std::begin(kWma2CodecData), std::end(kWma2CodecData));
        return format;
    }
    return std::nullopt;
}

// The vector is filled from the table on the first call and kept for the rest of the program, so
// callers may hold on to the reference.
const std::vector<CapabilityRow>& defaultWmaCapabilityRows() {
    static const std::vector<CapabilityRow> rows(std::begin(kWmaRows), std::end(kWmaRows));
    return rows;
}

}  // namespace zem::profile
