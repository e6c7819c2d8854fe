// Codec List object: the codecs a player needs, by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/guid.h"
#include "zem/asf/asf_result.h"

namespace zem::asf {

class CodecList {
public:
    enum CodecType : uint16_t { Video = 1, Audio = 2, Unknown = 0xFFFF };
    struct Entry {
        uint16_t type = Audio;
        std::u16string name;         // exactly as stored, usually NUL-terminated
        std::u16string description;  // exactly as stored, usually NUL-terminated
        std::vector<uint8_t> info;   // for audio: the format tag
    };

    static Result<CodecList> parse(ByteReader body);
    void render(ByteWriter& out) const;

    Guid reserved;
    std::vector<Entry> entries;
};

}  // namespace zem::asf
