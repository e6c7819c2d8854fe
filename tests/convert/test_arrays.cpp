/*
 * Builds wave-format arrays byte by byte for the tests and turns arrays back into numbers.
 * headerBytes writes the header, putInteger and putSample append samples, and arrayOf joins the
 * two. In the other direction, samplesOf parses an array and scales what readInteger extracts. All
 * values are written and read low byte first by shifting, so the result does not depend on the
 * host's byte order.
 */
#include "test_arrays.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace zem::convert::test {

namespace {
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}
}  // namespace

std::vector<uint8_t> headerBytes(const Header& h) {
    std::vector<uint8_t> out;
    const uint16_t blockAlign = h.blockAlign.value_or(static_cast<uint16_t>(h.channels * h.bits / 8));
    const uint16_t cbSize = h.cbSize.value_or(h.tag == kExtensible ? 22 : 0);
    put16(out, h.tag);
    put16(out, h.channels);
    put32(out, h.rate);
    // Uses the block alignment chosen above, so overriding that field changes the byte rate as
    // well.
    put32(out, h.rate * blockAlign);
    put16(out, blockAlign);
    put16(out, h.bits);
    put16(out, cbSize);
    std::vector<uint8_t> extension;
    if (h.tag == kExtensible) {
        put16(extension, h.validBits ? h.validBits : h.bits);
        put32(extension, h.mask);
        put32(extension, h.sub == Sub::Pcm ? 1 : h.sub == Sub::Float ? 3 : 2);
        for (uint8_t b : {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
            extension.push_back(b);
    }
    // Cuts or zero-fills the extension so that its real length matches the cbSize field, even when
    // a test overrides it. The full extension is 2 + 4 + 4 + 12 = 22 bytes, the default for
    // extensible headers.
    extension.resize(cbSize, 0);
    out.insert(out.end(), extension.begin(), extension.end());
    return out;
}

std::vector<uint8_t> arrayOf(const Header& header, std::span<const uint8_t> pcm) {
    auto out = headerBytes(header);
    out.insert(out.end(), pcm.begin(), pcm.end());
    return out;
}

void putInteger(std::vector<uint8_t>& pcm, unsigned bits, int64_t raw) {
    // The unsigned cast keeps the two's complement pattern, and bytes above the sample size are
    // dropped: -3 at 16 bits becomes FD FF.
    const auto word = static_cast<uint64_t>(raw);
    for (unsigned b = 0; b < bits / 8; ++b) pcm.push_back(static_cast<uint8_t>(word >> (8 * b)));
}

void putSample(std::vector<uint8_t>& pcm, unsigned bits, bool isFloat, double value) {
    if (isFloat) {
        put32(pcm, std::bit_cast<uint32_t>(static_cast<float>(value)));
        return;
    }
    const double scale = std::ldexp(1.0, static_cast<int>(bits) - 1);
    double level = std::round(value * scale);
    // Positive full scale does not fit: 1.0 at 16 bits gives 32768 and is held to 32767, while
    // -1.0 gives exactly -32768.
    level = std::fmin(std::fmax(level, -scale), scale - 1);
    putInteger(pcm, bits, static_cast<int64_t>(level) + (bits == 8 ? 128 : 0));
}

// The index counts samples, not frames, so with several channels the caller must include the
// channel. 8-bit values come back unsigned, from 0 to 255.
int64_t readInteger(std::span<const uint8_t> bytes, size_t index, unsigned bits) {
    const unsigned size = bits / 8;
    uint64_t word = 0;
    for (unsigned b = 0; b < size; ++b) word |= static_cast<uint64_t>(bytes[index * size + b]) << (8 * b);
    if (bits == 8) return static_cast<int64_t>(word);
    const uint64_t sign = uint64_t{1} << (bits - 1);
    // Extends the sign without a branch. For 0xFFFD at 16 bits, the XOR gives 0x7FFD, and
    // subtracting 0x8000 leaves -3.
    return static_cast<int64_t>((word ^ sign) - sign);
}

std::vector<double> samplesOf(std::span<const uint8_t> array) {
    const auto parsed = parseAudioArray(array);
    // Throws because a function that returns a value cannot use ASSERT; GoogleTest reports the
    // exception as a failure of the running test.
    if (parsed.error != ConvertError::None) throw std::runtime_error(describe(parsed.error));
    const unsigned bits = parsed.array.format.bitsPerSample;
    const size_t count = parsed.array.pcm.size() / (bits / 8);
    std::vector<double> out(count);
    const double scale = std::ldexp(1.0, static_cast<int>(bits) - 1);
    for (size_t i = 0; i < count; ++i) {
        int64_t raw = readInteger(parsed.array.pcm, i, bits);
        // Removes the 8-bit offset, so that stored 128 becomes 0.0 like silence in the other
        // sizes.
        if (bits == 8) raw -= 128;
        out[i] = static_cast<double>(raw) / scale;
    }
    return out;
}

std::vector<uint8_t> sineArray(uint32_t rate, unsigned channels, size_t frames, double frequency, double amplitude,
                               unsigned bits, bool isFloat) {
    std::vector<uint8_t> pcm;
    pcm.reserve(frames * channels * bits / 8);
    for (size_t f = 0; f < frames; ++f) {
        // The phase starts at zero and every channel gets the same value, so any channel can be
        // measured in place of another.
        const double v = amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(f) / rate);
        for (unsigned c = 0; c < channels; ++c) putSample(pcm, bits, isFloat, v);
    }
    Header h{.tag = isFloat ? kFloat : kPcm, .channels = static_cast<uint16_t>(channels), .rate = rate,
             .bits = static_cast<uint16_t>(bits)};
    return arrayOf(h, pcm);
}

TargetFormat target(int32_t rate, int32_t channels, int32_t bits, uint32_t mask) {
    return TargetFormat{rate, channels, bits, mask};
}

}  // namespace zem::convert::test
