#include "zem/asf/header.h"

#include <algorithm>

#include "known_object.h"
#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"

namespace zem::asf {
namespace {

HeaderObject parseTopLevel(const ObjectFrame& frame, std::vector<std::string>& warnings) {
    using detail::parseFaithfully;
    const Guid& id = frame.id;
    if (id == guids::kFileProperties) {
        if (auto o = parseFaithfully<FileProperties>(frame, FileProperties::parse, warnings)) return std::move(*o);
    } else if (id == guids::kStreamProperties) {
        if (auto o = parseFaithfully<StreamProperties>(frame, StreamProperties::parse, warnings)) return std::move(*o);
    } else if (id == guids::kHeaderExtension) {
        auto parse = [&](ByteReader body) { return HeaderExtension::parse(body, warnings); };
        if (auto o = parseFaithfully<HeaderExtension>(frame, parse, warnings)) return std::move(*o);
    } else if (id == guids::kContentDescription) {
        if (auto o = parseFaithfully<ContentDescription>(frame, ContentDescription::parse, warnings))
            return std::move(*o);
    } else if (id == guids::kExtendedContentDescription) {
        if (auto o = parseFaithfully<ExtendedContentDescription>(frame, ExtendedContentDescription::parse, warnings))
            return std::move(*o);
    } else if (id == guids::kStreamBitrateProperties) {
        if (auto o = parseFaithfully<StreamBitrateProperties>(frame, StreamBitrateProperties::parse, warnings))
            return std::move(*o);
    } else if (id == guids::kCodecList) {
        if (auto o = parseFaithfully<CodecList>(frame, CodecList::parse, warnings)) return std::move(*o);
    } else if (id == guids::kMarker) {
        if (auto o = parseFaithfully<MarkerList>(frame, MarkerList::parse, warnings)) return std::move(*o);
    } else if (id == guids::kScriptCommand) {
        if (auto o = parseFaithfully<ScriptCommandList>(frame, ScriptCommandList::parse, warnings))
            return std::move(*o);
    } else if (id == guids::kBitrateMutualExclusion) {
        auto parse = [&](ByteReader body) { return MutualExclusion::parse(id, body); };
        if (auto o = parseFaithfully<MutualExclusion>(frame, parse, warnings)) return std::move(*o);
    } else if (id == guids::kPadding) {
        if (auto o = parseFaithfully<Padding>(frame, Padding::parse, warnings)) return std::move(*o);
    } else if (auto kind = detail::protectionKindOf(id)) {
        return ProtectionObject{*kind, RawObject::parse(id, frame.body)};
    }
    return RawObject::parse(id, frame.body);
}

}  // namespace

// Reads only the 16-byte GUID and 8-byte size, so it can run before the rest of the header is in
// memory. The size returned counts the whole Header object, including those 24 bytes.
Result<uint64_t> Header::declaredSize(std::span<const uint8_t> preamble) {
    ByteReader in(preamble);
    Guid id = in.guid();
    uint64_t size = in.u64();
    if (!in.ok()) return makeError("file is shorter than an ASF header");
    if (id != guids::kHeader) return makeError("not an ASF file: no Header object at the start");
    if (size < kPreambleSize) return makeError("Header object size " + std::to_string(size) + " is below its preamble");
    return size;
}

std::optional<uint64_t> Header::endByObjects(std::span<const uint8_t> preamble, uint64_t fileSize,
                                             const std::function<bool(uint64_t, std::span<uint8_t>)>& read) {
    ByteReader in(preamble);
    in.skip(24);
    const uint32_t count = in.u32();
    if (!in.ok() || count > 100000) return std::nullopt;
    uint64_t at = kPreambleSize;
    std::vector<uint8_t> frame(kObjectFrameSize);
    for (uint32_t i = 0; i < count; ++i) {
        if (at > fileSize || fileSize - at < kObjectFrameSize || !read(at, frame)) return std::nullopt;
        ByteReader f(frame);
        (void)f.guid();
        const uint64_t size = f.u64();
        if (size < kObjectFrameSize || size > fileSize - at) return std::nullopt;
        at += size;
    }
    std::vector<uint8_t> id(16);
    if (at > fileSize || fileSize - at < id.size() || !read(at, id) || ByteReader(id).guid() != guids::kData)
        return std::nullopt;
    return at;
}

Result<Header> Header::parse(std::span<const uint8_t> headerObject) {
    auto size = declaredSize(headerObject);
    if (!size) return size.error();
    // The size comes from the file, and calling first() with more bytes than the span holds is
    // undefined, so this test has to come before the cut.
    if (*size > headerObject.size())
        return makeError("Header object of " + std::to_string(*size) + " bytes is cut short at " +
                         std::to_string(headerObject.size()));
    ByteReader in(headerObject.first(static_cast<size_t>(*size)));
    // Steps over the GUID and size that declaredSize has already checked.
    in.skip(24);
    Header header;
    uint32_t declaredCount = in.u32();
    header.reserved1 = in.u8();
    header.reserved2 = in.u8();
    // The loop is driven by the bytes, not by declaredCount, so a wrong count cannot hide objects
    // or cause a read past the end.
    while (!in.atEnd()) {
        // Fewer than 24 bytes cannot hold an object frame. They are kept as trailingBytes, which
        // render writes after the last object, instead of failing the parse.
        if (!in.has(kObjectFrameSize)) {
            header.warnings.push_back("Header object ends with " + std::to_string(in.remaining()) +
                                      " bytes that are not an object");
            auto rest = in.rest();
            header.trailingBytes.assign(rest.begin(), rest.end());
            break;
        }
        auto frame = readObjectFrame(in, "Header");
        if (!frame) return frame.error();
        header.objects.push_back(parseTopLevel(*frame, header.warnings));
        // File Properties may not fall back to raw. warnings.back() is the right message here
        // because parseFaithfully pushes its reason just before it gives up.
        if (frame->id == guids::kFileProperties && !std::holds_alternative<FileProperties>(header.objects.back()))
            return makeError("damaged File Properties object: " + header.warnings.back());
    }
    // Only a warning, since the object sizes alone were enough to find the objects.
    if (declaredCount != header.objects.size())
        header.warnings.push_back("Header object declares " + std::to_string(declaredCount) + " objects but holds " +
                                  std::to_string(header.objects.size()));
    if (!header.find<FileProperties>()) return makeError("Header object has no File Properties object");
    return header;
}

std::vector<uint8_t> Header::render(size_t expectedSize) const {
    ByteWriter out;
    out.reserve(expectedSize);
    size_t start = beginObject(out, guids::kHeader);
    out.u32Count(objects.size(), "header object count");
    out.u8(reserved1);
    out.u8(reserved2);
    for (const auto& object : objects) std::visit([&](const auto& o) { o.render(out); }, object);
    out.bytes(trailingBytes);
    endObject(out, start);
    return out.take();
}

// Makes render() come out at exactly the given size by resizing, adding or removing the first
// top-level Padding object, and returns false, changing nothing, when that is impossible. Take a
// 5000-byte header whose padding holds 976 bytes: without the padding and its 24-byte frame it is
// 4000. Asking for 4000 removes the padding, 4024 leaves an empty one and 4100 leaves 76 bytes,
// while 4010 fails because the frame alone does not fit.
bool Header::padTo(uint64_t size) {
    auto padding = std::find_if(objects.begin(), objects.end(),
                                [](const HeaderObject& o) { return std::holds_alternative<Padding>(o); });
    uint64_t current = render().size();
    uint64_t withoutPadding = current;
    if (padding != objects.end()) withoutPadding -= kObjectFrameSize + std::get<Padding>(*padding).bytes.size();
    if (size == withoutPadding && padding != objects.end()) {
        objects.erase(padding);
        return true;
    }
    // Also covers a header without padding that already has the wanted size: nothing is needed, so
    // the answer is true.
    if (size < withoutPadding + kObjectFrameSize) return size == current;
    uint64_t bytes = size - withoutPadding - kObjectFrameSize;
    // Adding to the vector may move its elements and invalidates the end iterator, so the iterator
    // is taken again afterwards.
    if (padding == objects.end()) {
        objects.emplace_back(Padding{});
        padding = objects.end() - 1;
    }
    std::get<Padding>(*padding).bytes.assign(static_cast<size_t>(bytes), 0);
    return true;
}

std::vector<const StreamProperties*> Header::streams() const {
    std::vector<const StreamProperties*> result;
    auto add = [&](const StreamProperties& stream) {
        for (auto* seen : result)
            if (seen->streamNumber() == stream.streamNumber()) return;
        result.push_back(&stream);
    };
    for (const auto& object : objects) {
        if (auto* stream = std::get_if<StreamProperties>(&object)) add(*stream);
        if (auto* extension = std::get_if<HeaderExtension>(&object))
            for (const auto& nested : extension->objects)
                if (auto* extended = std::get_if<ExtendedStreamProperties>(&nested); extended && extended->streamProperties)
                    add(*extended->streamProperties);
    }
    return result;
}

std::vector<const MutualExclusion*> Header::mutualExclusions() const {
    std::vector<const MutualExclusion*> result;
    for (const auto& object : objects)
        if (auto* exclusion = std::get_if<MutualExclusion>(&object)) result.push_back(exclusion);
    if (auto* extension = this->extension())
        for (const auto& nested : extension->objects)
            if (auto* exclusion = std::get_if<MutualExclusion>(&nested)) result.push_back(exclusion);
    return result;
}

const ExtendedStreamProperties* Header::extendedStream(uint8_t streamNumber) const {
    if (auto* extension = this->extension())
        for (const auto& nested : extension->objects)
            if (auto* extended = std::get_if<ExtendedStreamProperties>(&nested);
                extended && (extended->streamNumber & 0x7F) == streamNumber)
                return extended;
    return nullptr;
}

// Returns the first match in header order, or null. The vector from streams() is temporary, but
// the pointer refers into objects and outlives it.
const StreamProperties* Header::stream(uint8_t streamNumber) const {
    for (auto* s : streams())
        if (s->streamNumber() == streamNumber) return s;
    return nullptr;
}

const StreamProperties* Header::firstAudioStream() const {
    for (auto* s : streams())
        if (s->isAudio()) return s;
    return nullptr;
}

// Protection can show up in three places: a top-level object, an object nested in the Header
// Extension, or the encrypted flag of a stream. One hit is enough.
bool Header::isProtected() const {
    for (const auto& object : objects)
        if (std::holds_alternative<ProtectionObject>(object)) return true;
    if (auto* extension = this->extension())
        for (const auto& object : extension->objects)
            if (std::holds_alternative<ProtectionObject>(object)) return true;
    for (auto* s : streams())
        if (s->isEncrypted()) return true;
    return false;
}

}  // namespace zem::asf
