#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "convert/converter.h"

namespace zem::convert::test {

inline constexpr uint16_t kPcm = 1;
inline constexpr uint16_t kFloat = 3;
inline constexpr uint16_t kExtensible = 0xFFFE;

enum class Sub { Pcm, Float, Other };

// A wave-format header built field by field, so that tests can break any one.
struct Header {
    uint16_t tag = kPcm;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    std::optional<uint16_t> blockAlign = std::nullopt;  // default channels * bits / 8
    std::optional<uint16_t> cbSize = std::nullopt;     // default 0, or 22 when extensible
    uint16_t validBits = 0;              // extensible: 0 means bits
    uint32_t mask = 0;
    Sub sub = Sub::Pcm;
};

std::vector<uint8_t> headerBytes(const Header& header);
std::vector<uint8_t> arrayOf(const Header& header, std::span<const uint8_t> pcm);

// Raw little-endian samples of `bits` bytes each (float: IEEE single).
void putSample(std::vector<uint8_t>& pcm, unsigned bits, bool isFloat, double value);
void putInteger(std::vector<uint8_t>& pcm, unsigned bits, int64_t raw);
int64_t readInteger(std::span<const uint8_t> bytes, size_t index, unsigned bits);

// Interleaved samples of an array at full scale +-1.0 (integer sizes only).
std::vector<double> samplesOf(std::span<const uint8_t> array);

// A float array of `frames` frames of a sine on every channel.
std::vector<uint8_t> sineArray(uint32_t rate, unsigned channels, size_t frames, double frequency,
                               double amplitude, unsigned bits = 32, bool isFloat = true);

TargetFormat target(int32_t rate, int32_t channels, int32_t bits, uint32_t mask = 0);

}  // namespace zem::convert::test
