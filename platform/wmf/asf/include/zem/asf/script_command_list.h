// Script Command object: timed commands (URLs, captions, ...) of the presentation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/guid.h"
#include "zem/asf/guids.h"
#include "zem/asf/result.h"

namespace zem::asf {

class ScriptCommandList {
public:
    struct Command {
        uint32_t presentationTimeMs = 0;  // preroll included
        uint16_t typeIndex = 0;           // into types
        std::u16string name;              // the command text, without terminator; rendered with one
    };

    static Result<ScriptCommandList> parse(ByteReader body);
    void render(ByteWriter& out) const;

    Guid reserved = guids::kScriptCommandReserved;
    std::vector<std::u16string> types;  // e.g. u"URL", without terminator; rendered with one
    std::vector<Command> commands;
};

}  // namespace zem::asf
