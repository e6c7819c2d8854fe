/*
 * Wraps a soxr stream that resamples interleaved doubles. process() feeds frames and appends
 * whatever output is ready; drain() tells soxr that the input has ended and appends the rest. Both
 * go through run(), which keeps calling soxr until the input is used up and the output chunk is no
 * longer filled. Nothing may be fed after drain().
 */
#include "convert/resampler.h"

#include <soxr.h>

#include <cmath>

namespace zem::convert {

// Owns the soxr state. The null check covers a handle whose soxr_create() gave nothing back.
struct Resampler::Handle {
    soxr_t soxr = nullptr;
    ~Handle() {
        if (soxr) soxr_delete(soxr);
    }
};

std::unique_ptr<Resampler> Resampler::create(double inputRate, double outputRate, unsigned channels,
                                             ResamplingQuality quality, ConvertError& error) {
    // Interleaved doubles on both sides, the layout in which the mixer's output arrives and the
    // encoder reads.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t recipe =
        soxr_quality_spec(quality == ResamplingQuality::High ? SOXR_VHQ : SOXR_MQ, 0);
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

// Defined here because destroying the unique_ptr needs the complete Handle type.
Resampler::~Resampler() = default;

// An upper bound, not a forecast: 4096 frames from 44100 to 48000 Hz give 4459, plus the reserve,
// 20843.
size_t Resampler::maxOutputFrames(size_t inputFrames) const noexcept {
    // The filter's delay line can hold back up to a few thousand frames that
    // come out later; leave room for them on top of the plain ratio.
    return static_cast<size_t>(std::ceil(static_cast<double>(inputFrames) * ratio_)) + 16384;
}

// Appends to out and leaves its earlier contents alone. A null input pointer is soxr's sign for
// the end of the input.
ConvertError Resampler::run(const double* in, size_t frames, std::vector<double>& out) {
    const size_t chunk = maxOutputFrames(frames);
    for (;;) {
        const size_t start = out.size();
        // Grown by a full chunk so that soxr writes straight into the vector, then cut back to
        // what was produced. The position is kept as an index because resize() may move the
        // storage.
        out.resize(start + chunk * channels_);
        size_t consumed = 0;
        size_t produced = 0;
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
        // A round that neither takes nor gives anything would repeat forever, so it is treated as
        // a failure.
        if (in && consumed == 0 && produced == 0) return ConvertError::ResamplerFailed;
    }
}

ConvertError Resampler::process(const double* in, size_t frames, std::vector<double>& out) {
    // An empty block may come with a null pointer, which run() would take for the end of the
    // input.
    if (frames == 0) return ConvertError::None;
    return run(in, frames, out);
}

ConvertError Resampler::drain(std::vector<double>& out) { return run(nullptr, 0, out); }

}  // namespace zem::convert
