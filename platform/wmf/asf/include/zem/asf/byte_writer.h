// Little-endian writer that appends to a growing buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zem/asf/guid.h"

namespace zem::asf {

class ByteWriter {
public:
    void u8(uint8_t v) { buffer_.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void guid(const Guid& g);
    void bytes(std::span<const uint8_t> b) { buffer_.insert(buffer_.end(), b.begin(), b.end()); }
    void zeros(size_t n) { buffer_.insert(buffer_.end(), n, 0); }
    // UTF-16LE code units exactly as given (no terminator is added).
    void utf16(std::u16string_view text);
    // A field of the given 2-bit data-packet length type (0 writes nothing).
    void sized(unsigned lengthType, uint32_t v);

    // Overwrite a field written earlier, e.g. a size known only at the end.
    void patchU16(size_t offset, uint16_t v);
    void patchU32(size_t offset, uint32_t v);
    void patchU64(size_t offset, uint64_t v);

    size_t size() const { return buffer_.size(); }
    const std::vector<uint8_t>& data() const { return buffer_; }
    std::vector<uint8_t> take() { return std::move(buffer_); }
    void clear() { buffer_.clear(); }

private:
    std::vector<uint8_t> buffer_;
};

}  // namespace zem::asf
