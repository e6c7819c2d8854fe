/*
 * Converts consecutive arrays of one stream by decoding to floating point, mixing to the target's
 * channels, resampling if the rates differ, and encoding onto the end of pcm. start prepares the
 * stream, convert takes each array in turn, and finish collects what the resampler still holds.
 * The resampler keeps its history between blocks and calls, which makes array boundaries seamless.
 * The delay is owed as silence and paid once, ahead of the first samples.
 */
#include "convert/conversion_stream.h"

#include <algorithm>
#include <cmath>

#include "convert/sample_codec.h"

namespace zem::convert {

namespace {
// Frames worked on at a time, so scratch memory stays small whatever the
// size of the array.
constexpr size_t kBlockFrames = 4096;
}  // namespace

std::unique_ptr<ConversionStream> ConversionStream::start(const AudioFormat& input, const AudioFormat& target,
                                                          const ConverterParameters& parameters,
                                                          ConvertError& error) {
    std::unique_ptr<ConversionStream> stream(new ConversionStream(input, target));
    error = ConvertError::None;
    // Float carries 24 significant bits, enough for targets up to 16 bits. This is set before the
    // resampler is made because both its quality and its sample type depend on it.
    stream->singlePrecision_ = target.bitsPerSample <= 16;
    if (input.sampleRate != target.sampleRate) {
        // High quality stays far below the target's own noise: 20-bit precision under 16-bit
        // output, 28-bit under wider output.
        const auto quality = !parameters.highQualityResampling() ? ResamplingQuality::Fast
                             : stream->singlePrecision_      ? ResamplingQuality::High
                                                             : ResamplingQuality::VeryHigh;
        // The channel count is the target's, since convertBlocks mixes before it resamples.
        stream->resampler_ = Resampler::create(input.sampleRate, target.sampleRate, target.channels, quality,
                                               stream->singlePrecision_, error);
        if (!stream->resampler_) return nullptr;
    }
    // Counted at the target rate because the silence bypasses the resampler: 10 ms at 44100 Hz is
    // 441 frames. The delay is read only here, so changing it later does not affect a running
    // stream.
    stream->owedSilenceFrames_ =
        static_cast<size_t>(std::llround(parameters.delayMilliseconds() * target.sampleRate / 1000.0));
    stream->updateMixer(parameters);
    return stream;
}

void ConversionStream::updateMixer(const ConverterParameters& parameters) {
    mixer_ = ChannelMixer(input_.channels, input_.channelMask, target_.channels, target_.channelMask,
                          parameters.gainFactor(), parameters.channelsAsIs());
    mixerIsIdentity_ = mixer_.isIdentity();
    mixerRevision_ = parameters.revision();
}

// The bound shrinks once the owed silence has been written.
size_t ConversionStream::maxOutputFrames(size_t inputFrames) const noexcept {
    const size_t converted = resampler_ ? resampler_->maxOutputFrames(inputFrames) : inputFrames;
    return converted + owedSilenceFrames_;
}

void ConversionStream::emitOwedSilence(std::vector<uint8_t>& pcm) {
    if (owedSilenceFrames_ == 0) return;
    // One buffer serves all rounds, the last using only its front: 10000 frames go out as 4096,
    // 4096 and 1808. Zeros pass through the encoder because 8-bit silence is byte 128, not 0.
    const std::vector<double> silence(std::min(owedSilenceFrames_, kBlockFrames) * target_.channels, 0.0);
    while (owedSilenceFrames_ > 0) {
        const size_t frames = std::min(owedSilenceFrames_, kBlockFrames);
        encodeSamples(std::span<const double>(silence).first(frames * target_.channels), target_.bitsPerSample, pcm);
        owedSilenceFrames_ -= frames;
    }
}

ConvertError ConversionStream::convert(const AudioArray& array, const ConverterParameters& parameters,
                                       std::vector<uint8_t>& pcm) {
    // Changed parameters take effect from this array on without disturbing the resampler. This has
    // to precede the shortcut below, which relies on an up-to-date mixerIsIdentity_.
    if (mixerRevision_ != parameters.revision()) updateMixer(parameters);
    emitOwedSilence(pcm);

    // Copying the bytes avoids a round trip through floating point.
    if (!resampler_ && mixerIsIdentity_ && input_.sameLayout(target_)) {
        pcm.insert(pcm.end(), array.pcm.begin(), array.pcm.end());
        return ConvertError::None;
    }

    // The sample type chosen here must be the one the resampler was created with.
    return singlePrecision_ ? convertBlocks(array, single_, pcm) : convertBlocks(array, double_, pcm);
}

template <class Sample>
ConvertError ConversionStream::convertBlocks(const AudioArray& array, Scratch<Sample>& scratch,
                                             std::vector<uint8_t>& pcm) {
    // Blocks are whole frames, so no frame is split between two rounds. The array must hold whole
    // frames too, as the buffer is sized by frames while decodeSamples counts samples from the
    // bytes.
    const size_t blockBytes = kBlockFrames * input_.blockAlign();
    for (size_t offset = 0; offset < array.pcm.size(); offset += blockBytes) {
        const auto block = array.pcm.subspan(offset, std::min(blockBytes, array.pcm.size() - offset));
        const size_t frames = block.size() / input_.blockAlign();
        scratch.decoded.resize(frames * input_.channels);
        decodeSamples(input_, block, scratch.decoded.data());
        const SampleBuffer<Sample>* mixed = &scratch.decoded;
        if (!mixerIsIdentity_) {
            scratch.mixed.resize(frames * target_.channels);
            mixer_.mix(scratch.decoded.data(), frames, scratch.mixed.data());
            mixed = &scratch.mixed;
        }
        if (!resampler_) {
            encodeSamples(std::span<const Sample>(*mixed), target_.bitsPerSample, pcm);
            continue;
        }
        // The resampler appends, so without clearing, the previous block would be encoded again.
        scratch.resampled.clear();
        if (auto error = resampler_->process(mixed->data(), frames, scratch.resampled); error != ConvertError::None)
            return error;
        encodeSamples(std::span<const Sample>(scratch.resampled), target_.bitsPerSample, pcm);
    }
    return ConvertError::None;
}

template <class Sample>
ConvertError ConversionStream::drainResampler(Scratch<Sample>& scratch, std::vector<uint8_t>& pcm) {
    scratch.resampled.clear();
    const ConvertError error = resampler_->drain(scratch.resampled);
    encodeSamples(std::span<const Sample>(scratch.resampled), target_.bitsPerSample, pcm);
    return error;
}

ConvertError ConversionStream::finish(std::vector<uint8_t>& pcm) {
    // Covers a stream that ends before any array was converted.
    emitOwedSilence(pcm);
    if (!resampler_) return ConvertError::None;
    const ConvertError error = singlePrecision_ ? drainResampler(single_, pcm) : drainResampler(double_, pcm);
    // A second finish then adds nothing. No convert may follow, because without the resampler it
    // would write samples at the input rate.
    resampler_.reset();
    return error;
}

}  // namespace zem::convert
