// Whether the writer's encoder can produce what a profile describes. The
// writer supplies its capabilities as a callback; a default table records what
// the libavcodec encoders accept and what wave format they write.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "zem/profile/profile.h"
#include "zem/profile/profile_result.h"

namespace zem::profile {

// What a profile asks of the encoder for one audio stream.
struct EncoderSettings {
    uint16_t formatTag = 0;
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    uint32_t bitrate = 0;  // bits per second

    friend bool operator==(const EncoderSettings&, const EncoderSettings&) = default;
};

// The wave format the encoder writes for those settings.
struct EncodedFormat {
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> codecData;

    friend bool operator==(const EncodedFormat&, const EncodedFormat&) = default;
};

// nullopt: the encoder cannot produce these settings.
using EncoderCapability = std::function<std::optional<EncodedFormat>(const EncoderSettings&)>;

// Every stream must be audio at settings the encoder can produce, and its wave
// format must be the one the encoder writes, so that files made from the
// profile describe their own data truthfully.
Status checkEncodable(const Profile& profile, const EncoderCapability& capability);

// The setting an encoder offers nearest to what a stream asks for: the same
// codec, rate, channel count and sample size at the bit rate closest to the
// one asked; nullopt when it offers none.
using EncoderChoice = std::function<std::optional<EncoderSettings>(const EncoderSettings&)>;

// For profiles that come from elsewhere (another encoder's file, a host's own
// text, a profile tool): each stream is mapped to the setting `choose` finds
// nearest to its bit rate, and its
// bit rate and wave format are replaced by what the encoder makes of it, so
// that a file written with the result says what was encoded. A stream the
// encoder has nothing near to is refused with a reason a user can read.
Result<Profile> conformToEncoder(const Profile& profile, const EncoderCapability& capability,
                                 const EncoderChoice& choose);
Result<Profile> conformToEncoder(const Profile& profile, const EncoderCapability& capability);

// WMA 1 and WMA 2 at the sample rates, channel counts and bit rates measured
// against libavcodec (see the profiles generator); PCM with 8, 16, 24 or 32
// bits, 1 to 8 channels, 1 Hz to 384 kHz; WMA 9 Lossless of 16 or 24 bits, 1 to 8
// channels, 8 to 96 kHz, at its nominal bit rate.
std::optional<EncodedFormat> defaultEncoderCapability(const EncoderSettings& settings);

// The nearest setting of the default table (EncoderChoice).
std::optional<EncoderSettings> nearestDefaultSetting(const EncoderSettings& asked);

// The measured WMA rows of the default table, for hosts that list choices.
struct CapabilityRow {
    uint16_t formatTag;
    uint32_t sampleRate;
    uint16_t channels;
    uint32_t bitrate;
    uint16_t blockAlign;
    uint32_t avgBytesPerSec;
};
const std::vector<CapabilityRow>& defaultWmaCapabilityRows();

}  // namespace zem::profile
