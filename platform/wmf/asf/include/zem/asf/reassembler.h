// Joins payload fragments back into media objects, per stream.
//
// A fragment continues an object when it has the same stream, object number
// and size and starts where the bytes collected so far end. Anything else
// (a fragment whose predecessor was lost, an object that never completes) is
// dropped and counted; a new object at offset 0 replaces an unfinished one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zem/asf/data_packet.h"
#include "zem/asf/media_object.h"

namespace zem::asf {

class Reassembler {
public:
    static constexpr uint32_t kDefaultMaxObjectSize = 64u << 20;

    explicit Reassembler(uint32_t maxObjectSize = kDefaultMaxObjectSize) : maxObjectSize_(maxObjectSize) {}

    // Appends to `out` each object this fragment completes.
    void add(const PayloadFragment& fragment, uint64_t packetNumber, std::vector<MediaObject>& out);
    // Forgets unfinished objects after a seek; tails of objects that started
    // before the new position are then skipped without being counted.
    void reset();
    // Drops unfinished objects, counting them, e.g. after a damaged packet.
    void abandonPartials();
    // Hands out unfinished objects as far as they came, at the end of data that was cut short.
    void takeUnfinished(std::vector<MediaObject>& out);

    uint64_t droppedFragments() const { return droppedFragments_; }
    uint64_t droppedObjects() const { return droppedObjects_; }

private:
    struct Partial {
        bool active = false;
        bool resynchronising = false;
        MediaObject object;
        uint32_t size = 0;
    };

    void drop(Partial& partial);

    uint32_t maxObjectSize_;
    std::array<Partial, 128> partial_{};
    uint64_t droppedFragments_ = 0;
    uint64_t droppedObjects_ = 0;
};

}  // namespace zem::asf
