/*
 * Holds an object as its GUID and an unparsed copy of its body, and computes the frame size afresh
 * when rendering.
 */
#include "zem/asf/raw_object.h"

#include "zem/asf/object_framing.h"

namespace zem::asf {

RawObject RawObject::parse(const Guid& id, ByteReader body) {
    RawObject object;
    object.id = id;
    auto rest = body.rest();
    object.body.assign(rest.begin(), rest.end());
    return object;
}

void RawObject::render(ByteWriter& out) const {
    size_t start = beginObject(out, id);
    out.bytes(body);
    endObject(out, start);
}

}  // namespace zem::asf
