#include "tag_reading.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "attribute_values.h"
#include "atl/result.h"
#include "common/errors.h"

namespace zem::editor {

LONG TrackAttributes::Track() const {
    if (trackForm == TrackForm::Text && track >= 1) return track;
    if (hasTrackNumber) return trackNumber;
    // The position counts from 0; wrapping as a 32-bit long does for the largest one.
    if (trackForm == TrackForm::Index) return static_cast<LONG>(static_cast<uint32_t>(track) + 1u);
    return 0;
}

HRESULT ReadTagAttributes(IWMHeaderInfo3* header, TagReading& reading) {
    constexpr HRESULT kCodecFailure = zem::ZEM_E_CODEC;
    TrackAttributes track;

    // Only the default language is read, as the 16-bit interface lists it.
    WORD count = 0;
    RETURN_HR_IF(kCodecFailure, FAILED(header->GetAttributeCountEx(0, &count)));
    std::vector<OLECHAR> name;
    std::vector<BYTE> value;
    for (WORD index = 0; index < count; ++index) {
        WORD nameLength = 0;
        DWORD valueLength = 0;
        WORD language = 0;
        WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
        if (FAILED(header->GetAttributeByIndexEx(0, index, nullptr, &nameLength, &type, &language, nullptr,
                                                 &valueLength)))
            return kCodecFailure;
        if (language != 0) continue;
        try {
            name.assign(std::max<WORD>(nameLength, 1), 0);
            value.assign(valueLength, 0);
        } catch (const std::bad_alloc&) {
            return kCodecFailure;
        }
        if (FAILED(header->GetAttributeByIndexEx(0, index, name.data(), &nameLength, &type, &language, value.data(),
                                                 &valueLength)))
            return kCodecFailure;
        value.resize(std::min<size_t>(valueLength, value.size()));
        OleStringView attribute(name.data(), std::min<size_t>(nameLength, name.size()));
        attribute = attribute.substr(0, attribute.find(OLESTR('\0')));

        if (type == WMT_TYPE_QWORD && value.size() >= sizeof(QWORD)) {
            QWORD number = 0;
            std::memcpy(&number, value.data(), sizeof number);
            if (attribute == g_wszWMDuration) reading.duration = number;
            else if (attribute == g_wszWMFileSize) reading.fileSize = number;
        }
        // Year and track numbers are read from their text, and from the number types the
        // tools of other makers store them in. A later instance overwrites what an earlier one set.
        if (attribute == kYearAttribute) {
            if (auto read = TagNumberOf(type, value)) reading.year = *read;
            continue;
        }
        if (attribute == kTrackAttribute) {
            if (auto read = TagNumberOf(type, value)) {
                track.trackForm = type == WMT_TYPE_STRING ? TrackAttributes::TrackForm::Text
                                                          : TrackAttributes::TrackForm::Index;
                track.track = *read;
            }
            continue;
        }
        if (attribute == kTrackNumberAttribute) {
            if (auto read = TagNumberOf(type, value)) {
                track.hasTrackNumber = true;
                track.trackNumber = *read;
            }
            continue;
        }
        if (type != WMT_TYPE_STRING) continue;
        for (size_t tag = 0; tag < kTextTagCount; ++tag) {
            if (attribute != kTextTagAttributes[tag]) continue;
            reading.texts[tag].assign(TextOf(value));
            break;
        }
    }
    reading.track = track.Track();
    return S_OK;
}

}  // namespace zem::editor
