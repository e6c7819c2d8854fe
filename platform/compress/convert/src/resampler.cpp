/*
 * Wraps one soxr stream for interleaved samples of a single type, fixed at creation. process feeds
 * input and drain signals its end, and both use run, which appends to the caller's buffer and
 * repeats until soxr has taken all input and has no more output ready. Call process any number of
 * times, then drain once.
 */
#include "convert/resampler.h"

#include <soxr.h>

#include <cmath>

namespace zem::convert {

// Owns the soxr state, so it is freed on every path, including a failed create.
struct Resampler::Handle {
    soxr_t soxr = nullptr;
    ~Handle() {
        if (soxr) soxr_delete(soxr);
    }
};

namespace {

// Fast leaves the switch and gets the medium recipe, as would a value outside the enumeration.
unsigned long recipeOf(ResamplingQuality quality) {
    switch (quality) {
        case ResamplingQuality::VeryHigh: return SOXR_VHQ;
        case ResamplingQuality::High: return SOXR_HQ;
        case ResamplingQuality::Fast: break;
    }
    return SOXR_MQ;
}

}  // namespace

std::unique_ptr<Resampler> Resampler::create(double inputRate, double outputRate, unsigned channels,
                                             ResamplingQuality quality, bool singlePrecision, ConvertError& error) {
    const soxr_datatype_t kind = singlePrecision ? SOXR_FLOAT32_I : SOXR_FLOAT64_I;
    const soxr_io_spec_t io = soxr_io_spec(kind, kind);
    const soxr_quality_spec_t recipe = soxr_quality_spec(recipeOf(quality), 0);
    // One thread: conversions run on the caller's thread, block after block.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    auto handle = std::make_unique<Handle>();
    soxr_error_t failure = nullptr;
    handle->soxr = soxr_create(inputRate, outputRate, channels, &failure, &io, &recipe, &runtime);
    if (failure || !handle->soxr) {
        error = ConvertError::ResamplerFailed;
        return nullptr;
    }
    error = ConvertError::None;
    return std::unique_ptr<Resampler>(new Resampler(std::move(handle), outputRate / inputRate, channels));
}

Resampler::Resampler(std::unique_ptr<Handle> handle, double ratio, unsigned channels) noexcept
    : handle_(std::move(handle)), ratio_(ratio), channels_(channels) {}

// Defaulted here, where Handle is a complete type that unique_ptr can delete.
Resampler::~Resampler() = default;

size_t Resampler::maxOutputFrames(size_t inputFrames) const noexcept {
    // The filter's delay line can hold back up to a few thousand frames that
    // come out later; leave room for them on top of the plain ratio.
    return static_cast<size_t>(std::ceil(static_cast<double>(inputFrames) * ratio_)) + 16384;
}

template <class Sample>
ConvertError Resampler::run(const Sample* in, size_t frames, SampleBuffer<Sample>& out) {
    const size_t chunk = maxOutputFrames(frames);
    for (;;) {
        const size_t start = out.size();
        // Grows by a full chunk for soxr to write into, then is trimmed to what was produced, even
        // on failure. Earlier contents of out stay in place.
        out.resize(start + chunk * channels_);
        size_t consumed = 0;
        size_t produced = 0;
        // A null input tells soxr that the signal has ended and its delay line should be emptied.
        const soxr_error_t failure =
            soxr_process(handle_->soxr, in, frames, &consumed, out.data() + start, chunk, &produced);
        out.resize(start + produced * channels_);
        if (failure) return ConvertError::ResamplerFailed;
        if (in) {
            in += consumed * channels_;
            frames -= consumed;
        }
        // A full output buffer may mean more is waiting; otherwise done.
        if (produced < chunk && (in == nullptr || frames == 0)) return ConvertError::None;
        // Without progress on either side the loop would never end.
        if (in && consumed == 0 && produced == 0) return ConvertError::ResamplerFailed;
    }
}

template <class Sample>
ConvertError Resampler::process(const Sample* in, size_t frames, SampleBuffer<Sample>& out) {
    // An empty buffer may have a null pointer, which run would take for the end of the stream.
    if (frames == 0) return ConvertError::None;
    return run(in, frames, out);
}

template <class Sample>
ConvertError Resampler::drain(SampleBuffer<Sample>& out) {
    return run(static_cast<const Sample*>(nullptr), 0, out);
}

template ConvertError Resampler::process<float>(const float*, size_t, SampleBuffer<float>&);
template ConvertError Resampler::process<double>(const double*, size_t, SampleBuffer<double>&);
template ConvertError Resampler::drain<float>(SampleBuffer<float>&);
template ConvertError Resampler::drain<double>(SampleBuffer<double>&);

}  // namespace zem::convert
