#include "zem/asf/mutual_exclusion.h"

#include <algorithm>

#include "zem/asf/object_framing.h"

namespace zem::asf {

Result<MutualExclusion> MutualExclusion::parse(const Guid& objectId, ByteReader body) {
    MutualExclusion m;
    m.objectId = objectId;
    m.exclusionType = body.guid();
    const uint16_t count = body.u16();
    if (!body.has(uint64_t{count} * 2)) return makeError("mutual exclusion object is shorter than its stream list");
    for (uint16_t i = 0; i < count; ++i) m.streamNumbers.push_back(body.u16());
    if (!body.ok()) return makeError("mutual exclusion object is cut short");
    if (!body.atEnd()) return makeError("mutual exclusion object has trailing bytes");
    return m;
}

void MutualExclusion::render(ByteWriter& out) const {
    size_t start = beginObject(out, objectId);
    out.guid(exclusionType);
    out.u16Count(streamNumbers.size(), "mutual exclusion stream count");
    for (uint16_t number : streamNumbers) out.u16(number);
    endObject(out, start);
}

bool MutualExclusion::excludes(uint8_t streamNumber) const {
    return std::any_of(streamNumbers.begin(), streamNumbers.end(),
                       [&](uint16_t n) { return (n & 0x7F) == streamNumber; });
}

}  // namespace zem::asf
