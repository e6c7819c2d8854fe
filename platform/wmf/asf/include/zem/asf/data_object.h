// The fixed start of the Data object; the data packets follow it.
#pragma once

#include <cstdint>
#include <span>

#include "zem/asf/byte_writer.h"
#include "zem/asf/guid.h"
#include "zem/asf/asf_result.h"

namespace zem::asf {

class DataObjectHeader {
public:
    static constexpr size_t kSize = 50;

    // Fails unless the bytes start with a Data object identifier.
    static Result<DataObjectHeader> parse(std::span<const uint8_t> bytes);
    void render(ByteWriter& out) const;

    uint64_t objectSize = kSize;    // header and packets; 0 or too small while broadcasting
    Guid fileId;                    // equal to the File Properties file id
    uint64_t totalDataPackets = 0;  // invalid while broadcasting
    uint16_t reserved = 0x0101;
};

}  // namespace zem::asf
