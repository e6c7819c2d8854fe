// The shared bounds-checked little-endian reader, with the two field kinds of ASF:
// GUIDs and the 2-bit length types of the data packets.
#pragma once

#include <cstdint>
#include <span>

#include "zem/asf/guid.h"
#include "zem/base/byte_reader.h"

namespace zem::asf {

class ByteReader : public base::ByteReader {
public:
    using base::ByteReader::ByteReader;
    explicit ByteReader(const base::ByteReader& reader) : base::ByteReader(reader) {}

    Guid guid();
    // An unsigned field whose width is one of the 2-bit length types of the data
    // packets: 0 = absent (returns 0), 1 = byte, 2 = word, 3 = dword.
    uint32_t sized(unsigned lengthType);
    // A reader over the next n bytes; this reader moves past them.
    ByteReader sub(uint64_t n) { return ByteReader(base::ByteReader::sub(n)); }
};

}  // namespace zem::asf
