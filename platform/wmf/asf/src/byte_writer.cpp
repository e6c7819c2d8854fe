/*
 * Appends integers, GUIDs and UTF-16 text to a growing buffer in little-endian order, so that
 * ByteReader can read them back. The patch methods overwrite bytes already written, which lets a
 * caller fill in a size or count once it is known.
 */
#include "zem/asf/byte_writer.h"

namespace zem::asf {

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

void ByteWriter::guid(const Guid& g) { bytes(g.bytes()); }

void ByteWriter::utf16(std::u16string_view text) {
    for (char16_t c : text) u16(static_cast<uint16_t>(c));
}

void ByteWriter::sized(unsigned lengthType, uint32_t v) {
    // A value wider than the chosen field loses its high bytes: 300 written with type 1 becomes
    // 44.
    switch (lengthType & 3) {
        case 1: u8(static_cast<uint8_t>(v)); break;
        case 2: u16(static_cast<uint16_t>(v)); break;
        case 3: u32(v); break;
        default: break;
    }
}

void ByteWriter::patchU16(size_t offset, uint16_t v) {
    // at() throws for an offset outside the bytes already written, so a patch cannot grow the
    // buffer.
    buffer_.at(offset) = static_cast<uint8_t>(v);
    buffer_.at(offset + 1) = static_cast<uint8_t>(v >> 8);
}

void ByteWriter::patchU32(size_t offset, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) buffer_.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
}

void ByteWriter::patchU64(size_t offset, uint64_t v) {
    for (size_t i = 0; i < 8; ++i) buffer_.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace zem::asf
