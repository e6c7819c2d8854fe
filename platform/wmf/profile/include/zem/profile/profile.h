// The output profile model: what a PRX profile says about each stream the
// writer is to produce. Plain values, compared field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zem/base/guid.h"

namespace zem::profile {

// The WAVEFORMATEX of a stream; cbSize is the size of codecData.
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> codecData;

    friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};

inline constexpr uint16_t kMaxStreamNumber = 63;
inline constexpr size_t kMaxStreams = kMaxStreamNumber;
inline constexpr uint16_t kMaxChannels = 8;
inline constexpr uint32_t kMinSampleRate = 1000;
inline constexpr uint32_t kMaxSampleRate = 384000;

inline constexpr int32_t kBufferWindowDefault = -1;  // let the writer choose

struct StreamConfig {
    uint16_t number = 0;  // 1..63
    std::string name;
    std::string inputName;
    uint32_t bitrate = 0;  // bits per second
    int32_t bufferWindowMs = kBufferWindowDefault;
    bool reliableTransport = false;
    std::string decoderComplexity;
    std::string languageId;  // RFC 1766 tag, may be empty

    base::Guid majorType;
    base::Guid subtype;
    bool fixedSizeSamples = false;
    bool temporalCompression = false;
    uint32_t sampleSize = 0;

    // Present for audio streams; other stream kinds carry a format block that
    // the audio writer does not need and the model does not keep.
    std::optional<WaveFormat> waveFormat;

    bool isAudio() const;

    friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

// Streams of which a player plays one. Profiles of opened files carry their
// file's; profile text read here carries none.
struct MutualExclusion {
    base::Guid type;                     // language, bit rate or unknown
    std::vector<uint16_t> streams;  // stream numbers

    friend bool operator==(const MutualExclusion&, const MutualExclusion&) = default;
};

inline constexpr uint32_t kProfileVersion9 = 0x00090000;
inline constexpr uint32_t kStorageFormatXml = 1;

struct Profile {
    uint32_t version = kProfileVersion9;
    uint32_t storageFormat = kStorageFormatXml;
    std::string name;
    std::string description;
    std::vector<StreamConfig> streams;
    std::vector<MutualExclusion> mutualExclusions;

    // The first audio stream, or null.
    const StreamConfig* firstAudioStream() const;

    friend bool operator==(const Profile&, const Profile&) = default;
};

}  // namespace zem::profile
