/*
 * Compares the audio streams of a profile with what an encoder says it writes, or rewrites them to
 * agree with it. Both entry points validate the profile first, then reduce each stream to an
 * EncoderSettings and put that to the capability callback. Checking demands that the stream's wave
 * format equal the answer, while conforming copies the answer in and turns to the choice callback
 * when the stream's own settings are refused. The default callbacks compute PCM and WMA 9 Lossless
 * formats and look WMA 1 and WMA 2 up in a table. Exceptions from callbacks become errors naming
 * the stream, except std::bad_alloc, which the entry points turn into an error of their own.
 */
#include "zem/profile/encoder_capability.h"

#include <algorithm>
#include <cstdint>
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

template <class Number>
Status sameValue(const std::string& context, const char* field, Number profileValue, Number encoderValue) {
    if (profileValue == encoderValue) return Done{};
    return makeError(context + ": " + field + " is " + std::to_string(profileValue) + " but the encoder writes " +
                     std::to_string(encoderValue));
}

// Keeps two kinds of failure apart, so callers test twice: an error in the outer Result means the
// callback threw, and an empty optional inside a good Result means the encoder has no answer for
// these settings. Answer must be named at the call because it cannot be deduced from Query.
template <class Answer, class Query>
Result<std::optional<Answer>> askSafely(const std::string& context, const Query& query, const EncoderSettings& s,
                                        const char* what) {
    try {
        return query(s);
    } catch (const std::bad_alloc&) {
        // Passed on so that lack of memory is not reported as a fault of the encoder;
        // checkEncodable and conformToEncoder catch it.
        throw;
    } catch (...) {
        return makeError(context + ": the encoder's " + what + " failed");
    }
}

// The settings a stream asks for, once it is known to be an audio stream whose
// subtype names its format.
Result<EncoderSettings> askedSettings(const StreamConfig& stream, uint32_t bitrate) {
    const std::string context = "stream " + std::to_string(stream.number);
    if (!stream.isAudio()) return makeError(context + ": only audio streams can be encoded");
    // The dereference relies on an audio stream having a wave format.
    const WaveFormat& format = *stream.waveFormat;
    // For example, tag 0x0161 must come with subtype {00000161-0000-0010-8000-00AA00389B71}.
    if (stream.subtype != subtypeForFormatTag(format.formatTag))
        return makeError(context + ": subtype " + stream.subtype.toString() + " does not name " +
                         formatTagName(format.formatTag));
    return EncoderSettings{format.formatTag, format.samplesPerSec, format.channels, format.bitsPerSample, bitrate};
}

// The wave format the encoder would write for a stream's settings.
Result<EncodedFormat> queryEncoder(const StreamConfig& stream, const EncoderCapability& capability) {
    auto settings = askedSettings(stream, stream.bitrate);
    if (!settings) return settings.error();
    const std::string context = "stream " + std::to_string(stream.number);
    auto encoded = askSafely<EncodedFormat>(context, capability, *settings, "capability query");
    if (!encoded) return encoded.error();
    if (!*encoded) return makeError(context + ": the encoder cannot produce " + describe(*settings));
    // The first star opens the Result and the second the optional; both were tested above.
    return std::move(**encoded);
}

// Affects only the wording of a refusal in noNearSetting. The list matches the tags
// defaultEncoderCapability answers for, so a codec added there belongs here and in the message
// text too.
bool isEncodedCodec(uint16_t tag) {
    return tag == kFormatTagPcm || tag == kFormatTagWma1 || tag == kFormatTagWma2 || tag == kFormatTagWmaLossless;
}

// Why nothing the encoder offers is near what a stream asks for, in words a user reads.
Error noNearSetting(const std::string& context, const EncoderSettings& s) {
    if (!isEncodedCodec(s.formatTag))
        return makeError(context + " is " + formatTagName(s.formatTag) +
                         ", which this encoder cannot make (it makes WMA 1, WMA 2, WMA 9 Lossless and PCM)");
    std::string what = formatTagName(s.formatTag);
    // Sample size is named only for the codecs whose default capability depends on it; the WMA 1
    // and WMA 2 lookup does not compare it.
    if (s.formatTag == kFormatTagPcm || s.formatTag == kFormatTagWmaLossless)
        what += " of " + std::to_string(s.bitsPerSample) + " bits";
    return makeError(context + ": the encoder makes no " + what + " at " + std::to_string(s.sampleRate) + " Hz with " +
                     std::to_string(s.channels) + (s.channels == 1 ? " channel" : " channels"));
}

struct Encoding {
    EncoderSettings settings;
    EncodedFormat format;
};

// The stream's own settings if the encoder has them, otherwise the nearest it has.
Result<Encoding> chooseEncoding(const StreamConfig& stream, const EncoderCapability& capability,
                                const EncoderChoice& choose) {
    auto asked = askedSettings(stream, stream.bitrate);
    if (!asked) return asked.error();
    const std::string context = "stream " + std::to_string(stream.number);
    auto exact = askSafely<EncodedFormat>(context, capability, *asked, "capability query");
    if (!exact) return exact.error();
    // A stream the encoder already accepts keeps its bit rate, and the choice callback is not
    // consulted.
    if (*exact) return Encoding{*asked, std::move(**exact)};

    auto chosen = askSafely<EncoderSettings>(context, choose, *asked, "choice of a setting");
    if (!chosen) return chosen.error();
    if (!*chosen) return noNearSetting(context, *asked);
    // The chosen setting goes back to the capability, because only that yields the wave format,
    // and because the two callbacks are independent and may disagree.
    auto encoded = askSafely<EncodedFormat>(context, capability, **chosen, "capability query");
    if (!encoded) return encoded.error();
    if (!*encoded) return makeError(context + ": the encoder cannot produce " + describe(**chosen));
    return Encoding{**chosen, std::move(**encoded)};
}

// Reports the first difference found. The wave format can be dereferenced here because
// queryEncoder has already refused streams that are not audio.
Status checkStream(const StreamConfig& stream, const EncoderCapability& capability) {
    auto encoded = queryEncoder(stream, capability);
    if (!encoded) return encoded.error();
    const std::string context = "stream " + std::to_string(stream.number);
    const WaveFormat& format = *stream.waveFormat;
    if (auto same = sameValue(context, "nAvgBytesPerSec", format.avgBytesPerSec, encoded->avgBytesPerSec); !same)
        return same;
    if (auto same = sameValue(context, "nBlockAlign", format.blockAlign, encoded->blockAlign); !same) return same;
    // The default WMA 1 and WMA 2 lookup ignores the sample size asked for, so this is where a WMA
    // stream stating anything but 16 bits is refused.
    if (auto same = sameValue(context, "wBitsPerSample", format.bitsPerSample, encoded->bitsPerSample); !same)
        return same;
    if (format.codecData != encoded->codecData)
        return makeError(context + ": codecdata differs from the " + std::to_string(encoded->codecData.size()) +
                         " bytes the encoder writes");
    // The writer hands the encoder's blocks on as fixed-size samples of one block each.
    if (stream.fixedSizeSamples && stream.sampleSize != format.blockAlign)
        return makeError(context + ": lsamplesize " + std::to_string(stream.sampleSize) + " differs from nBlockAlign " +
                         std::to_string(format.blockAlign));
    return Done{};
}

std::optional<EncodedFormat> pcmCapability(const EncoderSettings& s) {
    if (s.bitsPerSample != 8 && s.bitsPerSample != 16 && s.bitsPerSample != 24 && s.bitsPerSample != 32)
        return std::nullopt;
    if (s.channels < 1 || s.channels > kMaxChannels) return std::nullopt;
    if (s.sampleRate < kMinSampleRate || s.sampleRate > kMaxSampleRate) return std::nullopt;
    // The accepted sizes are whole bytes, so the division is exact, and the largest result, 8
    // channels of 32 bits, is 32. Stereo 16-bit gives 4; at 44100 Hz that makes 176400 bytes per
    // second and a required bit rate of 1411200.
    const auto blockAlign = static_cast<uint16_t>(s.channels * s.bitsPerSample / 8);
    const uint64_t avgBytes = uint64_t{s.sampleRate} * blockAlign;
    // Uncompressed: the bit rate is not a choice, only a consequence.
    if (uint64_t{s.bitrate} != avgBytes * 8) return std::nullopt;
    return EncodedFormat{static_cast<uint32_t>(avgBytes), blockAlign, s.bitsPerSample, {}};
}

// The codec's own encoder (platform/wmf/codec) writes these fields; the two must agree.
constexpr uint16_t kLosslessDecodeFlags = 0x01A1;
constexpr uint16_t kLosslessPacketBytes = 13375;

// Indexed by channel count, and each mask has as many bits set as there are channels: 0x3 for 2,
// 0x3F for 6. Counts past the table give 0.
uint32_t losslessChannelMask(uint16_t channels) {
    constexpr uint32_t kMasks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
    return channels < std::size(kMasks) ? kMasks[channels] : 0;
}

uint32_t losslessBytesPerSecond(const EncoderSettings& s) {
    // The Windows files state 1152 kbit/s for 44.1 kHz stereo 16-bit: that share of the PCM rate.
    return static_cast<uint32_t>(uint64_t{s.sampleRate} * s.channels * s.bitsPerSample / 8 * 144000 / 176400);
}

std::optional<EncodedFormat> losslessCapability(const EncoderSettings& s) {
    if (s.bitsPerSample != 16 && s.bitsPerSample != 24) return std::nullopt;
    if (s.channels < 1 || s.channels > 8) return std::nullopt;
    if (s.sampleRate < 8000 || s.sampleRate > 96000) return std::nullopt;
    const uint32_t avgBytes = losslessBytesPerSecond(s);
    // Its rate is what the audio asks; the stream states the nominal one.
    if (uint64_t{s.bitrate} != uint64_t{avgBytes} * 8) return std::nullopt;
    std::vector<uint8_t> codecData(18, 0);
    codecData[0] = static_cast<uint8_t>(s.bitsPerSample);
    const uint32_t mask = losslessChannelMask(s.channels);
    // Stored low byte first whatever the host's byte order, so stereo becomes 03 00 00 00 in bytes
    // 2 to 5. Bytes not set here stay zero.
    for (int i = 0; i < 4; ++i) codecData[2 + i] = static_cast<uint8_t>(mask >> (8 * i));
    codecData[14] = static_cast<uint8_t>(kLosslessDecodeFlags);
    codecData[15] = static_cast<uint8_t>(kLosslessDecodeFlags >> 8);
    return EncodedFormat{avgBytes, kLosslessPacketBytes, s.bitsPerSample, std::move(codecData)};
}

}  // namespace

Status checkEncodable(const Profile& profile, const EncoderCapability& capability) {
    // An empty std::function would throw when called and be reported as a failed query, so it is
    // refused here with a clearer message.
    if (!capability) return makeError("no encoder capability was given");
    if (auto valid = validateProfile(profile); !valid) return valid;
    try {
        for (const StreamConfig& stream : profile.streams)
            if (auto encodable = checkStream(stream, capability); !encodable) return encodable;
    } catch (const std::bad_alloc&) {
        return makeError("out of memory while checking the profile");
    }
    return Done{};
}

Result<Profile> conformToEncoder(const Profile& profile, const EncoderCapability& capability,
                                 const EncoderChoice& choose) {
    if (!capability || !choose) return makeError("no encoder capability was given");
    if (auto valid = validateProfile(profile); !valid) return valid.error();
    try {
        // Works on a copy, so an error on a later stream never leaves the caller with a
        // half-changed profile. Names, stream numbers and mutual exclusions carry over untouched.
        Profile conformed = profile;
        for (StreamConfig& stream : conformed.streams) {
            auto encoding = chooseEncoding(stream, capability, choose);
            if (!encoding) return encoding.error();
            WaveFormat& format = *stream.waveFormat;
            // Of the chosen settings only the bit rate is copied, which relies on the choice
            // keeping the codec, sample rate and channel count.
            stream.bitrate = encoding->settings.bitrate;
            format.avgBytesPerSec = encoding->format.avgBytesPerSec;
            format.blockAlign = encoding->format.blockAlign;
            format.bitsPerSample = encoding->format.bitsPerSample;
            format.codecData = std::move(encoding->format.codecData);
            // Keeps the rule checkStream enforces: fixed-size samples are one block long.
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

Result<Profile> conformToEncoder(const Profile& profile, const EncoderCapability& capability) {
    // The choice comes from the default table even when the capability is the host's own; that
    // capability still has to accept the setting picked.
    return conformToEncoder(profile, capability, nearestDefaultSetting);
}

std::optional<EncodedFormat> defaultEncoderCapability(const EncoderSettings& settings) {
    if (settings.formatTag == kFormatTagPcm) return pcmCapability(settings);
    if (settings.formatTag == kFormatTagWmaLossless) return losslessCapability(settings);
    if (settings.formatTag != kFormatTagWma1 && settings.formatTag != kFormatTagWma2) return std::nullopt;
    for (const CapabilityRow& row : kWmaRows) {
        if (row.formatTag != settings.formatTag || row.sampleRate != settings.sampleRate ||
            row.channels != settings.channels || row.bitrate != settings.bitrate)
            continue;
        // The sample size is 16 whatever was asked, and the codec data depends on the codec alone,
        // not on the row.
        EncodedFormat format{row.avgBytesPerSec, row.blockAlign, kWmaBitsPerSample, {}};
        if (row.formatTag == kFormatTagWma1)
            format.codecData.assign(std::begin(kWma1CodecData), std::end(kWma1CodecData));
        else
            format.codecData.assign(std::begin(kWma2CodecData), std::end(kWma2CodecData));
        return format;
    }
    return std::nullopt;
}

std::optional<EncoderSettings> nearestDefaultSetting(const EncoderSettings& asked) {
    if (asked.formatTag == kFormatTagPcm) {
        // Uncompressed: the one bit rate there is.
        EncoderSettings pcm = asked;
        // The 64-bit product cannot overflow, and clamping prevents a wrap to a small, plausible
        // rate. A clamped value is refused below, since UINT32_MAX is not a multiple of 8.
        pcm.bitrate = static_cast<uint32_t>(
            std::min<uint64_t>(uint64_t{asked.sampleRate} * asked.channels * asked.bitsPerSample, UINT32_MAX));
        if (!pcmCapability(pcm)) return std::nullopt;
        return pcm;
    }
    if (asked.formatTag == kFormatTagWmaLossless) {
        EncoderSettings lossless = asked;
        // Computed before the ranges are checked; losslessCapability then refuses unsupported
        // sample sizes, channel counts and rates.
        lossless.bitrate = losslessBytesPerSecond(asked) * 8;
        if (!losslessCapability(lossless)) return std::nullopt;
        return lossless;
    }
    const CapabilityRow* nearest = nullptr;
    const auto distance = [&](const CapabilityRow& row) {
        // Subtracts the smaller from the larger because the values are unsigned and would wrap
        // below zero.
        return row.bitrate > asked.bitrate ? row.bitrate - asked.bitrate : asked.bitrate - row.bitrate;
    };
    for (const CapabilityRow& row : kWmaRows) {
        if (row.formatTag != asked.formatTag || row.sampleRate != asked.sampleRate || row.channels != asked.channels)
            continue;
        // With rows at 96000 and 128000, a request for 100000 takes 96000 (4000 away against
        // 28000). On a tie the earlier row stays, so table order matters.
        if (!nearest || distance(row) < distance(*nearest)) nearest = &row;
    }
    if (!nearest) return std::nullopt;
    EncoderSettings chosen = asked;
    chosen.bitrate = nearest->bitrate;
    return chosen;
}

const std::vector<CapabilityRow>& defaultWmaCapabilityRows() {
    // Copied from the table once, on the first call, so the returned reference stays valid for
    // later callers.
    static const std::vector<CapabilityRow> rows(std::begin(kWmaRows), std::end(kWmaRows));
    return rows;
}

}  // namespace zem::profile
