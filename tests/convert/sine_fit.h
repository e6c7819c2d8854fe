#pragma once

#include <cstddef>
#include <span>

namespace zem::convert::test {

// Least-squares fit of a*cos + b*sin + dc at a known frequency over
// samples [begin, end) of one channel: the fitted sine is the fundamental,
// what is left is distortion and noise (a perfect notch).
struct SineFit {
    double amplitude = 0;
    double phase = 0;          // radians at sample 0
    double residualRms = 0;
    double thdPlusNoiseDb() const;
};

SineFit fitSine(std::span<const double> interleaved, unsigned channels, unsigned channel, double rate,
                double frequency, size_t begin, size_t end);

// Frequency from the phase drift between two fits half a second apart.
double measureFrequency(std::span<const double> interleaved, unsigned channels, double rate, double nominal);

}  // namespace zem::convert::test
