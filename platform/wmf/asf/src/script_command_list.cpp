#include "zem/asf/script_command_list.h"

#include "zem/asf/object_framing.h"
#include "zem/asf/utf16.h"

namespace zem::asf {
namespace {

std::u16string readCountedText(ByteReader& in) {
    uint16_t chars = in.u16();
    auto text = in.utf16(uint64_t{chars} * 2);
    text.resize(withoutTerminator(text).size());
    return text;
}

void writeCountedText(ByteWriter& out, const std::u16string& text, const char* what) {
    out.u16Count(uint64_t{text.size()} + 1, what);
    out.utf16(text);
    out.u16(0);
}

}  // namespace

Result<ScriptCommandList> ScriptCommandList::parse(ByteReader body) {
    ScriptCommandList list;
    list.reserved = body.guid();
    uint16_t commandCount = body.u16();
    uint16_t typeCount = body.u16();
    for (uint16_t i = 0; i < typeCount && body.ok(); ++i) {
        auto type = readCountedText(body);
        if (body.ok()) list.types.push_back(std::move(type));
    }
    for (uint16_t i = 0; i < commandCount && body.ok(); ++i) {
        Command command;
        command.presentationTimeMs = body.u32();
        command.typeIndex = body.u16();
        command.name = readCountedText(body);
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
    for (const auto& type : types) writeCountedText(out, type, "script type length");
    for (const auto& command : commands) {
        out.u32(command.presentationTimeMs);
        out.u16(command.typeIndex);
        writeCountedText(out, command.name, "script command length");
    }
    endObject(out, start);
}

}  // namespace zem::asf
