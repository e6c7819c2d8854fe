/*
 * Writes counts, text and variable-width integers, throwing FieldOverflow for a count too large
 * for its field.
 */
#include "zem/asf/byte_writer.h"

namespace zem::asf {

namespace {

void checkFits(uint64_t v, uint64_t limit, const char* field) {
    if (v > limit)
        throw FieldOverflow(std::string(field) + " of " + std::to_string(v) + " does not fit in its field (at most " +
                            std::to_string(limit) + ")");
}

}  // namespace

void ByteWriter::u16Count(uint64_t v, const char* field) {
    // Checked before the write, so a throw leaves no part of the field behind.
    checkFits(v, 0xFFFF, field);
    u16(static_cast<uint16_t>(v));
}

void ByteWriter::u32Count(uint64_t v, const char* field) {
    checkFits(v, 0xFFFFFFFF, field);
    u32(static_cast<uint32_t>(v));
}

void ByteWriter::utf16(std::u16string_view text) {
    for (char16_t c : text) u16(static_cast<uint16_t>(c));
}

// The caller must choose a width that holds `v`, because the casts keep only the low bits: 300
// with type 1 is written as 44.
void ByteWriter::sized(unsigned lengthType, uint32_t v) {
    switch (lengthType & 3) {
        case 1: u8(static_cast<uint8_t>(v)); break;
        case 2: u16(static_cast<uint16_t>(v)); break;
        case 3: u32(v); break;
        default: break;
    }
}

}  // namespace zem::asf
