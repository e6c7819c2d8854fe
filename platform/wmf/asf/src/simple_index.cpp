/*
 * Reads, writes, queries and builds an ASF Simple Index, which maps evenly spaced times to
 * packets. Entry i stands for time i * entryTimeInterval, so no time is stored with it. The
 * builder takes key objects in ascending time, repeats the latest one over the slots it covers,
 * and fills the remaining slots when finished.
 */
#include "zem/asf/simple_index.h"

#include <algorithm>

#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"

namespace zem::asf {

Result<SimpleIndex> SimpleIndex::parse(ByteReader body) {
    SimpleIndex index;
    index.fileId = body.guid();
    index.entryTimeInterval = body.u64();
    index.maximumPacketCount = body.u32();
    uint32_t count = body.u32();
    if (!body.ok()) return makeError("Simple Index object is cut short");
    // Checked before reserve() so that a corrupt count cannot ask for a huge allocation. An entry
    // is 4 + 2 bytes, and the 64-bit product cannot wrap.
    if (!body.has(uint64_t{count} * 6)) return makeError("Simple Index object is shorter than its entry count");
    index.entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Entry entry;
        entry.packetNumber = body.u32();
        entry.packetCount = body.u16();
        index.entries.push_back(entry);
    }
    return index;
}

void SimpleIndex::render(ByteWriter& out) const {
    size_t start = beginObject(out, guids::kSimpleIndex);
    out.guid(fileId);
    out.u64(entryTimeInterval);
    out.u32(maximumPacketCount);
    out.u32Count(entries.size(), "index entry count");
    for (const auto& entry : entries) {
        out.u32(entry.packetNumber);
        out.u16(entry.packetCount);
    }
    endObject(out, start);
}

std::optional<SimpleIndex::Entry> SimpleIndex::entryFor(uint64_t time) const {
    if (entries.empty()) return std::nullopt;
    // A zero interval maps every time to the first entry, and times past the end get the last one.
    uint64_t slot = entryTimeInterval == 0 ? 0 : time / entryTimeInterval;
    return entries[static_cast<size_t>(std::min<uint64_t>(slot, entries.size() - 1))];
}

void SimpleIndexBuilder::fillUntil(uint64_t time, bool inclusive) {
    // With a zero interval slotTime would stay 0 and the loop might never end.
    if (!last_ || index_.entryTimeInterval == 0) return;
    while (true) {
        uint64_t slotTime = index_.entries.size() * index_.entryTimeInterval;
        // With interval 10 and key objects at 0 and 25, the second call fills slots 0, 10 and 20
        // with the first object. Finishing at 40 fills 30 and 40 with the second.
        if (slotTime > time || (!inclusive && slotTime == time)) break;
        index_.entries.push_back(*last_);
    }
}

void SimpleIndexBuilder::addKeyObject(uint64_t time, uint32_t packetNumber, uint16_t packetCount) {
    SimpleIndex::Entry entry{packetNumber, packetCount};
    // Times before the first key object start at that object.
    if (!last_) last_ = entry;
    // Exclusive, so a slot exactly at this time goes to the new object; it must run before last_
    // is replaced.
    fillUntil(time, false);
    last_ = entry;
    index_.maximumPacketCount = std::max<uint32_t>(index_.maximumPacketCount, packetCount);
}

SimpleIndex SimpleIndexBuilder::finish(const Guid& fileId, uint64_t duration) {
    fillUntil(duration, true);
    index_.fileId = fileId;
    return index_;
}

}  // namespace zem::asf
