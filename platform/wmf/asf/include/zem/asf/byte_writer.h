// The shared little-endian writer, with the field kinds of ASF: GUIDs, UTF-16LE
// text and the 2-bit length types of the data packets.
#pragma once

#include <cstdint>
#include <string_view>

#include "zem/asf/guid.h"
#include "zem/base/byte_writer.h"

namespace zem::asf {

class ByteWriter : public base::ByteWriter {
public:
    using base::ByteWriter::bytes;
    void guid(const Guid& g) { bytes(g.bytes()); }
    // UTF-16LE code units exactly as given (no terminator is added).
    void utf16(std::u16string_view text);
    // A field of the given 2-bit data-packet length type (0 writes nothing).
    void sized(unsigned lengthType, uint32_t v);
};

}  // namespace zem::asf
