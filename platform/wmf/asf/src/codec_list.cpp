/*
 * Converts the codec list between its stored bytes and a vector of entries, refusing a body that
 * is too short or has bytes left over.
 */
#include "zem/asf/codec_list.h"

#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"

namespace zem::asf {

Result<CodecList> CodecList::parse(ByteReader body) {
    CodecList list;
    list.reserved = body.guid();
    // The check that follows multiplies in 64 bits; in 32 bits a count of 0x20000000 times 8 would
    // wrap to 0 and pass.
    uint32_t count = body.u32();
    // Each entry takes at least 8 bytes: no count can exceed what the body holds.
    if (!body.has(uint64_t{count} * 8)) return makeError("Codec List object is shorter than its entry count");
    for (uint32_t i = 0; i < count && body.ok(); ++i) {
        Entry entry;
        entry.type = body.u16();
        uint16_t nameChars = body.u16();
        // The stored length counts 16-bit characters, so 5 stands for 10 bytes; the information
        // length below is in bytes already.
        entry.name = body.utf16(uint64_t{nameChars} * 2);
        uint16_t descriptionChars = body.u16();
        entry.description = body.utf16(uint64_t{descriptionChars} * 2);
        uint16_t infoSize = body.u16();
        entry.info = body.bytes(infoSize);
        // An entry cut short is not added, and the check after the loop then fails the whole
        // parse.
        if (body.ok()) list.entries.push_back(std::move(entry));
    }
    if (!body.ok()) return makeError("Codec List object is shorter than its entries");
    if (!body.atEnd()) return makeError("Codec List object has trailing bytes");
    return list;
}

void CodecList::render(ByteWriter& out) const {
    size_t start = beginObject(out, guids::kCodecList);
    out.guid(reserved);
    out.u32Count(entries.size(), "codec entry count");
    for (const auto& entry : entries) {
        out.u16(entry.type);
        out.u16Count(entry.name.size(), "codec name length");
        out.utf16(entry.name);
        out.u16Count(entry.description.size(), "codec description length");
        out.utf16(entry.description);
        out.u16Count(entry.info.size(), "codec information length");
        out.bytes(entry.info);
    }
    endObject(out, start);
}

}  // namespace zem::asf
