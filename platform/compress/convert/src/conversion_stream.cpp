/*
 * Turns PCM in one input format into PCM in one target format and keeps its state from array to
 * array. Samples are decoded to doubles, mixed to the target's channels and gain, resampled if the
 * rates differ, and appended as bytes to the caller's vector. Mixing comes before resampling, so
 * the resampler is created with the target's channel count. The silence for the configured delay
 * is owed from the start and goes out ahead of the first audio. finish() must be the last call, as
 * it gives up the resampler.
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
    if (input.sampleRate != target.sampleRate) {
        const auto quality =
            parameters.highQualityResampling() ? ResamplingQuality::High : ResamplingQuality::Fast;
        stream->resampler_ = Resampler::create(input.sampleRate, target.sampleRate, target.channels, quality, error);
        if (!stream->resampler_) return nullptr;
    }
    // The delay is counted in target frames: 250 ms at 48000 Hz gives 12000. It is read only here,
    // so a later change of the delay settings does not affect a stream already running.
    stream->owedSilenceFrames_ =
        static_cast<size_t>(std::llround(parameters.delayMilliseconds() * target.sampleRate / 1000.0));
    stream->updateMixer(parameters);
    return stream;
}

// Records the revision the mixer was built from, so that convert() finds out with one comparison
// whether the settings have changed since.
void ConversionStream::updateMixer(const ConverterParameters& parameters) {
    mixer_ = ChannelMixer(input_.channels, input_.channelMask, target_.channels, target_.channelMask,
                          parameters.gainFactor(), parameters.channelsAsIs());
    mixerRevision_ = parameters.revision();
}

// Must be asked before convert(), which pays out the owed silence counted here. With 0 input
// frames it bounds what finish() can still produce.
size_t ConversionStream::maxOutputFrames(size_t inputFrames) const noexcept {
    const size_t converted = resampler_ ? resampler_->maxOutputFrames(inputFrames) : inputFrames;
    return converted + owedSilenceFrames_;
}

void ConversionStream::emitOwedSilence(std::vector<uint8_t>& pcm) {
    if (owedSilenceFrames_ == 0) return;
    // Sized once for the largest block; a shorter last block uses only the front of it. 10000 owed
    // frames go out as 4096, 4096 and 1808.
    const std::vector<double> silence(std::min(owedSilenceFrames_, kBlockFrames) * target_.channels, 0.0);
    while (owedSilenceFrames_ > 0) {
        const size_t frames = std::min(owedSilenceFrames_, kBlockFrames);
        // Silence goes through the encoder because it is not zero bytes in every format: an 8-bit
        // sample at rest is 128.
        encodeSamples(std::span(silence).first(frames * target_.channels), target_.bitsPerSample, pcm);
        owedSilenceFrames_ -= frames;
    }
}

void ConversionStream::encode(const std::vector<double>& samples, std::vector<uint8_t>& pcm) {
    encodeSamples(samples, target_.bitsPerSample, pcm);
}

ConvertError ConversionStream::convert(const AudioArray& array, const ConverterParameters& parameters,
                                       std::vector<uint8_t>& pcm) {
    // Changed settings take effect at the start of an array, and the resampler keeps its history
    // across the change.
    if (mixerRevision_ != parameters.revision()) updateMixer(parameters);
    emitOwedSilence(pcm);

    // Bytes are copied unchanged only if no step would alter them: same rate, same layout and a
    // mixer that does nothing.
    if (!resampler_ && mixer_.isIdentity() && input_.sameLayout(target_)) {
        pcm.insert(pcm.end(), array.pcm.begin(), array.pcm.end());
        return ConvertError::None;
    }

    // A block is a whole number of input frames, so no frame is split between two rounds. The last
    // block may be shorter.
    const size_t blockBytes = kBlockFrames * input_.blockAlign();
    for (size_t offset = 0; offset < array.pcm.size(); offset += blockBytes) {
        const auto block = array.pcm.subspan(offset, std::min(blockBytes, array.pcm.size() - offset));
        const size_t frames = block.size() / input_.blockAlign();
        decoded_.resize(frames * input_.channels);
        decodeSamples(input_, block, decoded_.data());
        mixed_.resize(frames * target_.channels);
        mixer_.mix(decoded_.data(), frames, mixed_.data());
        if (!resampler_) {
            encode(mixed_, pcm);
            continue;
        }
        // The resampler appends, so the previous block's output has to go first or it would be
        // encoded twice.
        resampled_.clear();
        if (auto error = resampler_->process(mixed_.data(), frames, resampled_); error != ConvertError::None)
            return error;
        encode(resampled_, pcm);
    }
    return ConvertError::None;
}

// Also pays the silence if no convert() call has done so, then collects the frames the resampler's
// filter still holds.
ConvertError ConversionStream::finish(std::vector<uint8_t>& pcm) {
    emitOwedSilence(pcm);
    if (!resampler_) return ConvertError::None;
    resampled_.clear();
    const ConvertError error = resampler_->drain(resampled_);
    encode(resampled_, pcm);
    resampler_.reset();
    return error;
}

}  // namespace zem::convert
