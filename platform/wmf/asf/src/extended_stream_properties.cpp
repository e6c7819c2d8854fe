/*
 * Converts an Extended Stream Properties object between its bytes and a struct. A fixed run of
 * fields ends in two counts, followed by the stream names, the payload extension systems and,
 * optionally, a whole Stream Properties object. Parsing and rendering must keep the same field
 * order, since nothing in the fixed part marks where a field starts.
 */
#include "zem/asf/extended_stream_properties.h"

#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"

namespace zem::asf {

Result<ExtendedStreamProperties> ExtendedStreamProperties::parse(ByteReader body) {
    ExtendedStreamProperties p;
    p.startTime = body.u64();
    p.endTime = body.u64();
    p.dataBitrate = body.u32();
    p.bufferSize = body.u32();
    p.initialBufferFullness = body.u32();
    p.alternateDataBitrate = body.u32();
    p.alternateBufferSize = body.u32();
    p.alternateInitialBufferFullness = body.u32();
    p.maximumObjectSize = body.u32();
    p.flags = body.u32();
    p.streamNumber = body.u16();
    p.streamLanguageIndex = body.u16();
    p.averageTimePerFrame = body.u64();
    // Both counts come before either list, so they are read together here; the fixed part ends
    // after them, at 64 bytes.
    uint16_t nameCount = body.u16();
    uint16_t systemCount = body.u16();
    for (uint16_t i = 0; i < nameCount && body.ok(); ++i) {
        StreamName name;
        name.languageIndex = body.u16();
        uint16_t size = body.u16();
        // The size is in bytes, two per UTF-16 unit. Unlike attribute names, a terminator is not
        // stripped here, and render adds none.
        name.name = body.utf16(size);
        if (body.ok()) p.streamNames.push_back(std::move(name));
    }
    for (uint16_t i = 0; i < systemCount && body.ok(); ++i) {
        PayloadExtensionSystem system;
        system.id = body.guid();
        system.dataSize = body.u16();
        // This length has 32 bits, while the name length above has 16.
        uint32_t infoSize = body.u32();
        system.info = body.bytes(infoSize);
        if (body.ok()) p.payloadExtensionSystems.push_back(std::move(system));
    }
    if (!body.ok()) return makeError("Extended Stream Properties object is shorter than its declared fields");
    if (!body.atEnd()) {
        // What remains must be exactly one framed Stream Properties object. The frame is read from
        // a copy of the reader, and the frame result is tested before its id is used.
        ByteReader rest = body;
        auto frame = readObjectFrame(rest, "Extended Stream Properties");
        if (!frame || frame->id != guids::kStreamProperties || !rest.atEnd())
            return makeError("Extended Stream Properties object has trailing bytes that are not a Stream Properties object");
        auto embedded = StreamProperties::parse(frame->body);
        if (!embedded) return makeError("embedded Stream Properties object: " + embedded.error().message);
        p.streamProperties = std::move(embedded).value();
    }
    return p;
}

void ExtendedStreamProperties::render(ByteWriter& out) const {
    size_t start = beginObject(out, guids::kExtendedStreamProperties);
    out.u64(startTime);
    out.u64(endTime);
    out.u32(dataBitrate);
    out.u32(bufferSize);
    out.u32(initialBufferFullness);
    out.u32(alternateDataBitrate);
    out.u32(alternateBufferSize);
    out.u32(alternateInitialBufferFullness);
    out.u32(maximumObjectSize);
    out.u32(flags);
    out.u16(streamNumber);
    out.u16(streamLanguageIndex);
    out.u64(averageTimePerFrame);
    out.u16Count(streamNames.size(), "stream name count");
    out.u16Count(payloadExtensionSystems.size(), "payload extension system count");
    for (const auto& name : streamNames) {
        out.u16(name.languageIndex);
        // Counts bytes, not units: a name of 5 units is written with length 10.
        out.u16Count(name.name.size() * 2, "stream name length");
        out.utf16(name.name);
    }
    for (const auto& system : payloadExtensionSystems) {
        out.guid(system.id);
        out.u16(system.dataSize);
        out.u32Count(system.info.size(), "payload extension information length");
        out.bytes(system.info);
    }
    // Written inside the object, before endObject closes it, which is where parse looks for it.
    if (streamProperties) streamProperties->render(out);
    endObject(out, start);
}

}  // namespace zem::asf
