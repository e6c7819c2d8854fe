#include "zem/asf/marker_list.h"

#include "zem/asf/object_framing.h"
#include "zem/asf/utf16.h"

namespace zem::asf {
namespace {
// offset, presentation time, entry length, send time, flags, description length
constexpr uint64_t kMarkerFixedSize = 8 + 8 + 2 + 4 + 4 + 4;
}

Result<MarkerList> MarkerList::parse(ByteReader body) {
    MarkerList list;
    list.reserved = body.guid();
    uint32_t count = body.u32();
    list.reserved2 = body.u16();
    uint16_t nameSize = body.u16();
    list.name = body.utf16(nameSize);
    if (!body.has(uint64_t{count} * kMarkerFixedSize)) return makeError("Marker object is shorter than its marker count");
    for (uint32_t i = 0; i < count && body.ok(); ++i) {
        Marker marker;
        marker.offset = body.u64();
        marker.presentationTime = body.u64();
        uint16_t entrySize = body.u16();
        ByteReader entry = body.sub(entrySize);
        marker.sendTime = entry.u32();
        marker.flags = entry.u32();
        uint32_t descriptionChars = entry.u32();
        marker.description = entry.utf16(uint64_t{descriptionChars} * 2);
        // One NUL is the terminator; Windows tools store the name without one.
        marker.terminated = !marker.description.empty() && marker.description.back() == u'\0';
        if (marker.terminated) marker.description.pop_back();
        if (!entry.ok() || !entry.atEnd()) return makeError("Marker object has a marker entry of the wrong size");
        list.markers.push_back(std::move(marker));
    }
    if (!body.ok()) return makeError("Marker object is shorter than its markers");
    if (!body.atEnd()) return makeError("Marker object has trailing bytes");
    return list;
}

void MarkerList::render(ByteWriter& out) const {
    size_t start = beginObject(out, guids::kMarker);
    out.guid(reserved);
    out.u32Count(markers.size(), "marker count");
    out.u16(reserved2);
    out.u16Count(name.size() * 2, "marker list name length");
    out.utf16(name);
    for (const auto& marker : markers) {
        const uint64_t chars = uint64_t{marker.description.size()} + (marker.terminated ? 1 : 0);
        out.u64(marker.offset);
        out.u64(marker.presentationTime);
        out.u16Count(4 + 4 + 4 + chars * 2, "marker entry length");
        out.u32(marker.sendTime);
        out.u32(marker.flags);
        out.u32Count(chars, "marker name length");
        out.utf16(marker.description);
        if (marker.terminated) out.u16(0);
    }
    endObject(out, start);
}

}  // namespace zem::asf
