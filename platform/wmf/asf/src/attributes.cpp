/*
 * Flattens the descriptive attributes of a parsed header into one list and decodes their stored
 * bytes on request. collectAttributes walks the header and hands each attribute-bearing object to
 * a helper, which copies its entries and notes the source and position. Values stay as raw bytes
 * in the list; the typed getters check type and length only when called, and return nothing on a
 * mismatch.
 */
#include "zem/asf/attributes.h"

#include "zem/asf/header.h"
#include "zem/asf/utf16.h"

namespace zem::asf {
namespace {

void addContentDescription(const ContentDescription& d, std::vector<Attribute>& out) {
    for (size_t i = 0; i < ContentDescription::kFieldCount; ++i) {
        auto field = static_cast<ContentDescription::Field>(i);
        Attribute a;
        a.name = ContentDescription::fieldName(field);
        a.type = AttributeType::String;
        a.value = d.fields[i];
        a.source = AttributeSource::ContentDescription;
        a.indexInSource = i;
        // Each field yields an attribute, even one whose value is empty.
        out.push_back(std::move(a));
    }
}

void addExtendedContentDescription(const ExtendedContentDescription& d, std::vector<Attribute>& out) {
    for (size_t i = 0; i < d.descriptors.size(); ++i) {
        const auto& descriptor = d.descriptors[i];
        Attribute a;
        a.name = descriptor.name;
        a.type = descriptor.type;
        a.value = descriptor.value;
        a.source = AttributeSource::ExtendedContentDescription;
        // Counts within this one object, so it starts again at 0 if the header holds a second one.
        a.indexInSource = i;
        out.push_back(std::move(a));
    }
}

void addMetadata(const MetadataObjectBase& m, AttributeSource source, std::vector<Attribute>& out) {
    for (size_t i = 0; i < m.records.size(); ++i) {
        const auto& record = m.records[i];
        Attribute a;
        a.name = record.name;
        a.type = record.type;
        a.value = record.value;
        a.streamNumber = record.streamNumber;
        // Only the library gives this field a meaning; for a Metadata record the index is reported
        // as 0 whatever was stored.
        a.languageIndex = source == AttributeSource::MetadataLibrary ? record.languageIndex : 0;
        a.source = source;
        a.indexInSource = i;
        out.push_back(std::move(a));
    }
}

uint64_t littleEndian(const std::vector<uint8_t>& bytes) {
    uint64_t v = 0;
    // Starts at the last, most significant byte: {0x34, 0x12} gives 0x12, then 0x1234. Beyond 8
    // bytes the high ones would be shifted out, so callers check the length first.
    for (size_t i = bytes.size(); i-- > 0;) v = v << 8 | bytes[i];
    return v;
}

}  // namespace

std::optional<std::u16string> Attribute::asString() const {
    if (type != AttributeType::String) return std::nullopt;
    return decodeText(value);
}

std::optional<uint64_t> Attribute::asNumber() const {
    size_t expected = 0;
    switch (type) {
        case AttributeType::Bool:
            // Metadata records store a Bool in 2 bytes, other sources may use 4; any nonzero value
            // becomes 1.
            if (value.size() != 2 && value.size() != 4) return std::nullopt;
            return littleEndian(value) != 0 ? 1 : 0;
        case AttributeType::Word: expected = 2; break;
        case AttributeType::DWord: expected = 4; break;
        case AttributeType::QWord: expected = 8; break;
        default: return std::nullopt;
    }
    if (value.size() != expected) return std::nullopt;
    return littleEndian(value);
}

std::optional<bool> Attribute::asBool() const {
    if (type != AttributeType::Bool) return std::nullopt;
    auto n = asNumber();
    if (!n) return std::nullopt;
    return *n != 0;
}

std::optional<Guid> Attribute::asGuid() const {
    // The length must be checked before the copy, which fills a fixed 16-byte array.
    if (type != AttributeType::Guid || value.size() != 16) return std::nullopt;
    std::array<uint8_t, 16> raw{};
    std::copy(value.begin(), value.end(), raw.begin());
    return Guid::fromBytes(raw);
}

std::vector<Attribute> collectAttributes(const Header& header) {
    std::vector<Attribute> out;
    for (const auto& object : header.objects) {
        if (auto* d = std::get_if<ContentDescription>(&object)) addContentDescription(*d, out);
        if (auto* d = std::get_if<ExtendedContentDescription>(&object)) addExtendedContentDescription(*d, out);
        if (auto* extension = std::get_if<HeaderExtension>(&object)) {
            // Nested attributes land at the extension's own place among the top-level objects, so
            // the list follows stored order.
            for (const auto& nested : extension->objects) {
                if (auto* m = std::get_if<Metadata>(&nested)) addMetadata(*m, AttributeSource::Metadata, out);
                if (auto* m = std::get_if<MetadataLibrary>(&nested))
                    addMetadata(*m, AttributeSource::MetadataLibrary, out);
            }
        }
    }
    return out;
}

// Matches the name exactly, case included, and returns copies of all matches in list order, since
// a name may occur repeatedly.
std::vector<Attribute> findAttributes(const std::vector<Attribute>& attributes, std::u16string_view name,
                                      uint16_t streamNumber) {
    std::vector<Attribute> out;
    for (const auto& a : attributes)
        if (a.name == name && a.streamNumber == streamNumber) out.push_back(a);
    return out;
}

}  // namespace zem::asf
