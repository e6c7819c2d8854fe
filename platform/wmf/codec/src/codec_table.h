// Which libavcodec codec reads or writes a wave format tag.
#pragma once

#include <cstdint>
#include <optional>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "zem/codec/wave_format.h"

namespace zem::codec::detail {

// The decoder for a stream format, as the ASF demuxer of libavformat would pick it
// (PCM and float by their sample size); empty when none is supported.
std::optional<AVCodecID> decoderFor(const WaveFormat& stream);

// Samples per codec frame of the WMA family, from the stream's rate and flags; 0
// for codecs whose frames do not have one fixed length.
uint32_t wmaFrameLength(const WaveFormat& stream);

}  // namespace zem::codec::detail
