#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "convert/convert_error.h"
#include "zem/base/uninitialised_allocator.h"

namespace zem::convert {

// Room for samples that are about to be written: the next step overwrites them anyway.
template <class T>
using SampleBuffer = std::vector<T, zem::base::UninitialisedAllocator<T>>;

enum class ResamplingQuality {
    VeryHigh,  // 28-bit precision: far below the noise of any output size
    High,      // 20-bit precision: far below the noise of 16-bit output
    Fast,      // 16-bit precision, medium roll-off: enough for 16-bit output
};

// A streaming rate converter over interleaved floats or doubles (the kind chosen when it is
// made). State carries from one process() call to the next, so a signal cut into blocks comes
// out exactly as it would in one piece; drain() ends the stream and returns the tail.
class Resampler {
public:
    static std::unique_ptr<Resampler> create(double inputRate, double outputRate, unsigned channels,
                                             ResamplingQuality quality, bool singlePrecision, ConvertError& error);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Appends to `out` whatever output the new frames make available. Sample is float for a
    // single-precision resampler, double otherwise.
    template <class Sample>
    ConvertError process(const Sample* in, size_t frames, SampleBuffer<Sample>& out);
    template <class Sample>
    ConvertError drain(SampleBuffer<Sample>& out);

    // Output frames the converter can still emit for `inputFrames` more input.
    size_t maxOutputFrames(size_t inputFrames) const noexcept;

private:
    struct Handle;
    Resampler(std::unique_ptr<Handle> handle, double ratio, unsigned channels) noexcept;
    template <class Sample>
    ConvertError run(const Sample* in, size_t frames, SampleBuffer<Sample>& out);

    std::unique_ptr<Handle> handle_;
    double ratio_;
    unsigned channels_;
};

}  // namespace zem::convert
