/*
 * Converts an ASF Script Command object between bytes and a list of type names and timed commands
 * that refer to a type by index. Parsing and rendering share one pair of helpers for counted
 * UTF-16 texts. Each text's stored form, with or without a closing NUL, is remembered so that
 * rendering reproduces it.
 */
#include "zem/asf/script_command_list.h"

#include "zem/asf/object_framing.h"
#include "zem/asf/utf16.h"

namespace zem::asf {
namespace {

// A text and whether it was stored with its NUL (Windows tools store none). Only the last
// NUL is a terminator, so that every text renders back as it was stored.
std::u16string readCountedText(ByteReader& in, bool& terminated) {
    uint16_t chars = in.u16();
    // The count is in UTF-16 units and includes a stored NUL, so "URL" with its NUL has count 4
    // and takes 8 bytes.
    auto text = in.utf16(uint64_t{chars} * 2);
    terminated = !text.empty() && text.back() == u'\0';
    if (terminated) text.pop_back();
    return text;
}

void writeCountedText(ByteWriter& out, const std::u16string& text, bool terminated, const char* what) {
    out.u16Count(uint64_t{text.size()} + (terminated ? 1 : 0), what);
    out.utf16(text);
    if (terminated) out.u16(0);
}

}  // namespace

Result<ScriptCommandList> ScriptCommandList::parse(ByteReader body) {
    ScriptCommandList list;
    list.reserved = body.guid();
    uint16_t commandCount = body.u16();
    uint16_t typeCount = body.u16();
    // Both counts come first, commands before types, but the type names are stored ahead of the
    // commands.
    for (uint16_t i = 0; i < typeCount && body.ok(); ++i) {
        bool terminated = true;
        auto type = readCountedText(body, terminated);
        // Leaves before a half-read name is stored; the check after both loops reports the error.
        if (!body.ok()) break;
        list.types.push_back(std::move(type));
        if (!terminated) {
            // Grows only as far as the last unterminated type: if just the second of three lacks
            // its NUL, this holds {false, true}. An index past the end therefore means terminated.
            list.unterminatedTypes.resize(list.types.size(), false);
            list.unterminatedTypes.back() = true;
        }
    }
    for (uint16_t i = 0; i < commandCount && body.ok(); ++i) {
        Command command;
        command.presentationTimeMs = body.u32();
        command.typeIndex = body.u16();
        command.name = readCountedText(body, command.terminated);
        if (body.ok()) list.commands.push_back(std::move(command));
    }
    if (!body.ok()) return makeError("Script Command object is shorter than its commands");
    if (!body.atEnd()) return makeError("Script Command object has trailing bytes");
    return list;
}

void ScriptCommandList::render(ByteWriter& out) const {
    size_t start = beginObject(out, guids::kScriptCommand);
    out.guid(reserved);
    out.u16Count(commands.size(), "script command count");
    out.u16Count(types.size(), "script type count");
    for (size_t i = 0; i < types.size(); ++i) writeCountedText(out, types[i], typeTerminated(i), "script type length");
    for (const auto& command : commands) {
        out.u32(command.presentationTimeMs);
        out.u16(command.typeIndex);
        writeCountedText(out, command.name, command.terminated, "script command length");
    }
    endObject(out, start);
}

// Picks the NUL convention for added texts from the first type, else the first command, else
// terminated.
bool ScriptCommandList::newTextsTerminated() const {
    if (!types.empty()) return typeTerminated(0);
    if (!commands.empty()) return commands.front().terminated;
    return true;
}

}  // namespace zem::asf
