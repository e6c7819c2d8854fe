/*
 * Measures the level, purity and frequency of a sine in interleaved samples. fitSine solves a
 * three-term least-squares problem at a known frequency and counts everything the fit leaves over
 * as distortion and noise. measureFrequency fits two separate windows and turns the phase change
 * between them into a frequency offset.
 */
#include "sine_fit.h"

#include <array>
#include <cmath>
#include <numbers>

namespace zem::convert::test {

// Dividing the amplitude by the square root of 2 gives the RMS of the sine, so RMS is compared
// with RMS. Amplitude 1 with a residual of 0.0000707 gives -80 dB.
double SineFit::thdPlusNoiseDb() const { return 20 * std::log10(residualRms / (amplitude / std::sqrt(2.0))); }

namespace {
double det3(const std::array<std::array<double, 3>, 3>& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}
}  // namespace

SineFit fitSine(std::span<const double> x, unsigned channels, unsigned channel, double rate, double frequency,
                size_t begin, size_t end) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    std::array<std::array<double, 3>, 3> m{};
    std::array<double, 3> v{};
    for (size_t n = begin; n < end; ++n) {
        // The angle uses the absolute index n, not the distance from begin, so phases from
        // different windows can be compared.
        const std::array<double, 3> basis = {std::cos(w * n), std::sin(w * n), 1.0};
        const double s = x[n * channels + channel];
        for (int i = 0; i < 3; ++i) {
            v[i] += basis[i] * s;
            for (int j = 0; j < 3; ++j) m[i][j] += basis[i] * basis[j];
        }
    }
    // Solves the normal equations by Cramer's rule. The window needs at least three samples, or
    // the determinant is zero.
    const double d = det3(m);
    std::array<double, 3> coef{};
    for (int k = 0; k < 3; ++k) {
        auto mk = m;
        for (int i = 0; i < 3; ++i) mk[i][k] = v[i];
        coef[k] = det3(mk) / d;
    }
    double residual = 0;
    for (size_t n = begin; n < end; ++n) {
        const double fitted = coef[0] * std::cos(w * n) + coef[1] * std::sin(w * n) + coef[2];
        const double e = x[n * channels + channel] - fitted;
        residual += e * e;
    }
    SineFit fit;
    fit.amplitude = std::hypot(coef[0], coef[1]);
    // The fit is read as A*cos(wn + phase), where the sine coefficient is -A*sin(phase), hence the
    // minus sign. A pure sine has phase -pi/2.
    fit.phase = std::atan2(-coef[1], coef[0]);
    fit.residualRms = std::sqrt(residual / static_cast<double>(end - begin));
    return fit;
}

double measureFrequency(std::span<const double> x, unsigned channels, double rate, double nominal) {
    // The windows start at 0.1 s and 0.6 s and last 0.2 s, so the signal must be at least 0.8 s
    // long.
    const auto window = static_cast<size_t>(rate * 0.2);
    const auto first = static_cast<size_t>(rate * 0.1);
    const auto second = first + static_cast<size_t>(rate * 0.5);
    const SineFit a = fitSine(x, channels, 0, rate, nominal, first, first + window);
    const SineFit b = fitSine(x, channels, 0, rate, nominal, second, second + window);
    // Each fit's phase is referred to sample 0, so drift shows as a difference.
    double drift = b.phase - a.phase;
    // Wraps the drift into -pi to pi. Over half a second that makes offsets below 1 Hz from
    // nominal unambiguous.
    drift = std::remainder(drift, 2 * std::numbers::pi);
    const double seconds = static_cast<double>(second - first) / rate;
    return nominal + drift / (2 * std::numbers::pi * seconds);
}

}  // namespace zem::convert::test
