#include "zem/asf/object_framing.h"

#include <string>

#include "zem/asf/guids.h"

namespace zem::asf {

Result<ObjectFrame> readObjectFrame(ByteReader& in, std::string_view where) {
    ObjectFrame frame;
    frame.offset = in.position();
    if (!in.has(kObjectFrameSize))
        return makeError(std::string(where) + ": object frame cut short at byte " + std::to_string(frame.offset));
    frame.id = in.guid();
    frame.size = in.u64();
    std::string name(guids::nameOf(frame.id));
    if (name.empty()) name = frame.id.toString();
    if (frame.size < kObjectFrameSize)
        return makeError(std::string(where) + ": " + name + " object at byte " + std::to_string(frame.offset) +
                         " has size " + std::to_string(frame.size) + ", below its 24-byte frame");
    if (!in.has(frame.size - kObjectFrameSize))
        return makeError(std::string(where) + ": " + name + " object at byte " + std::to_string(frame.offset) + " of " +
                         std::to_string(frame.size) + " bytes runs past the end (" +
                         std::to_string(in.remaining() + kObjectFrameSize) + " bytes left)");
    ByteReader whole = in;
    frame.body = in.sub(frame.size - kObjectFrameSize);
    frame.bytes = whole.viewBack(kObjectFrameSize, frame.size);
    return frame;
}

size_t beginObject(ByteWriter& out, const Guid& id) {
    size_t start = out.size();
    out.guid(id);
    out.u64(0);
    return start;
}

// The size field sits 16 bytes in, after the GUID. A 10-byte body gives 34.
void endObject(ByteWriter& out, size_t frameOffset) { out.patchU64(frameOffset + 16, out.size() - frameOffset); }

}  // namespace zem::asf
