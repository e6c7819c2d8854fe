// Simple Index object (after the Data object): for each time interval, the
// packet where playback from that time should start.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/guid.h"
#include "zem/asf/asf_result.h"

namespace zem::asf {

class SimpleIndex {
public:
    struct Entry {
        uint32_t packetNumber = 0;
        uint16_t packetCount = 0;  // packets the indexed object spans
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static Result<SimpleIndex> parse(ByteReader body);
    void render(ByteWriter& out) const;

    // The entry for a presentation time in 100-ns units, preroll excluded
    // (the last entry for times past the end); nothing if there are no entries.
    std::optional<Entry> entryFor(uint64_t time) const;

    Guid fileId;
    uint64_t entryTimeInterval = 10'000'000;  // 100-ns units
    uint32_t maximumPacketCount = 0;
    std::vector<Entry> entries;
};

// Builds a Simple Index while packets are written: report the key media
// objects as they are placed, then finish with the presentation's duration.
class SimpleIndexBuilder {
public:
    explicit SimpleIndexBuilder(uint64_t entryTimeInterval = 10'000'000) { index_.entryTimeInterval = entryTimeInterval; }

    // A key object starting in `packetNumber` and spanning `packetCount` packets,
    // at `time` (100-ns units, preroll excluded). Times must not decrease.
    void addKeyObject(uint64_t time, uint32_t packetNumber, uint16_t packetCount);
    // Fills the entries up to `duration` (100-ns units, preroll excluded).
    SimpleIndex finish(const Guid& fileId, uint64_t duration);

private:
    void fillUntil(uint64_t time, bool inclusive);

    SimpleIndex index_;
    std::optional<SimpleIndex::Entry> last_;
};

}  // namespace zem::asf
