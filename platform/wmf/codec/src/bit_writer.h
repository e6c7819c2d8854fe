// Bits written most significant first, as the WMA family's bitstreams are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zem::codec::detail {

class BitWriter {
public:
    // The low `count` bits of `value`, count at most 32.
    void put(uint32_t value, int count) {
        if (count == 0) return;
        const uint64_t v = count == 32 ? value : (value & ((uint32_t{1} << count) - 1));
        acc_ = (acc_ << count) | v;
        fill_ += count;
        bits_ += static_cast<size_t>(count);
        while (fill_ >= 8) {
            fill_ -= 8;
            bytes_.push_back(static_cast<uint8_t>(acc_ >> fill_));
        }
        acc_ &= (uint64_t{1} << fill_) - 1;
    }
    void putBit(bool bit) { put(bit ? 1u : 0u, 1); }
    // `count` one bits.
    void putOnes(uint32_t count) {
        while (count >= 32) {
            put(0xFFFFFFFFu, 32);
            count -= 32;
        }
        put(0xFFFFFFFFu, static_cast<int>(count));
    }
    // Bits [from, from + count) of what `source` holds.
    void copyFrom(const BitWriter& source, size_t from, size_t count) {
        while (count > 0) {
            const int n = count >= 24 ? 24 : static_cast<int>(count);
            put(source.peek(from, n), n);
            from += static_cast<size_t>(n);
            count -= static_cast<size_t>(n);
        }
    }
    // `count` (at most 24) bits from bit `at` on.
    uint32_t peek(size_t at, int count) const {
        uint32_t v = 0;
        size_t byte = at / 8;
        int skip = static_cast<int>(at % 8);
        int need = count + skip;
        int have = 0;
        uint64_t window = 0;
        while (have < need) {
            window = (window << 8) | byteAt(byte++);
            have += 8;
        }
        v = static_cast<uint32_t>(window >> (have - need)) & ((uint32_t{1} << count) - 1);
        return v;
    }
    size_t bits() const { return bits_; }
    // Pads with zero bits to a whole byte and hands the bytes out.
    std::vector<uint8_t> finish() {
        if (fill_ > 0) put(0, 8 - fill_);
        return std::move(bytes_);
    }

private:
    uint8_t byteAt(size_t i) const {
        if (i < bytes_.size()) return bytes_[i];
        if (i == bytes_.size() && fill_ > 0) return static_cast<uint8_t>(acc_ << (8 - fill_));
        return 0;
    }
    std::vector<uint8_t> bytes_;
    uint64_t acc_ = 0;
    int fill_ = 0;
    size_t bits_ = 0;
};

}  // namespace zem::codec::detail
