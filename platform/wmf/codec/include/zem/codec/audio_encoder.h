// Encodes interleaved PCM for an ASF audio stream: 16-bit into WMA 1 and WMA 2 through
// libavcodec, 16- or 24-bit into WMA 9 Lossless with the encoder of this module, or PCM
// passed through in fixed blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "zem/codec/codec_result.h"
#include "zem/base/wave_format.h"

namespace zem::codec {

struct EncoderSettings {
    uint16_t formatTag = base::kTagWma2;  // base::kTagWma1, base::kTagWma2, base::kTagWmaLossless or base::kTagPcm
    uint32_t sampleRate = 44100;
    uint16_t channels = 2;
    uint32_t bitRate = 128000;       // bits per second asked for; the codec rounds it to whole blocks
    uint32_t pcmBlockFrames = 2048;  // frames per packet when passing PCM through
    uint16_t bitsPerSample = 16;     // of the input; 24 is taken by WMA 9 Lossless only
};

struct EncodedPacket {
    std::vector<uint8_t> data;
    // First sample the packet carries, counted from the first sample pushed; the
    // codec's priming and the silence put before the input make the first packets
    // start before 0.
    int64_t ptsSamples = 0;
    int64_t durationSamples = 0;
    // Presentation time for the ASF payload, 100-ns units: shifted by the delay so that
    // the first packet is at 0, as libavformat's muxer writes it.
    int64_t time100ns = 0;
};

// Made through the codec module (codec_module.h) by the runtime, which reaches it only through
// this object: every member a caller uses after create() is virtual.
class AudioEncoder {
public:
    static Result<std::unique_ptr<AudioEncoder>> create(const EncoderSettings& settings);
    virtual ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // What the ASF stream properties object must carry: wave format fields and the
    // codec extra data, so that any WMA decoder reads the packets.
    virtual const base::WaveFormat& streamFormat() const;
    // The PCM that push() takes.
    virtual const base::WaveFormat& inputFormat() const;
    virtual uint32_t frameSize() const;  // samples per packet
    // Samples the packets carry before the first one pushed (encoder priming and the
    // silence that makes a decode from the first packet begin with the first sample pushed).
    virtual uint32_t delay() const;
    virtual uint32_t bitRate() const;    // what the stream really carries

    // Takes whole frames of inputFormat() in any number; appends finished packets to `out`.
    virtual Status push(std::span<const uint8_t> pcm, std::vector<EncodedPacket>& out);
    // End of input: encodes what is left, padded with silence so that a decode gives back
    // every sample pushed (and then silence).
    virtual Status flush(std::vector<EncodedPacket>& out);

private:
    struct State;
    explicit AudioEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace zem::codec
