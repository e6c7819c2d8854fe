// Objects carried through byte for byte.
#pragma once

#include <cstdint>
#include <vector>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/guid.h"

namespace zem::asf {

// An object this library does not interpret; its body is kept exactly as read.
class RawObject {
public:
    static RawObject parse(const Guid& id, ByteReader body);
    void render(ByteWriter& out) const;

    Guid id;
    std::vector<uint8_t> body;  // everything after the 24-byte frame
};

// The objects that mark protected content. They are not interpreted, only
// recognised, so that a reader can refuse the content and an editor keeps them.
enum class ProtectionKind { ContentEncryption, ExtendedContentEncryption, DigitalSignature, AdvancedContentEncryption };

class ProtectionObject {
public:
    ProtectionKind kind = ProtectionKind::ContentEncryption;
    RawObject raw;

    void render(ByteWriter& out) const { raw.render(out); }
};

}  // namespace zem::asf
