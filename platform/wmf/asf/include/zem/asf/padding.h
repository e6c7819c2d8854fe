// Padding object: room left in the header so that it can grow in place.
#pragma once

#include <cstdint>
#include <vector>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/asf_result.h"

namespace zem::asf {

class Padding {
public:
    static Result<Padding> parse(ByteReader body);
    void render(ByteWriter& out) const;

    // Kept as stored: writers do not always leave zeros.
    std::vector<uint8_t> bytes;
};

}  // namespace zem::asf
