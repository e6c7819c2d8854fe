#include "zem/asf/header_extension.h"

#include "known_object.h"
#include "zem/asf/object_framing.h"

namespace zem::asf {
namespace {

ExtensionObject parseNested(const ObjectFrame& frame, std::vector<std::string>& warnings) {
    using detail::parseFaithfully;
    if (frame.id == guids::kMetadata) {
        if (auto o = parseFaithfully<Metadata>(frame, Metadata::parse, warnings)) return std::move(*o);
    } else if (frame.id == guids::kMetadataLibrary) {
        if (auto o = parseFaithfully<MetadataLibrary>(frame, MetadataLibrary::parse, warnings)) return std::move(*o);
    } else if (frame.id == guids::kExtendedStreamProperties) {
        if (auto o = parseFaithfully<ExtendedStreamProperties>(frame, ExtendedStreamProperties::parse, warnings))
            return std::move(*o);
    } else if (frame.id == guids::kLanguageList) {
        if (auto o = parseFaithfully<LanguageList>(frame, LanguageList::parse, warnings)) return std::move(*o);
    } else if (frame.id == guids::kAdvancedMutualExclusion) {
        auto parse = [&](ByteReader body) { return MutualExclusion::parse(frame.id, body); };
        if (auto o = parseFaithfully<MutualExclusion>(frame, parse, warnings)) return std::move(*o);
    } else if (frame.id == guids::kPadding) {
        if (auto o = parseFaithfully<Padding>(frame, Padding::parse, warnings)) return std::move(*o);
    } else if (auto kind = detail::protectionKindOf(frame.id)) {
        return ProtectionObject{*kind, RawObject::parse(frame.id, frame.body)};
    }
    return RawObject::parse(frame.id, frame.body);
}

}  // namespace

// Warnings about nested objects go straight into the caller's list, and stay there even if the
// extension itself is then refused.
Result<HeaderExtension> HeaderExtension::parse(ByteReader body, std::vector<std::string>& warnings) {
    HeaderExtension extension;
    extension.reserved1 = body.guid();
    extension.reserved2 = body.u16();
    uint32_t dataSize = body.u32();
    if (!body.ok()) return makeError("Header Extension object is cut short");
    // The nested data must fill the body exactly, so the loop below can run to the end of the
    // reader.
    if (dataSize != body.remaining())
        return makeError("Header Extension data size " + std::to_string(dataSize) + " does not match the " +
                         std::to_string(body.remaining()) + " bytes it holds");
    while (!body.atEnd()) {
        auto frame = readObjectFrame(body, "Header Extension");
        if (!frame) return frame.error();
        extension.objects.push_back(parseNested(*frame, warnings));
    }
    return extension;
}

void HeaderExtension::render(ByteWriter& out) const {
    size_t start = beginObject(out, guids::kHeaderExtension);
    out.guid(reserved1);
    out.u16(reserved2);
    size_t sizeField = out.size();
    out.u32(0);
    for (const auto& object : objects) std::visit([&](const auto& o) { o.render(out); }, object);
    const uint64_t dataSize = out.size() - sizeField - 4;
    if (dataSize > 0xFFFFFFFF) throw FieldOverflow("Header Extension data of " + std::to_string(dataSize) + " bytes");
    out.patchU32(sizeField, static_cast<uint32_t>(dataSize));
    endObject(out, start);
}

}  // namespace zem::asf
