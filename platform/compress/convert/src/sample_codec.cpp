#include "convert/sample_codec.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace zem::convert {

namespace {

// Takes 1 to 4 bytes, lowest first, whatever the byte order of the machine. The 16-bit bytes 00 80
// become 0x80000000, which decodes to -1.0.
int32_t readSigned(const uint8_t* p, unsigned bytes) noexcept {
    uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
    // Left-align so that the sign bit of every size lands in bit 31.
    value <<= 8 * (4 - bytes);
    return static_cast<int32_t>(value);
}

float readFloat(const uint8_t* p) noexcept {
    uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                    (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    const float value = std::bit_cast<float>(bits);
    if (std::isnan(value)) return 0.0f;
    if (std::isinf(value)) return value > 0 ? FLT_MAX : -FLT_MAX;
    return value;
}

}  // namespace

template <class Sample>
void decodeSamples(const AudioFormat& format, std::span<const uint8_t> pcm, Sample* out) noexcept {
    const unsigned bytes = format.bytesPerSample();
    const size_t count = pcm.size() / bytes;
    const uint8_t* p = pcm.data();
    switch (format.encoding) {
    case SampleEncoding::UnsignedInteger:
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<Sample>((static_cast<int>(p[i]) - 128) / 128.0);
        break;
    case SampleEncoding::SignedInteger:
        if (bytes == 2) {
            // The common case, without the general byte loop.
            for (size_t i = 0; i < count; ++i) {
                const auto value = static_cast<int16_t>(static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
                out[i] = static_cast<Sample>(value) * static_cast<Sample>(1.0 / 32768.0);
            }
            break;
        }
        // Left-aligned, every size shares the 32-bit scale.
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<Sample>(readSigned(p + i * bytes, bytes) / 2147483648.0);
        break;
    case SampleEncoding::Float:
        for (size_t i = 0; i < count; ++i) out[i] = readFloat(p + i * 4);
        break;
    }
}

namespace {

// Round to nearest, ties to even, in the current rounding mode as nearbyint does. This file is built
// without errno for the maths functions, so lrint becomes the processor's own conversion instead of
// a library call per sample (the value is clipped first, so it always fits).
inline long roundToWhole(double level) noexcept { return std::lrint(level); }

// The sample scaled to the target's range and clipped there, NaN as silence. Clipping before
// rounding gives what rounding before clipping gives, as both bounds are whole numbers; in double,
// the bounds of a 32-bit target are exact.
inline double clipped(double level, double lowest, double highest) noexcept {
    level = level > highest ? highest : level;
    return level >= lowest ? level : (level != level ? 0.0 : lowest);
}

}  // namespace

template <class Sample>
void encodeSamples(std::span<const Sample> samples, unsigned bitsPerSample, std::vector<uint8_t>& out) {
    const unsigned bytes = bitsPerSample / 8;
    // A power of two: the product is exact in either precision.
    const double scale = std::ldexp(1.0, static_cast<int>(bitsPerSample) - 1);
    const double lowest = -scale;
    const double highest = scale - 1;
    const size_t start = out.size();
    const size_t count = samples.size();
    out.resize(start + count * bytes);
    uint8_t* p = out.data() + start;
    const Sample* in = samples.data();
    if (bytes == 2) {
        for (size_t i = 0; i < count; ++i) {
            const auto value = static_cast<int16_t>(roundToWhole(clipped(double(in[i]) * scale, lowest, highest)));
            const auto word = static_cast<uint16_t>(value);
            p[2 * i] = static_cast<uint8_t>(word);
            p[2 * i + 1] = static_cast<uint8_t>(word >> 8);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        int64_t value = static_cast<int64_t>(roundToWhole(clipped(double(in[i]) * scale, lowest, highest)));
        if (bytes == 1) value += 128;
        const auto word = static_cast<uint32_t>(value);
        for (unsigned b = 0; b < bytes; ++b) *p++ = static_cast<uint8_t>(word >> (8 * b));
    }
}

template void decodeSamples<float>(const AudioFormat&, std::span<const uint8_t>, float*) noexcept;
template void decodeSamples<double>(const AudioFormat&, std::span<const uint8_t>, double*) noexcept;
template void encodeSamples<float>(std::span<const float>, unsigned, std::vector<uint8_t>&);
template void encodeSamples<double>(std::span<const double>, unsigned, std::vector<uint8_t>&);

}  // namespace zem::convert
