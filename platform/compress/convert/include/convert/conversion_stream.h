#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/audio_array.h"
#include "convert/channel_mixer.h"
#include "convert/converter_parameters.h"
#include "convert/resampler.h"

namespace zem::convert {

// The state of one run of arrays in one input format: the resampler's filter
// memory and the silence still owed by a start delay. Arrays of a stream
// join seamlessly; finish() hands out what the filter still holds.
class ConversionStream {
public:
    static std::unique_ptr<ConversionStream> start(const AudioFormat& input, const AudioFormat& target,
                                                   const ConverterParameters& parameters, ConvertError& error);

    const AudioFormat& input() const noexcept { return input_; }

    // Most output frames the next convert() of `inputFrames` frames and a
    // finish() after it can produce, for a size check before any work.
    size_t maxOutputFrames(size_t inputFrames) const noexcept;

    // Appends the target-format PCM of `array` to `pcm`.
    ConvertError convert(const AudioArray& array, const ConverterParameters& parameters, std::vector<uint8_t>& pcm);
    ConvertError finish(std::vector<uint8_t>& pcm);

private:
    ConversionStream(const AudioFormat& input, const AudioFormat& target) : input_(input), target_(target) {}
    void updateMixer(const ConverterParameters& parameters);
    void emitOwedSilence(std::vector<uint8_t>& pcm);
    template <class Sample>
    struct Scratch {
        SampleBuffer<Sample> decoded;
        SampleBuffer<Sample> mixed;
        SampleBuffer<Sample> resampled;
    };
    template <class Sample>
    ConvertError convertBlocks(const AudioArray& array, Scratch<Sample>& scratch, std::vector<uint8_t>& pcm);
    template <class Sample>
    ConvertError drainResampler(Scratch<Sample>& scratch, std::vector<uint8_t>& pcm);

    AudioFormat input_;
    AudioFormat target_;
    std::unique_ptr<Resampler> resampler_;
    ChannelMixer mixer_;
    bool mixerIsIdentity_ = false;  // then the decoded samples go on as they are
    uint64_t mixerRevision_ = 0;
    size_t owedSilenceFrames_ = 0;
    // Floats carry a 24-bit mantissa, well beyond targets of up to 16 bits; wider ones get doubles.
    bool singlePrecision_ = false;
    Scratch<float> single_;
    Scratch<double> double_;
};

}  // namespace zem::convert
