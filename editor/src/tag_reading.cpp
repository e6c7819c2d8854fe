#include "tag_reading.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <vector>

#include "atl/hresult_propagation.h"
#include "attribute_values.h"
#include "common/errors.h"

namespace zem::editor {

namespace {

constexpr HRESULT kCodecFailure = zem::ZEM_E_CODEC;
// Stream numbers are 1 to 127; 0 is the file itself.
constexpr WORD kLastStream = 127;

struct Attribute {
    OleString name;
    WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
    WORD language = 0;
    std::vector<BYTE> value;
};

// Every attribute of one stream (0: the file) through the Ex interface, whose 32-bit lengths
// carry values of any size; `take` sees each in stored order.
// A stream the file does not have has none; a runtime may also refuse to count for it.
template <class Take>
HRESULT ReadStream(IWMHeaderInfo3* header, WORD stream, Take take) {
    WORD count = 0;
    if (FAILED(header->GetAttributeCountEx(stream, &count))) return stream == 0 ? kCodecFailure : S_OK;
    std::vector<OLECHAR> name;
    Attribute attribute;
    for (WORD index = 0; index < count; ++index) {
        WORD nameLength = 0;
        DWORD valueLength = 0;
        if (FAILED(header->GetAttributeByIndexEx(stream, index, nullptr, &nameLength, &attribute.type,
                                                 &attribute.language, nullptr, &valueLength)))
            return kCodecFailure;
        try {
            name.assign(std::max<WORD>(nameLength, 1), 0);
            attribute.value.assign(valueLength, 0);
        } catch (const std::bad_alloc&) {
            return kCodecFailure;
        }
        if (FAILED(header->GetAttributeByIndexEx(stream, index, name.data(), &nameLength, &attribute.type,
                                                 &attribute.language, attribute.value.data(), &valueLength)))
            return kCodecFailure;
        attribute.value.resize(std::min<size_t>(valueLength, attribute.value.size()));
        OleStringView named(name.data(), std::min<size_t>(nameLength, name.size()));
        attribute.name.assign(named.substr(0, named.find(OLESTR('\0'))));
        take(attribute);
    }
    return S_OK;
}

// The names of the tags, the text tags first in the model's order.
constexpr size_t kTagNameCount = kTextTagCount + 3;
const OLECHAR* TagName(size_t i) {
    if (i < kTextTagCount) return kTextTagAttributes[i];
    if (i == kTextTagCount) return kYearAttribute;
    if (i == kTextTagCount + 1) return kTrackAttribute;
    return kTrackNumberAttribute;
}
std::optional<size_t> TagOf(OleStringView name) {
    for (size_t i = 0; i < kTagNameCount; ++i)
        if (name == TagName(i)) return i;
    return std::nullopt;
}

}  // namespace

LONG TrackAttributes::Track() const {
    if (trackForm == TrackForm::Text && track >= 1) return track;
    if (hasTrackNumber) return trackNumber;
    // The position counts from 0; wrapping as a 32-bit long does for the largest one.
    if (trackForm == TrackForm::Index) return static_cast<LONG>(static_cast<uint32_t>(track) + 1u);
    return 0;
}

HRESULT ReadTagAttributes(IWMHeaderInfo3* header, TagReading& reading) {
    TrackAttributes track;
    // What one attribute that stands for a tag gives it. A later instance overwrites what an earlier one set.
    auto apply = [&](const Attribute& a, size_t tag) {
        // Year and track numbers are read from their text, and from the number types the
        // tools of other makers store them in.
        if (tag >= kTextTagCount) {
            auto read = TagNumberOf(a.type, a.value);
            if (!read) return;
            if (tag == kTextTagCount) {
                reading.year = *read;
            } else if (tag == kTextTagCount + 1) {
                track.trackForm = a.type == WMT_TYPE_STRING ? TrackAttributes::TrackForm::Text
                                                            : TrackAttributes::TrackForm::Index;
                track.track = *read;
            } else {
                track.hasTrackNumber = true;
                track.trackNumber = *read;
            }
            return;
        }
        if (a.type == WMT_TYPE_STRING) reading.texts[tag].assign(TextOf(a.value));
    };

    // The file's attributes in the default language are the tags. A tag the file holds only in
    // another language, or only for a stream, is read from the first such attribute, so that a
    // value another program keeps there (in the Metadata Library) is seen too.
    bool inDefaultLanguage[kTagNameCount] = {};
    std::optional<Attribute> elsewhere[kTagNameCount];
    // An empty text (a Content Description field holding nothing) is no value to keep to.
    auto givesValue = [](const Attribute& a, size_t tag) {
        return tag < kTextTagCount ? a.type == WMT_TYPE_STRING && !TextOf(a.value).empty()
                                   : TagNumberOf(a.type, a.value).has_value();
    };
    auto keepElsewhere = [&](const Attribute& a, size_t tag) {
        if (!elsewhere[tag] && givesValue(a, tag)) elsewhere[tag] = a;
    };
    RETURN_IF_FAILED(ReadStream(header, 0, [&](const Attribute& a) {
        if (a.language == 0 && a.type == WMT_TYPE_QWORD && a.value.size() >= sizeof(QWORD)) {
            QWORD number = 0;
            std::memcpy(&number, a.value.data(), sizeof number);
            if (a.name == g_wszWMDuration) reading.duration = number;
            else if (a.name == g_wszWMFileSize) reading.fileSize = number;
        }
        auto tag = TagOf(a.name);
        if (!tag) return;
        if (a.language != 0) return keepElsewhere(a, *tag);
        if (givesValue(a, *tag)) inDefaultLanguage[*tag] = true;
        apply(a, *tag);
    }));
    const bool anyMissing =
        std::any_of(std::begin(inDefaultLanguage), std::end(inDefaultLanguage), [](bool found) { return !found; });
    for (WORD stream = 1; anyMissing && stream <= kLastStream; ++stream)
        RETURN_IF_FAILED(ReadStream(header, stream, [&](const Attribute& a) {
            if (auto tag = TagOf(a.name)) keepElsewhere(a, *tag);
        }));
    for (size_t tag = 0; tag < kTagNameCount; ++tag)
        if (!inDefaultLanguage[tag] && elsewhere[tag]) apply(*elsewhere[tag], tag);
    reading.track = track.Track();
    return S_OK;
}

}  // namespace zem::editor
