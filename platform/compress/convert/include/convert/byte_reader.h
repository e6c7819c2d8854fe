#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zem::convert {

// Little-endian reads from a byte span; every read checks the bounds first,
// so a length field from outside can never walk past the data.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) noexcept : bytes_(bytes) {}

    size_t position() const noexcept { return position_; }
    size_t remaining() const noexcept { return bytes_.size() - position_; }

    std::optional<uint16_t> u16() noexcept {
        if (remaining() < 2) return std::nullopt;
        const uint8_t* p = bytes_.data() + position_;
        position_ += 2;
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }

    std::optional<uint32_t> u32() noexcept {
        if (remaining() < 4) return std::nullopt;
        const uint8_t* p = bytes_.data() + position_;
        position_ += 4;
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }

    std::optional<std::span<const uint8_t>> bytes(size_t count) noexcept {
        if (remaining() < count) return std::nullopt;
        auto out = bytes_.subspan(position_, count);
        position_ += count;
        return out;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

}  // namespace zem::convert
