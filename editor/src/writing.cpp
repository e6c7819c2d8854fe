// SetAudioInformation: stores the model into a file's header through the
// runtime's metadata editor. Every marker and script of the file is replaced
// by the model's; the twelve tags are brought in line with their attributes;
// nothing else in the header changes. A failure leaves the file as it was.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "attribute_values.h"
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

    struct Update {
        const OLECHAR* attribute;
        TagIndex tag;
    };
    static constexpr Update kUpdates[] = {
        {OLESTR("Copyright"), kCopyright}, {OLESTR("Title"), kTitle}, {OLESTR("Author"), kArtist},
        {OLESTR("WM/AlbumTitle"), kAlbum}, {OLESTR("Description"), kComments}, {OLESTR("WM/Composer"), kComposer},
        {OLESTR("WM/AudioFileURL"), kURL}, {OLESTR("WM/EncodedBy"), kEncodedBy}, {OLESTR("WM/Genre"), kGenre},
        {OLESTR("WM/OriginalArtist"), kOriginalArtist},
    };
    for (const Update& update : kUpdates) {
        const BSTR text = tags_[update.tag].get();
        RETURN_IF_FAILED(UpdateStringAttribute(header, attributes, update.attribute, text ? text : OLESTR(""),
                                               text ? SysStringLen(text) : 0));
    }
    const OleString track = DecimalText(track_);
    RETURN_IF_FAILED(
        UpdateStringAttribute(header, attributes, OLESTR("WM/Track"), track.c_str(), UINT(track.size()), track_));
    // Older readers look for the track here; a failure to keep it in line does not fail the write.
    UpdateStringAttribute(header, attributes, OLESTR("WM/TrackNumber"), track.c_str(), UINT(track.size()), track_);
    const OleString year = DecimalText(year_);
    return UpdateStringAttribute(header, attributes, OLESTR("WM/Year"), year.c_str(), UINT(year.size()), year_);
}

HRESULT CAudioFileWMAInformation3::UpdateStringAttribute(IWMHeaderInfo*, IWMHeaderInfo3* attributes,
                                                         const OLECHAR* name, const OLECHAR* text, UINT length,
                                                         std::optional<LONG> number) {
    const BYTE* value = reinterpret_cast<const BYTE*>(text);
    const DWORD bytes = static_cast<DWORD>(length) * sizeof(OLECHAR);
    // The instances in language index 0, found through the Ex interface, which also finds one whose
    // value is too long for the 16-bit lookup by name.
    WORD language = 0;
    WORD count = 0;
    RETURN_IF_FAILED(attributes->GetAttributeIndices(0, name, &language, nullptr, &count));
    if (count == 0) {
        if (length == 0) return S_OK;
        WORD index = 0;
        return attributes->AddAttribute(0, name, &index, WMT_TYPE_STRING, 0, value, bytes);
    }
    // Several instances are the file's own arrangement; none of them is ours to change.
    if (count != 1) return S_OK;
    WORD index = 0;
    RETURN_IF_FAILED(attributes->GetAttributeIndices(0, name, &language, &index, &count));

    // A stored value from which the model reads what it holds now stays as it is stored: its
    // type, the rest of a text after a NUL or after the number it begins with, a value of a type
    // the model does not read.
    WORD nameLength = 0;
    WMT_ATTR_DATATYPE type = WMT_TYPE_STRING;
    DWORD storedLength = 0;
    RETURN_IF_FAILED(
        attributes->GetAttributeByIndexEx(0, index, nullptr, &nameLength, &type, &language, nullptr, &storedLength));
    std::vector<BYTE> stored(storedLength);
    std::vector<OLECHAR> storedName(std::max<WORD>(nameLength, 1));
    RETURN_IF_FAILED(attributes->GetAttributeByIndexEx(0, index, storedName.data(), &nameLength, &type, &language,
                                                       stored.data(), &storedLength));
    stored.resize(std::min<size_t>(storedLength, stored.size()));
    if (number) {
        if (zem::editor::TagNumberOf(type, stored) == number) return S_OK;
        // A number keeps the number type it is stored in, where that type can hold it.
        if (zem::editor::IsNumberType(type)) {
            if (auto numeric = zem::editor::NumberValue(type, *number))
                return attributes->ModifyAttribute(0, index, type, 0, numeric->data(),
                                                   static_cast<DWORD>(numeric->size()));
        }
    } else {
        const OleStringView read = type == WMT_TYPE_STRING ? zem::editor::TextOf(stored) : OleStringView();
        if (read == OleStringView(text, length)) return S_OK;
    }
    if (length > 0) return attributes->ModifyAttribute(0, index, WMT_TYPE_STRING, 0, value, bytes);
    return attributes->DeleteAttribute(0, index);
}
