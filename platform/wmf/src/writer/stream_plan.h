// What the writer makes of a profile: the one audio stream it encodes, with the
// encoder settings, the PCM its input takes and the stream's own values. Taken
// from the profile when it is set, so that later changes to the profile object
// do not reach a file being written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zem/codec/audio_encoder.h"
#include "zem/profile/profile.h"

namespace zem::wmf {

struct WriterStreamPlan {
    uint16_t streamNumber = 1;
    std::u16string streamName;
    std::u16string inputName;
    uint32_t bitrate = 0;        // bits per second, as the profile says
    uint32_t prerollMs = 3000;   // the stream's buffer window
    std::string languageTag;
    zem::codec::EncoderSettings encoder;
    // WAVEFORMATEX (+ extension) of the PCM the input takes: the stream's rate and
    // channel count, WAVE_FORMAT_EXTENSIBLE with the speaker mask above two channels.
    std::vector<uint8_t> inputFormat;
    uint16_t inputBitsPerSample = 16;
    uint32_t channelMask = 0;

    bool passesPcmThrough() const { return encoder.formatTag == zem::base::kTagPcm; }
};

// Nothing when the profile has no audio stream the encoder can produce.
std::optional<WriterStreamPlan> PlanAudioStream(const zem::profile::Profile& profile);

}  // namespace zem::wmf
