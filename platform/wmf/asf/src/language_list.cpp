#include "zem/asf/language_list.h"

#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"
#include "zem/asf/utf16.h"

namespace zem::asf {

Result<LanguageList> LanguageList::parse(ByteReader body) {
    LanguageList list;
    uint16_t count = body.u16();
    for (uint16_t i = 0; i < count && body.ok(); ++i) {
        uint8_t size = body.u8();
        auto language = body.utf16(size);
        // render adds a terminator again, so it must not stay in the stored string.
        language.resize(withoutTerminator(language).size());
        if (body.ok()) list.languages.push_back(std::move(language));
    }
    if (!body.ok()) return makeError("Language List object is shorter than its entries");
    if (!body.atEnd()) return makeError("Language List object has trailing bytes");
    return list;
}

void LanguageList::render(ByteWriter& out) const {
    size_t start = beginObject(out, guids::kLanguageList);
    out.u16Count(languages.size(), "language count");
    for (const auto& language : languages) {
        auto bytes = encodeTerminated(language);
        out.u8(static_cast<uint8_t>(bytes.size()));
        out.bytes(bytes);
    }
    endObject(out, start);
}

}  // namespace zem::asf
