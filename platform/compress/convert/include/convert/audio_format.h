#pragma once

#include <cstdint>

namespace zem::convert {

enum class SampleEncoding : uint8_t {
    UnsignedInteger,  // 8-bit PCM, silence at 0x80
    SignedInteger,    // 16-, 24- and 32-bit PCM
    Float,            // 32-bit IEEE float, full scale at +-1.0
};

inline constexpr uint32_t kMinSampleRate = 8000;
inline constexpr uint32_t kMaxSampleRate = 192000;
inline constexpr unsigned kMaxChannels = 8;

// The PCM layout that an audio array's header describes, after checking.
struct AudioFormat {
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;  // container size
    uint16_t validBits = 0;      // <= bitsPerSample; informative only
    SampleEncoding encoding = SampleEncoding::SignedInteger;
    uint32_t channelMask = 0;    // always a mask that fits `channels`

    uint32_t bytesPerSample() const noexcept { return bitsPerSample / 8u; }
    uint32_t blockAlign() const noexcept { return bytesPerSample() * channels; }

    // Two formats whose frames have the same bytes for the same sound (a single
    // channel is mono wherever its mask places it).
    bool sameLayout(const AudioFormat& other) const noexcept {
        return sampleRate == other.sampleRate && channels == other.channels &&
               bitsPerSample == other.bitsPerSample && encoding == other.encoding &&
               (channels == 1 || channelMask == other.channelMask);
    }
};

}  // namespace zem::convert
