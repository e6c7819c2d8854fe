// Which libavcodec codec reads or writes a wave format tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "zem/base/wave_format.h"

namespace zem::codec::detail {

// The decoder for a stream format, as the ASF demuxer of libavformat picks it: PCM and float by
// their sample size, every other tag through libavformat's table of wave format tags; empty
// when libavcodec knows no codec for it.
std::optional<AVCodecID> decoderFor(const base::WaveFormat& stream);

// "0x0042 (G.723.1)": a format tag and the name libavcodec gives its codec.
std::string formatTagName(uint16_t tag);

// Samples per codec frame of the WMA family, from the stream's rate and flags; 0
// for codecs whose frames do not have one fixed length.
uint32_t wmaFrameLength(const base::WaveFormat& stream);

}  // namespace zem::codec::detail
