// SetAudioInformation: stores the model into a file's header through the
// runtime's metadata editor. Every marker and script of the file is replaced
// by the model's; each of the twelve tags that does not already read as the
// model holds it is brought in line with its attributes, and the edited header
// must read back as the model before it is flushed; nothing else in the header
// changes. A failure leaves the file as it was.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "attribute_values.h"
#include "tag_reading.h"
#include "common/errors.h"
#include "editor/audio_file_wma_information3.h"

using zem::atl::ComPtr;

namespace {

constexpr HRESULT kCodecFailure = zem::ZEM_E_CODEC;

// Model times are milliseconds; the runtime takes 100-ns units (a negative time as its 64-bit
// two's complement). An entry read with a time the model could not hold gives that time back.
template <class Entry>
QWORD ToRuntimeTime(const Entry& entry) {
    if (entry.storedTime) return *entry.storedTime;
    return static_cast<QWORD>(static_cast<LONGLONG>(entry.time) * 10000);
}

OleString DecimalText(LONG value) {
    const std::string digits = std::to_string(value);
    return OleString(digits.begin(), digits.end());
}

}  // namespace

HRESULT CAudioFileWMAInformation3::SetAudioInformation(BSTR FileName) try {
    // The runtime counts entries in 16 bits: a longer list could not be written whole, so nothing is.
    if (markers_.Count() > kMaxListEntries || scripts_.Count() > kMaxListEntries)
        return ReportFailure(zem::ZEM_E_INVALID_OPERATION);
    if (FAILED(metadataEditor_->Open(FileName ? FileName : OLESTR("")))) return ReportFailure(zem::ZEM_E_FILE_ACCESS);
    // The metadata editor is closed on every way out of a write; only a completed
    // write goes through Flush first.
    zem::atl::ScopeExit closeEditor([this] { metadataEditor_->Close(); });

    ComPtr<IWMHeaderInfo> header;
    ComPtr<IWMHeaderInfo3> attributes;
    if (FAILED(metadataEditor_.As(&header)) || !header || FAILED(metadataEditor_.As(&attributes)) || !attributes)
        return ReportFailure(kCodecFailure);
    if (FAILED(WriteModel(header.get(), attributes.get()))) return ReportFailure(kCodecFailure);
    if (FAILED(metadataEditor_->Flush())) return ReportFailure(kCodecFailure);
    closeEditor.Dismiss();
    if (FAILED(metadataEditor_->Close())) return ReportFailure(kCodecFailure);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::WriteModel(IWMHeaderInfo* header, IWMHeaderInfo3* attributes) {
    WORD count = 0;
    RETURN_IF_FAILED(header->GetMarkerCount(&count));
    for (WORD i = 0; i < count; ++i) RETURN_IF_FAILED(header->RemoveMarker(0));
    // A marker or script the runtime refuses fails the write before anything reaches the file.
    for (const MarkerEntry& marker : markers_.Entries())
        RETURN_IF_FAILED(header->AddMarker(marker.name.get() ? marker.name.get() : OLESTR(""), ToRuntimeTime(marker)));

    RETURN_IF_FAILED(header->GetScriptCount(&count));
    for (WORD i = 0; i < count; ++i) RETURN_IF_FAILED(header->RemoveScript(0));
    for (const ScriptEntry& script : scripts_.Entries())
        RETURN_IF_FAILED(header->AddScript(script.type.get() ? script.type.get() : OLESTR(""),
                                           script.command.get() ? script.command.get() : OLESTR(""),
                                           ToRuntimeTime(script)));

    // What the file says now: a tag that already reads as the model holds it is left as it is
    // stored, whatever form and type it is stored in.
    zem::editor::TagReading stored;
    RETURN_IF_FAILED(zem::editor::ReadTagAttributes(attributes, stored));
    // Tags whose attribute the file holds several times are its own arrangement and stay unchanged.
    bool leftAlone[zem::editor::kTextTagCount] = {};
    for (size_t tag = 0; tag < zem::editor::kTextTagCount; ++tag) {
        const BSTR text = tags_[tag].get();
        const OleStringView model(text ? text : OLESTR(""), text ? SysStringLen(text) : 0);
        if (model == stored.texts[tag]) continue;
        const HRESULT updated = UpdateStringAttribute(attributes, zem::editor::kTextTagAttributes[tag], model);
        RETURN_IF_FAILED(updated);
        leftAlone[tag] = updated == S_FALSE;
    }
    bool trackLeftAlone = false;
    if (track_ != stored.track) {
        const HRESULT track = UpdateNumberAttribute(attributes, zem::editor::kTrackAttribute, track_, NumberForm::Index);
        RETURN_IF_FAILED(track);
        // Older readers look for the track here; a failure to keep it in line does not fail the write.
        const HRESULT number =
            UpdateNumberAttribute(attributes, zem::editor::kTrackNumberAttribute, track_, NumberForm::OfTotal);
        trackLeftAlone = track == S_FALSE || number == S_FALSE;
    }
    bool yearLeftAlone = false;
    if (year_ != stored.year) {
        const HRESULT year = UpdateNumberAttribute(attributes, zem::editor::kYearAttribute, year_, NumberForm::Plain);
        RETURN_IF_FAILED(year);
        yearLeftAlone = year == S_FALSE;
    }

    // The edited header, read as GetAudioInformation reads it, must give back the model; a
    // write that would not is refused before anything reaches the file.
    zem::editor::TagReading written;
    RETURN_IF_FAILED(zem::editor::ReadTagAttributes(attributes, written));
    for (size_t tag = 0; tag < zem::editor::kTextTagCount; ++tag) {
        const BSTR text = tags_[tag].get();
        const OleStringView model(text ? text : OLESTR(""), text ? SysStringLen(text) : 0);
        if (!leftAlone[tag] && written.texts[tag] != model) return kCodecFailure;
    }
    if (!trackLeftAlone && written.track != track_) return kCodecFailure;
    if (!yearLeftAlone && written.year != year_) return kCodecFailure;
    return S_OK;
}

namespace {

// How many instances of a name the file holds at file level in language index 0, and the
// index of the one when there is exactly one.
struct Instances {
    WORD count = 0;
    WORD index = 0;
};
HRESULT FindInstances(IWMHeaderInfo3* attributes, const OLECHAR* name, Instances& found) {
    // Found through the Ex interface, which also finds one whose value is too long for the 16-bit lookup.
    WORD language = 0;
    RETURN_IF_FAILED(attributes->GetAttributeIndices(0, name, &language, nullptr, &found.count));
    if (found.count != 1) return S_OK;
    WORD count = 1;
    return attributes->GetAttributeIndices(0, name, &language, &found.index, &count);
}

HRESULT StoredValue(IWMHeaderInfo3* attributes, WORD index, WMT_ATTR_DATATYPE& type, std::vector<BYTE>& value) {
    WORD nameLength = 0;
    WORD language = 0;
    DWORD length = 0;
    RETURN_IF_FAILED(attributes->GetAttributeByIndexEx(0, index, nullptr, &nameLength, &type, &language, nullptr, &length));
    value.assign(length, 0);
    std::vector<OLECHAR> name(std::max<WORD>(nameLength, 1));
    RETURN_IF_FAILED(
        attributes->GetAttributeByIndexEx(0, index, name.data(), &nameLength, &type, &language, value.data(), &length));
    value.resize(std::min<size_t>(length, value.size()));
    return S_OK;
}

// Every instance of `name` in another language or for a stream: the reading takes the tag from
// there where the file has none in the default language, so an emptied tag removes them too.
HRESULT RemoveElsewhere(IWMHeaderInfo3* attributes, const OLECHAR* name) {
    constexpr WORD kLastStream = 127;
    std::vector<WORD> indices;
    for (WORD stream = 0; stream <= kLastStream; ++stream) {
        WORD count = 0;
        // A stream the file does not have holds nothing; a runtime may also refuse to look there.
        if (FAILED(attributes->GetAttributeIndices(stream, name, nullptr, nullptr, &count)) || count == 0) continue;
        indices.assign(count, 0);
        RETURN_IF_FAILED(attributes->GetAttributeIndices(stream, name, nullptr, indices.data(), &count));
        indices.resize(std::min<size_t>(count, indices.size()));
        // From the last, so that the indices still to go keep their places.
        std::sort(indices.begin(), indices.end(), std::greater<>());
        for (WORD index : indices) RETURN_IF_FAILED(attributes->DeleteAttribute(stream, index));
    }
    return S_OK;
}

HRESULT ModifyText(IWMHeaderInfo3* attributes, WORD index, OleStringView text) {
    return attributes->ModifyAttribute(0, index, WMT_TYPE_STRING, 0, reinterpret_cast<const BYTE*>(text.data()),
                                       static_cast<DWORD>(text.size() * sizeof(OLECHAR)));
}

}  // namespace

HRESULT CAudioFileWMAInformation3::UpdateStringAttribute(IWMHeaderInfo3* attributes, const OLECHAR* name,
                                                         OleStringView text) {
    Instances found;
    RETURN_IF_FAILED(FindInstances(attributes, name, found));
    // Several instances are the file's own arrangement; none of them is ours to change.
    if (found.count > 1) return S_FALSE;
    if (!text.empty()) {
        if (found.count == 1) return ModifyText(attributes, found.index, text);
        WORD index = 0;
        return attributes->AddAttribute(0, name, &index, WMT_TYPE_STRING, 0, reinterpret_cast<const BYTE*>(text.data()),
                                        static_cast<DWORD>(text.size() * sizeof(OLECHAR)));
    }
    if (found.count == 1) RETURN_IF_FAILED(attributes->DeleteAttribute(0, found.index));
    return RemoveElsewhere(attributes, name);
}

HRESULT CAudioFileWMAInformation3::UpdateNumberAttribute(IWMHeaderInfo3* attributes, const OLECHAR* name,
                                                         LONG number, NumberForm form) {
    const OleString decimal = DecimalText(number);
    Instances found;
    RETURN_IF_FAILED(FindInstances(attributes, name, found));
    if (found.count == 0) {
        WORD index = 0;
        return attributes->AddAttribute(0, name, &index, WMT_TYPE_STRING, 0,
                                        reinterpret_cast<const BYTE*>(decimal.data()),
                                        static_cast<DWORD>(decimal.size() * sizeof(OLECHAR)));
    }
    if (found.count != 1) return S_FALSE;

    WMT_ATTR_DATATYPE type = WMT_TYPE_STRING;
    std::vector<BYTE> stored;
    RETURN_IF_FAILED(StoredValue(attributes, found.index, type, stored));
    // A number keeps the number type it is stored in, where that type can hold it; a track
    // stored as a number is its 0-based position.
    if (zem::editor::IsNumberType(type)) {
        const LONG value = form == NumberForm::Index ? (number >= 1 ? number - 1 : -1) : number;
        if (auto numeric = zem::editor::NumberValue(type, value))
            return attributes->ModifyAttribute(0, found.index, type, 0, numeric->data(),
                                               static_cast<DWORD>(numeric->size()));
        return ModifyText(attributes, found.index, decimal);
    }
    // "6/15" keeps its total: "7/15".
    if (form == NumberForm::OfTotal && type == WMT_TYPE_STRING) {
        const OleStringView text = zem::editor::TextOf(stored);
        if (auto total = zem::editor::TotalSuffixOf(text); !total.empty())
            return ModifyText(attributes, found.index, decimal + OleString(total));
    }
    return ModifyText(attributes, found.index, decimal);
}
