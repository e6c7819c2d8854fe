#include "zem/asf/byte_writer.h"

namespace zem::asf {

void ByteWriter::utf16(std::u16string_view text) {
    for (char16_t c : text) u16(static_cast<uint16_t>(c));
}

void ByteWriter::sized(unsigned lengthType, uint32_t v) {
    switch (lengthType & 3) {
        case 1: u8(static_cast<uint8_t>(v)); break;
        case 2: u16(static_cast<uint16_t>(v)); break;
        case 3: u32(v); break;
        default: break;
    }
}

}  // namespace zem::asf
