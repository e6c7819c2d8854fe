/*
 * Keeps the five texts as stored bytes and converts them to and from UTF-16 only on request, so an
 * untouched text is rendered exactly as it was read.
 */
#include "zem/asf/content_description.h"

#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"
#include "zem/asf/utf16.h"

namespace zem::asf {

std::u16string_view ContentDescription::fieldName(Field field) {
    static constexpr std::array<std::u16string_view, kFieldCount> kNames = {u"Title", u"Author", u"Copyright",
                                                                             u"Description", u"Rating"};
    return field < kFieldCount ? kNames[field] : std::u16string_view{};
}

Result<ContentDescription> ContentDescription::parse(ByteReader body) {
    ContentDescription d;
    std::array<uint16_t, kFieldCount> sizes{};
    // The five sizes are stored together ahead of the texts, so they must all be read before the
    // first text.
    for (auto& size : sizes) size = body.u16();
    for (size_t i = 0; i < kFieldCount; ++i) d.fields[i] = body.bytes(sizes[i]);
    if (!body.ok()) return makeError("Content Description object is shorter than its declared texts");
    if (!body.atEnd()) return makeError("Content Description object has trailing bytes");
    return d;
}

void ContentDescription::render(ByteWriter& out) const {
    size_t start = beginObject(out, guids::kContentDescription);
    for (const auto& field : fields) out.u16Count(field.size(), "Content Description text length");
    for (const auto& field : fields) out.bytes(field);
    endObject(out, start);
}

std::u16string ContentDescription::text(Field field) const { return decodeText(fields.at(field)); }

bool ContentDescription::setText(Field field, std::u16string_view value) {
    // The size field has 16 bits and counts bytes, terminator included: 32766 characters take
    // 65534 bytes and fit, 32767 need 65536 and are refused with the old text kept.
    if ((value.size() + 1) * 2 > 0xFFFF) return false;
    // An empty text is stored as no bytes at all, not as a lone terminator.
    fields.at(field) = value.empty() ? std::vector<uint8_t>{} : encodeTerminated(value);
    return true;
}

}  // namespace zem::asf
