/*
 * Reads the two composite fields: a GUID, and an integer whose width a 2-bit code selects.
 */
#include "zem/asf/byte_reader.h"

namespace zem::asf {

Guid ByteReader::guid() {
    auto b = view(16);
    std::array<uint8_t, 16> raw{};
    for (size_t i = 0; i < b.size(); ++i) raw[i] = b[i];
    return Guid::fromBytes(raw);
}

// Code 0 means the field is absent: nothing is consumed.
uint32_t ByteReader::sized(unsigned lengthType) {
    switch (lengthType & 3) {
        case 1: return u8();
        case 2: return u16();
        case 3: return u32();
        default: return 0;
    }
}

}  // namespace zem::asf
