// Audio arrays as the component takes them: the wave format of the PCM, then its
// interleaved frames.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "ZemAudioFileWMA3.h"
#include "atl/safearray.h"

namespace zemwma {

struct PcmShape {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 16;
    uint32_t channelMask = 0;  // WAVE_FORMAT_EXTENSIBLE above two channels, with this mask
    size_t FrameBytes() const { return static_cast<size_t>(bitsPerSample / 8) * channels; }
};

zem::atl::SafeArrayPtr MakeAudioArray(const PcmShape& shape, std::span<const uint8_t> frames);
// An array of room for `frames` frames that `fill` writes in place and answers how many it wrote;
// the array is cut to those. No array when it wrote none.
zem::atl::SafeArrayPtr MakeAudioArray(const PcmShape& shape, size_t frames,
                                      const std::function<size_t(std::span<uint8_t> room)>& fill);

// WriteFile; HostError with the component's message, and the reason `why` gives, when it fails.
void WriteArray(IAudioFileWMA3* file, const zem::atl::SafeArrayPtr& array,
                const std::function<std::string()>& why = {});

// The default speaker mask Windows gives 1 to 8 channels.
uint32_t DefaultSpeakerMask(uint16_t channels);

}  // namespace zemwma
