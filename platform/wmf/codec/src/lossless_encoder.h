// The WMA 9 Lossless encoder: interleaved 16- or 24-bit PCM in, stream packets of a fixed
// size out, each a run of codec frames as the format's decoders read them.
//
// The format predicts every sample from those before it with filters that adapt as they go
// (a fixed first-order filter, the mid/side split of a stereo pair, cascaded sign-sign LMS
// filters) and codes what is left with an adaptive Rice code. A decoder runs the same
// filters on what it has decoded, so the encoder runs them on the very samples it codes, in
// the same integer arithmetic, and its predictions are the decoder's to the bit.
//
// The filters start from nothing at a seekable frame, the first frame that begins in each
// packet, so that a decode from any packet is exact from that frame on. Which set-up the
// filters use is chosen there, by the bits the candidates cost on that frame.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "zem/codec/audio_encoder.h"

namespace zem::codec::detail {

class LosslessEncoder {
public:
    static Result<std::unique_ptr<LosslessEncoder>> create(const EncoderSettings& settings);
    ~LosslessEncoder();
    LosslessEncoder(const LosslessEncoder&) = delete;
    LosslessEncoder& operator=(const LosslessEncoder&) = delete;

    const base::WaveFormat& streamFormat() const;
    const base::WaveFormat& inputFormat() const;
    uint32_t frameSize() const;   // samples per codec frame
    uint32_t bitRate() const;     // what the stream format states

    Status push(std::span<const uint8_t> pcm, std::vector<EncodedPacket>& out);
    Status flush(std::vector<EncodedPacket>& out);

    struct State;

private:
    explicit LosslessEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace zem::codec::detail
