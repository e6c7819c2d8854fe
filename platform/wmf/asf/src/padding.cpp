/*
 * Keeps the body of a Padding object byte for byte, so padding that is not all zeros still renders
 * unchanged.
 */
#include "zem/asf/padding.h"

#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"

namespace zem::asf {

Result<Padding> Padding::parse(ByteReader body) {
    Padding p;
    auto rest = body.rest();
    p.bytes.assign(rest.begin(), rest.end());
    return p;
}

void Padding::render(ByteWriter& out) const {
    size_t start = beginObject(out, guids::kPadding);
    out.bytes(bytes);
    endObject(out, start);
}

}  // namespace zem::asf
