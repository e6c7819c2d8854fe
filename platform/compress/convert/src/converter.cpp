/*
 * Converts whole audio arrays, header included, into the target format, keeping at most one
 * running stream between calls. An array with the same input layout continues that stream; a
 * different layout finishes it and starts another, with the old stream's tail placed first in the
 * same result. flush() ends the stream and returns its tail. A target format must be set before
 * either call. Setting a target or calling reset() drops the running stream together with the
 * audio it still holds.
 */
#include "convert/converter.h"

#include <limits>
#include <new>

#include "convert/conversion_stream.h"
#include "convert/speaker_mask.h"

namespace zem::convert {

namespace {
// The result travels as one byte array with a signed 32-bit length.
constexpr size_t kMaxArrayBytes = std::numeric_limits<int32_t>::max();
}  // namespace

Converter::Converter() = default;
Converter::~Converter() = default;

// All checks come before the first change, so a refused target leaves the old one and its stream
// in place. The comparisons are signed, so a negative value is refused instead of wrapping to a
// large unsigned one.
ConvertError Converter::setTargetFormat(const TargetFormat& target) {
    if (target.sampleRate < static_cast<int32_t>(kMinSampleRate) ||
        target.sampleRate > static_cast<int32_t>(kMaxSampleRate))
        return ConvertError::SampleRateOutOfRange;
    if (target.channels < 1 || target.channels > static_cast<int32_t>(kMaxChannels))
        return ConvertError::ChannelsOutOfRange;
    if (target.bitsPerSample != 8 && target.bitsPerSample != 16 && target.bitsPerSample != 24 &&
        target.bitsPerSample != 32)
        return ConvertError::UnsupportedBitsPerSample;
    AudioFormat format;
    format.sampleRate = static_cast<uint32_t>(target.sampleRate);
    format.channels = static_cast<uint16_t>(target.channels);
    format.bitsPerSample = static_cast<uint16_t>(target.bitsPerSample);
    format.validBits = format.bitsPerSample;
    // PCM in wave formats is unsigned at 8 bits and signed above that. A 32-bit target therefore
    // means integers, not floats.
    format.encoding = format.bitsPerSample == 8 ? SampleEncoding::UnsignedInteger : SampleEncoding::SignedInteger;
    format.channelMask = normaliseChannelMask(format.channels, target.channelMask);
    // The running stream was built for the old target and cannot go on with the new one.
    stream_.reset();
    target_ = format;
    return ConvertError::None;
}

void Converter::reset() noexcept { stream_.reset(); }

ConvertError Converter::setParameter(std::string_view name, ParameterValue value) {
    return parameters_.set(name, value);
}

ConvertResult Converter::convert(std::span<const uint8_t> array) {
    const ParsedAudioArray parsed = parseAudioArray(array);
    if (parsed.error != ConvertError::None) return {parsed.error, {}};
    if (!target_) return {ConvertError::TargetNotSet, {}};
    try {
        return convertParsed(parsed.array);
    } catch (const std::bad_alloc&) {
        // The stream may have taken in part of the array before memory ran out, so continuing it
        // would leave a gap or repeat audio.
        stream_.reset();
        return {ConvertError::OutOfMemory, {}};
    }
}

ConvertResult Converter::convertParsed(const AudioArray& array) {
    const bool continues = stream_ && stream_->input().sameLayout(array.format);
    std::unique_ptr<ConversionStream> next;
    if (!continues) {
        ConvertError error = ConvertError::None;
        // The new stream is built beside the running one, so a failure here leaves the running one
        // untouched.
        next = ConversionStream::start(array.format, *target_, parameters_, error);
        if (!next) return {error, {}};
    }
    // Checked before anything moves, so that a refusal leaves the stream as it was.
    size_t frames = (continues ? stream_ : next)->maxOutputFrames(array.frameCount());
    // The old stream's tail goes into the same result and has to fit as well.
    if (!continues && stream_) frames += stream_->maxOutputFrames(0);
    // Dividing the limit instead of multiplying the frames keeps the test free of overflow. Room
    // is set aside for a header with the full extension, whichever header is written.
    if (frames > (kMaxArrayBytes - kWaveFormatExSize - kExtensibleExtensionSize) / target_->blockAlign())
        return {ConvertError::OutputTooLarge, {}};

    ConvertResult result;
    result.array = renderWaveHeader(*target_);
    if (!continues) {
        if (stream_) {
            // Moved out of the member first, so the old stream is gone even if finish() fails or
            // throws.
            auto previous = std::move(stream_);
            if (auto error = previous->finish(result.array); error != ConvertError::None) return {error, {}};
        }
        stream_ = std::move(next);
    }
    // After a failure the resampler stands somewhere inside the array, so the stream is dropped
    // and the next array starts a new one.
    if (auto error = stream_->convert(array, parameters_, result.array); error != ConvertError::None) {
        stream_.reset();
        return {error, {}};
    }
    return result;
}

// Without a running stream the result is a header with no audio, which is not an error.
ConvertResult Converter::flush() {
    if (!target_) return {ConvertError::TargetNotSet, {}};
    try {
        ConvertResult result;
        result.array = renderWaveHeader(*target_);
        if (stream_) {
            auto finished = std::move(stream_);
            if (auto error = finished->finish(result.array); error != ConvertError::None) return {error, {}};
        }
        return result;
    } catch (const std::bad_alloc&) {
        stream_.reset();
        return {ConvertError::OutOfMemory, {}};
    }
}

}  // namespace zem::convert
