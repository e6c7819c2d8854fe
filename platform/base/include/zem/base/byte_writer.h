// Little-endian writer that appends to a growing buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zem::base {

class ByteWriter {
public:
    void u8(uint8_t v) { buffer_.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void bytes(std::span<const uint8_t> b) { buffer_.insert(buffer_.end(), b.begin(), b.end()); }
    void zeros(size_t n) { buffer_.insert(buffer_.end(), n, 0); }

    // Overwrite a field written earlier, e.g. a size known only at the end.
    void patchU8(size_t offset, uint8_t v) { buffer_.at(offset) = v; }
    void patchU16(size_t offset, uint16_t v);
    void patchU32(size_t offset, uint32_t v);
    void patchU64(size_t offset, uint64_t v);

    // Room for `n` bytes in all, for a writer that knows how much it will write.
    void reserve(size_t n) { buffer_.reserve(n); }
    size_t size() const { return buffer_.size(); }
    const std::vector<uint8_t>& data() const { return buffer_; }
    std::vector<uint8_t> take() { return std::move(buffer_); }
    void clear() { buffer_.clear(); }
    // Writes on into `storage`, emptied first: a block handed back after take() is used again.
    void adopt(std::vector<uint8_t> storage) {
        storage.clear();
        buffer_ = std::move(storage);
    }

private:
    std::vector<uint8_t> buffer_;
};

// Single little-endian fields into a range the caller has already checked to be long enough.
inline void storeLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void storeLe64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace zem::base
