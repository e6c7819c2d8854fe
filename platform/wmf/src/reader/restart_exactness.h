// Whether a decoder started afresh in the middle of a stream gives the same
// samples as the decode from the start does at that place.
//
// WMA 1 and 2 fill some high bands with noise from a table that the decoder
// walks through for the whole stream; where the codec's rate rules switch that
// noise on, a fresh decoder starts the walk at another place and its output
// differs slightly. WMA Voice carries filter state across frames for as long as
// the stream runs, and so do the MPEG audio layers (bit reservoir, filter bank)
// and AC-3 (overlapping transforms). For those streams an exact position can only be reached by
// decoding from the start.
#pragma once

#include "zem/codec/wave_format.h"

namespace zem::wmf {

bool RestartIsExact(const zem::codec::WaveFormat& stream);

}  // namespace zem::wmf
