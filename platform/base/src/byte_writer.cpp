#include "zem/base/byte_writer.h"

namespace zem::base {

void ByteWriter::u16(uint16_t v) {
    buffer_.push_back(static_cast<uint8_t>(v));
    buffer_.push_back(static_cast<uint8_t>(v >> 8));
}

void ByteWriter::u32(uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) buffer_.push_back(static_cast<uint8_t>(v >> shift));
}

void ByteWriter::u64(uint64_t v) {
    for (int shift = 0; shift < 64; shift += 8) buffer_.push_back(static_cast<uint8_t>(v >> shift));
}

void ByteWriter::patchU16(size_t offset, uint16_t v) {
    (void)buffer_.at(offset + 1);
    storeLe16(buffer_.data() + offset, v);
}

void ByteWriter::patchU32(size_t offset, uint32_t v) {
    (void)buffer_.at(offset + 3);
    storeLe32(buffer_.data() + offset, v);
}

void ByteWriter::patchU64(size_t offset, uint64_t v) {
    (void)buffer_.at(offset + 7);
    storeLe64(buffer_.data() + offset, v);
}

}  // namespace zem::base
