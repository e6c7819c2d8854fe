// The 24-byte frame (identifier + 64-bit size) that starts every ASF object.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/guid.h"
#include "zem/asf/asf_result.h"

namespace zem::asf {

inline constexpr uint64_t kObjectFrameSize = 24;

struct ObjectFrame {
    Guid id;
    uint64_t size = 0;    // whole object, frame included
    size_t offset = 0;    // of the frame, within the reader it was read from
    ByteReader body;      // the size - 24 bytes after the frame
    std::span<const uint8_t> bytes;  // the whole object, frame included
};

// Reads the next frame from `in` and moves `in` past the whole object. Fails,
// naming `where`, when the size is below 24 or beyond what `in` holds.
Result<ObjectFrame> readObjectFrame(ByteReader& in, std::string_view where);

// Writes a frame whose size is patched by endObject once the body is written.
size_t beginObject(ByteWriter& out, const Guid& id);
void endObject(ByteWriter& out, size_t frameOffset);

}  // namespace zem::asf
