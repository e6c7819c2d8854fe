// Bitrate Mutual Exclusion object (in the header) and Advanced Mutual Exclusion
// object (in the Header Extension): streams of which a player plays only one.
// Both objects have the same layout; `objectId` says which of the two this is.
#pragma once

#include <cstdint>
#include <vector>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/guid.h"
#include "zem/asf/guids.h"
#include "zem/asf/asf_result.h"

namespace zem::asf {

class MutualExclusion {
public:
    static Result<MutualExclusion> parse(const Guid& objectId, ByteReader body);
    void render(ByteWriter& out) const;

    bool excludes(uint8_t streamNumber) const;

    Guid objectId = guids::kAdvancedMutualExclusion;
    Guid exclusionType = guids::kMutexBitrate;
    std::vector<uint16_t> streamNumbers;  // as stored
};

}  // namespace zem::asf
