// The wave format of a stream as an ASF stream properties object carries it: the
// shared model, under the names the codec adapter has always used.
#pragma once

#include "zem/base/wave_format.h"
#include "zem/codec/codec_result.h"

namespace zem::codec {

using base::kExtensibleExtensionSize;
using base::kTagExtensible;
using base::kTagIeeeFloat;
using base::kTagPcm;
using base::kTagWma1;
using base::kTagWma2;
using base::kTagWmaLossless;
using base::kTagWmaPro;
using base::kTagWmaVoice;
using base::kWaveFormatExSize;
using base::WaveFormat;

}  // namespace zem::codec
