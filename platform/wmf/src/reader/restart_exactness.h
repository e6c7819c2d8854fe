// How a decoder started afresh in the middle of a stream compares with the decode
// from the start at that place.
//
// WMA 1 and 2 fill some high bands with noise from a table that the decoder
// walks through for the whole stream; where the codec's rate rules switch that
// noise on, a fresh decoder starts the walk at another place, so those bands carry
// other noise of the same envelope. Everything else comes out byte for byte as in
// the decode from the start (measured: the difference stays 40 to 56 dB below
// music-like signals, and 21 to 29 dB below voice-like noise bursts).
// WMA Voice carries filter state across frames for as long as the stream runs,
// and so do the MPEG audio layers (bit reservoir, filter bank) and AC-3
// (overlapping transforms): restarted, they would be wrong, not merely other noise.
#pragma once

#include "zem/base/wave_format.h"

namespace zem::wmf {

enum class Restart {
    Exact,         // the same samples as the decode from the start
    OtherNoise,    // the same, except for the bands the decoder fills with noise
    FromStartOnly, // only a decode from the start gives the right samples
};

Restart RestartOf(const zem::base::WaveFormat& stream);

// The decoder places output after a restart on the codec's own frame length (the WMA family with
// its frame flags); otherwise on the lattice of the frame lengths it has seen from the start, so
// that where a restart lands depends on how much the decoder had decoded before it.
bool PlacedOnCodecFrames(const zem::base::WaveFormat& stream);

}  // namespace zem::wmf
