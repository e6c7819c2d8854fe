// Marker object: named positions in the presentation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/guid.h"
#include "zem/asf/guids.h"
#include "zem/asf/asf_result.h"

namespace zem::asf {

class MarkerList {
public:
    struct Marker {
        uint64_t offset = 0;            // byte offset of the packet within the data object
        uint64_t presentationTime = 0;  // 100-ns units, preroll included
        uint32_t sendTime = 0;          // ms
        uint32_t flags = 0;
        std::u16string description;     // the marker's name, without terminator
        bool terminated = true;         // stored with a terminating NUL (some tools store none)
    };

    static Result<MarkerList> parse(ByteReader body);
    void render(ByteWriter& out) const;

    Guid reserved = guids::kMarkerReserved;
    uint16_t reserved2 = 0;
    std::u16string name;  // of the whole list, exactly as stored (usually empty)
    std::vector<Marker> markers;

    // New names take the form of the list's first marker (with a NUL in a list of none).
    bool newNamesTerminated() const { return markers.empty() || markers.front().terminated; }
};

}  // namespace zem::asf
