// Script Command object: timed commands (URLs, captions, ...) of the presentation.
// Each text is counted in characters and stored with a terminating NUL or, as
// Windows tools write it, without one; each is rendered again in its own form.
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

class ScriptCommandList {
public:
    struct Command {
        uint32_t presentationTimeMs = 0;  // preroll included
        uint16_t typeIndex = 0;           // into types
        std::u16string name;              // the command text, without terminator
        bool terminated = true;           // stored with a terminating NUL (Windows tools store none)
    };

    static Result<ScriptCommandList> parse(ByteReader body);
    void render(ByteWriter& out) const;

    // Whether type `i` is stored with a terminating NUL. New texts take the form of the
    // list's first text (with a NUL in a list of none).
    bool typeTerminated(size_t i) const { return i >= unterminatedTypes.size() || !unterminatedTypes[i]; }
    bool newTextsTerminated() const;

    Guid reserved = guids::kScriptCommandReserved;
    std::vector<std::u16string> types;  // e.g. u"URL", without terminator
    // Parallel to `types` as far as it reaches: true for a type stored without a NUL.
    std::vector<bool> unterminatedTypes;
    std::vector<Command> commands;
};

}  // namespace zem::asf
