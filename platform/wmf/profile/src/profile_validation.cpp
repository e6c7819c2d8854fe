/*
 * Checks a profile against its range and consistency rules and reports the first breach with the
 * place where it was found. The checks go from the outside in: the profile's texts, then each
 * stream, its wave format and, for PCM, the arithmetic between the fields. Parsing runs them on
 * what it has read, and the encoder checks run them before they touch a wave format. They
 * therefore also cover profiles that were built in code and never parsed.
 */
#include <set>
#include <string>

#include "text_encoding.h"
#include "zem/profile/media_types.h"
#include "zem/profile/prx.h"

namespace zem::profile {
namespace {

// wValidBitsPerSample, dwChannelMask and the SubFormat GUID.
constexpr size_t kExtensibleExtraBytes = 22;

// Only words the message; the caller has already made the comparison and passes the same limits.
std::string outOfRange(const std::string& context, const char* field, uint64_t value, uint64_t min, uint64_t max) {
    return context + ": " + field + " " + std::to_string(value) + " is out of range (" + std::to_string(min) +
           " to " + std::to_string(max) + ")";
}

Status validateText(const std::string& context, const char* field, const std::string& text) {
    // A std::string can hold a NUL but XML has no way to write one, so such a text could not be
    // rendered and read back.
    if (text.find('\0') != std::string::npos) return makeError(context + ": " + field + " contains a NUL character");
    if (auto valid = detail::validateUtf8(text); !valid)
        return makeError(context + ": " + field + ": " + valid.error().message);
    return Done{};
}

Status validatePcm(const std::string& context, const WaveFormat& format) {
    const uint16_t bits = format.bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return makeError(context + ": PCM wBitsPerSample " + std::to_string(bits) + " is not 8, 16, 24 or 32");
    // The allowed bit counts are whole bytes, so the division leaves no remainder: 2 channels of
    // 24 bits give 6.
    const uint32_t blockAlign = uint32_t{format.channels} * bits / 8;
    if (format.blockAlign != blockAlign)
        return makeError(context + ": PCM nBlockAlign " + std::to_string(format.blockAlign) + " should be " +
                         std::to_string(blockAlign) + " for " + std::to_string(format.channels) + " channels of " +
                         std::to_string(bits) + " bits");
    // Multiplied in 64 bits so that a large rate cannot wrap round to a value that happens to
    // match. 44100 Hz with 4-byte blocks must give 176400.
    const uint64_t avgBytes = uint64_t{format.samplesPerSec} * blockAlign;
    if (format.avgBytesPerSec != avgBytes)
        return makeError(context + ": PCM nAvgBytesPerSec " + std::to_string(format.avgBytesPerSec) + " should be " +
                         std::to_string(avgBytes));
    return Done{};
}

// Expects stream.waveFormat to be set, which validateStream makes sure of. The general limits come
// first and hold for each format tag; the rules for extensible and PCM formats follow.
Status validateWaveFormat(const std::string& context, const StreamConfig& stream) {
    const WaveFormat& format = *stream.waveFormat;
    if (format.channels < 1 || format.channels > kMaxChannels)
        return makeError(outOfRange(context, "nChannels", format.channels, 1, kMaxChannels));
    if (format.samplesPerSec < kMinSampleRate || format.samplesPerSec > kMaxSampleRate)
        return makeError(outOfRange(context, "nSamplesPerSec", format.samplesPerSec, kMinSampleRate, kMaxSampleRate));
    if (format.avgBytesPerSec == 0) return makeError(context + ": nAvgBytesPerSec is 0");
    if (format.blockAlign == 0) return makeError(context + ": nBlockAlign is 0");
    // 0 is let through here, since a compressed format need not have a sample width. validatePcm
    // narrows the choice for PCM.
    if (format.bitsPerSample > 64) return makeError(outOfRange(context, "wBitsPerSample", format.bitsPerSample, 0, 64));
    // WAVEFORMATEX counts its extra bytes in 16 bits. The reader applies the same limit, so this
    // one matters for profiles built in code.
    if (format.codecData.size() > 0xFFFF)
        return makeError(context + ": codecdata holds more than 65535 bytes");

    // A subtype that stands for no format tag gives nothing to compare and passes. The extensible
    // tag is exempt as well, because that format names its real type in the SubFormat GUID within
    // the codec data.
    const auto subtypeTag = formatTagOfSubtype(stream.subtype);
    if (subtypeTag && format.formatTag != kFormatTagExtensible && *subtypeTag != format.formatTag)
        return makeError(context + ": subtype " + stream.subtype.toString() + " is " + formatTagName(*subtypeTag) +
                         " but wFormatTag " + std::to_string(format.formatTag) + " is " +
                         formatTagName(format.formatTag));
    // The minimum is 2 + 4 + 16 = 22 bytes; more is accepted.
    if (format.formatTag == kFormatTagExtensible && format.codecData.size() < kExtensibleExtraBytes)
        return makeError(context + ": the extensible format needs " + std::to_string(kExtensibleExtraBytes) +
                         " bytes of codecdata, not " + std::to_string(format.codecData.size()));
    if (format.formatTag == kFormatTagPcm) return validatePcm(context, format);
    return Done{};
}

Status validateStream(const StreamConfig& stream, size_t index) {
    // Names the stream both by its number and by its position counted from 1, because the number
    // may itself be wrong or used twice. Index 0 reads as streamconfig[1], as in the reader's
    // messages.
    const std::string context = "stream " + std::to_string(stream.number) + " (streamconfig[" +
                                std::to_string(index + 1) + "])";
    if (stream.number < 1 || stream.number > kMaxStreamNumber)
        return makeError(outOfRange(context, "streamnumber", stream.number, 1, kMaxStreamNumber));
    if (stream.bitrate == 0) return makeError(context + ": bitrate is 0");
    // -1 itself passes and leaves the window to the writer; 0 and above are taken as milliseconds.
    if (stream.bufferWindowMs < kBufferWindowDefault)
        return makeError(context + ": bufferwindow " + std::to_string(stream.bufferWindowMs) +
                         " is below -1 (the writer's default)");
    // The pairs hold pointers, so the four strings are checked without being copied.
    for (auto [field, text] : {std::pair{"streamname", &stream.name}, std::pair{"inputname", &stream.inputName},
                               std::pair{"decodercomplexity", &stream.decoderComplexity},
                               std::pair{"rfc1766langid", &stream.languageId}})
        if (auto valid = validateText(context, field, *text); !valid) return valid;

    // The reader refuses a wave format in a stream that is not audio, so accepting one here would
    // allow a profile that cannot be read back once rendered.
    if (!stream.isAudio()) {
        if (stream.waveFormat) return makeError(context + ": a stream that is not audio has a wave format");
        return Done{};
    }
    if (!stream.waveFormat) return makeError(context + ": the audio stream has no wave format");
    return validateWaveFormat(context, stream);
}

}  // namespace

Status validateProfile(const Profile& profile) {
    if (auto valid = validateText("profile", "name", profile.name); !valid) return valid;
    if (auto valid = validateText("profile", "description", profile.description); !valid) return valid;
    if (profile.streams.size() > kMaxStreams)
        return makeError("profile: " + std::to_string(profile.streams.size()) + " streams; at most " +
                         std::to_string(kMaxStreams) + " are allowed");
    // Collects the stream numbers seen so far. insert reports false for one already there, so the
    // second stream with a number is the one that fails.
    std::set<uint16_t> numbers;
    for (size_t i = 0; i < profile.streams.size(); ++i) {
        const StreamConfig& stream = profile.streams[i];
        if (auto valid = validateStream(stream, i); !valid) return valid;
        if (!numbers.insert(stream.number).second)
            return makeError("profile: stream number " + std::to_string(stream.number) + " is used twice");
    }
    // Catches an empty profile too, since nothing above demands a stream.
    if (!profile.firstAudioStream()) return makeError("profile: the profile has no audio stream");
    return Done{};
}

}  // namespace zem::profile
