#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "convert/convert_error.h"

namespace zem::convert {

enum class ResamplingQuality {
    High,  // 28-bit precision: far below the noise of any output size
    Fast,  // 16-bit precision, medium roll-off: enough for 16-bit output
};

// A streaming rate converter over interleaved doubles. State carries from one
// process() call to the next, so a signal cut into blocks comes out exactly
// as it would in one piece; drain() ends the stream and returns the tail.
class Resampler {
public:
    static std::unique_ptr<Resampler> create(double inputRate, double outputRate, unsigned channels,
                                             ResamplingQuality quality, ConvertError& error);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Appends to `out` whatever output the new frames make available.
    ConvertError process(const double* in, size_t frames, std::vector<double>& out);
    ConvertError drain(std::vector<double>& out);

    // Output frames the converter can still emit for `inputFrames` more input.
    size_t maxOutputFrames(size_t inputFrames) const noexcept;

private:
    struct Handle;
    Resampler(std::unique_ptr<Handle> handle, double ratio, unsigned channels) noexcept;
    ConvertError run(const double* in, size_t frames, std::vector<double>& out);

    std::unique_ptr<Handle> handle_;
    double ratio_;
    unsigned channels_;
};

}  // namespace zem::convert
