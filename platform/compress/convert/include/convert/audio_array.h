#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "convert/audio_format.h"
#include "convert/convert_error.h"
#include "zem/base/wave_format.h"

namespace zem::convert {

inline constexpr uint16_t kWaveFormatPcm = base::kTagPcm;
inline constexpr uint16_t kWaveFormatIeeeFloat = base::kTagIeeeFloat;
inline constexpr uint16_t kWaveFormatExtensible = base::kTagExtensible;
inline constexpr size_t kWaveFormatExSize = base::kWaveFormatExSize;
inline constexpr uint16_t kExtensibleExtensionSize = base::kExtensibleExtensionSize;

// A checked audio array: its format and a view of its PCM frames, which stay
// in the caller's buffer.
struct AudioArray {
    AudioFormat format;
    std::span<const uint8_t> pcm;
    size_t headerSize = 0;  // 18 + cbSize

    size_t frameCount() const noexcept { return pcm.size() / format.blockAlign(); }
};

struct ParsedAudioArray {
    ConvertError error = ConvertError::None;
    AudioArray array;
};

// Reads the wave-format header at the front of `bytes` and checks that it
// describes PCM the converter can read and that the rest is whole frames. An
// extensible header without a usable channel mask gets the default one.
ParsedAudioArray parseAudioArray(std::span<const uint8_t> bytes) noexcept;

// The header of an array in `format` (integer PCM): a plain WAVEFORMATEX
// with cbSize 0 where that says everything (mono or standard stereo, at most
// 16 bits), WAVE_FORMAT_EXTENSIBLE carrying the channel mask otherwise.
std::vector<uint8_t> renderWaveHeader(const AudioFormat& format);

}  // namespace zem::convert
