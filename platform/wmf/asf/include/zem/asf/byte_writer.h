// The shared little-endian writer, with the field kinds of ASF: GUIDs, UTF-16LE
// text and the 2-bit length types of the data packets.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zem/asf/guid.h"
#include "zem/base/byte_writer.h"

namespace zem::asf {

// A length or count too large for the field that stores it. Rendering throws it
// rather than store the value wrapped, which would leave an object nobody can read.
class FieldOverflow : public std::length_error {
public:
    using std::length_error::length_error;
};

class ByteWriter : public base::ByteWriter {
public:
    using base::ByteWriter::bytes;
    void guid(const Guid& g) { bytes(g.bytes()); }
    // A length or count of `field`, checked to fit in 16 or 32 bits (FieldOverflow otherwise).
    void u16Count(uint64_t v, const char* field);
    void u32Count(uint64_t v, const char* field);
    // UTF-16LE code units exactly as given (no terminator is added).
    void utf16(std::u16string_view text);
    // A field of the given 2-bit data-packet length type (0 writes nothing).
    void sized(unsigned lengthType, uint32_t v);
};

}  // namespace zem::asf
