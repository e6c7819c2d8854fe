/*
 * Turns calls of the header-writing interfaces into edits of a header held in memory, and puts
 * that header into the file on Flush. Open moves the parsed header from the store into the model,
 * and the editor then works on the model's own header object. A successful edit marks the model's
 * lists stale; the next read through Model() settles the editor and rebuilds them. Attribute
 * indices from callers are positions in those lists, so they are translated to places in the
 * header before an edit. Store, model and editor belong together: they are set up in that order
 * and taken down with the store last.
 */
#include "metadata/metadata_editor.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "module/diagnostics.h"
#include "module/runtime_support.h"
#include "zem/asf/utf16.h"
#include "atl/hresult_propagation.h"

namespace zem::wmf {

using namespace zem::atl;

namespace {

std::optional<asf::AttributeType> StoredTypeOf(WMT_ATTR_DATATYPE type) {
    switch (type) {
        case WMT_TYPE_DWORD: return asf::AttributeType::DWord;
        case WMT_TYPE_STRING: return asf::AttributeType::String;
        case WMT_TYPE_BINARY: return asf::AttributeType::Binary;
        case WMT_TYPE_BOOL: return asf::AttributeType::Bool;
        case WMT_TYPE_QWORD: return asf::AttributeType::QWord;
        case WMT_TYPE_WORD: return asf::AttributeType::Word;
        case WMT_TYPE_GUID: return asf::AttributeType::Guid;
    }
    // Reached when a caller passes a number outside the enumeration; both callers answer it with
    // E_INVALIDARG.
    return std::nullopt;
}

// Full gives the same code as a call made while no file is open, so the code alone does not tell a
// caller which of the two happened.
HRESULT CodeFor(const EditError& error) {
    switch (error.refusal) {
        case EditRefusal::InvalidArgument: return E_INVALIDARG;
        case EditRefusal::NotFound: return E_INVALIDARG;
        case EditRefusal::Full: return NS_E_INVALID_REQUEST;
    }
    return E_FAIL;
}

HRESULT CodeFor(const OpenError& error) {
    switch (error.problem) {
        case OpenProblem::NotFound: return NS_E_FILE_NOT_FOUND;
        case OpenProblem::NoAccess: return E_ACCESSDENIED;
        case OpenProblem::NotAsf: return NS_E_INVALID_DATA;
        case OpenProblem::ReadError: return NS_E_FILE_OPEN_FAILED;
        // The macro packs Win32 code 32 into facility 7, giving 0x80070020.
        case OpenProblem::InUse: return HRESULT_FROM_WIN32(32);  // ERROR_SHARING_VIOLATION
    }
    return E_FAIL;
}

// The header as it will be stored, parsed again, lists every attribute, marker and script the
// edits left, with the same types and values: so no flush reports a value stored that readers of
// the file would not find. False when it does not; a header too large to render is left to the store.
bool ReadsBackAsEdited(const HeaderInfoModel& edited) {
    std::vector<uint8_t> bytes;
    try {
        bytes = edited.header().render();
    } catch (const asf::FieldOverflow&) {
        return true;
    }
    auto parsed = asf::Header::parse(bytes);
    // A false result makes Flush return before the store is called, so the file keeps its old
    // header and the edits stay in memory.
    if (!parsed) return false;
    HeaderInfoModel back;
    back.load(std::move(*parsed));
    // Values are compared byte for byte. The source and the index within it are left out, so an
    // attribute may read back from another place in the header and still count as the same.
    auto sameEntry = [](const HeaderInfoModel::Entry& a, const HeaderInfoModel::Entry& b) {
        return a.name == b.name && a.type == b.type && std::ranges::equal(a.value(), b.value()) &&
               a.streamNumber == b.streamNumber &&
               a.languageIndex == b.languageIndex;
    };
    auto sameMarker = [](const HeaderInfoModel::Marker& a, const HeaderInfoModel::Marker& b) {
        return a.name == b.name && a.time == b.time;
    };
    auto sameScript = [](const HeaderInfoModel::Script& a, const HeaderInfoModel::Script& b) {
        return a.type == b.type && a.command == b.command && a.time == b.time;
    };
    // Order and number count too: one lost entry, or two different ones that changed places, makes
    // the result false.
    return std::ranges::equal(back.entries(), edited.entries(), sameEntry) &&
           std::ranges::equal(back.markers(), edited.markers(), sameMarker) &&
           std::ranges::equal(back.scripts(), edited.scripts(), sameScript);
}

}  // namespace

std::span<const InterfaceEntry> MetadataEditor::InterfaceTable() {
    // Static because the returned span points into the array, which must outlive the call.
    static const std::array<InterfaceEntry, 4> table{
        InterfaceOf<MetadataEditor, IWMMetadataEditor>(),
        InterfaceOf<MetadataEditor, IWMHeaderInfo>(),
        InterfaceOf<MetadataEditor, IWMHeaderInfo2>(),
        InterfaceOf<MetadataEditor, IWMHeaderInfo3>(),
    };
    return table;
}

HRESULT MetadataEditor::Create(IWMMetadataEditor** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<MetadataEditor>* object = nullptr;
    RETURN_IF_FAILED(CreateDirect(&object));
    // This reference is the caller's, who gives it back with Release.
    object->AddRef();
    *out = object;
    return S_OK;
}

HRESULT MetadataEditor::Open(const WCHAR* fileName) try {
    if (!fileName) return E_INVALIDARG;
    // One file at a time: a second Open needs a Close first, and is refused without disturbing the
    // edits in progress.
    if (store_) return NS_E_INVALID_REQUEST;
    ClearReason();
    auto opened = HeaderStore::open(PathOf(TextIn(fileName)));
    if (auto* error = std::get_if<OpenError>(&opened)) {
        SetReason(error->message);
        return CodeFor(*error);
    }
    // The store is moved to its final place before simpleIndex() is asked for, since that returns
    // an address inside the store.
    store_.emplace(std::move(std::get<HeaderStore>(opened)));
    model_.load(store_->releaseHeader());
    stale_ = false;
    editor_.emplace(model_.header(), DataLayout{store_->packetSize(), store_->simpleIndex()});
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT MetadataEditor::Close() try {
    if (!store_) return NS_E_INVALID_REQUEST;
    // The editor goes first, as it works on the model's header and was given the store's index.
    // Destroying the store also ends its lock on the file.
    editor_.reset();
    model_.clear();
    stale_ = false;
    store_.reset();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT MetadataEditor::Flush() try {
    if (!store_) return NS_E_INVALID_REQUEST;
    // These two steps may change the header, so the lists are marked stale before the read-back
    // check; otherwise it would compare against lists from before them.
    editor_->settle();
    editor_->dropEmptiedLists();
    Edited();
    if (!ReadsBackAsEdited(Model())) return NS_E_INVALID_REQUEST;
    // The store takes the model's header over when it is stored; else the header stays the
    // model's, its padding perhaps resized, and the model lists it anew when next read.
    auto outcome = store_->replaceHeader(model_.header());
    if (auto* error = std::get_if<FlushError>(&outcome)) {
        Edited();
        // The reason of the call that failed (the errno of the write, with the file's name).
        SetReason(error->message);
        // TooLarge and Unreadable concern the edited header itself; the other problems, a file
        // changed on disk or a failed write, are reported as write errors. The edits are kept, so
        // Flush can be called again.
        return error->problem == FlushProblem::TooLarge || error->problem == FlushProblem::Unreadable
                   ? NS_E_INVALID_REQUEST
                   : NS_E_FILE_WRITE;
    }
    // The stored header has its padding and file size adjusted; further edits start from it.
    model_.load(store_->releaseHeader());
    // A new editor is needed because the store now describes the new file, and its index may have
    // been replaced. The lists are current here: the check above cleared stale_, and load filled
    // them anew.
    editor_.emplace(model_.header(), DataLayout{store_->packetSize(), store_->simpleIndex()});
    return S_OK;
} ZEM_CATCH_RETURN()

const HeaderInfoModel& MetadataEditor::Model() const {
    if (stale_) {
        // Settling comes before the refresh, so that the lists are built from the finished header.
        // stale_ is cleared last: if either step throws, the next read tries again. References
        // into the lists must not be kept across an edit.
        editor_->settle();
        model_.refresh();
        stale_ = false;
    }
    return model_;
}

bool MetadataEditor::IsPseudoAttribute(std::u16string_view name) const {
    // An entry without a source was supplied by the model and has no place in the header. The
    // stream is not looked at, so such a name is refused for all stream numbers.
    for (const auto& entry : Model().entries())
        if (!entry.source && entry.name == name) return true;
    return false;
}

std::optional<AttributeLocation> MetadataEditor::LocationOf(WORD streamNumber, WORD index) const {
    // The list maps a stream's positions to entry numbers: with {0, 3, 7}, index 1 means entry 3,
    // and index 3 is past the end. The Model() calls that follow rebuild nothing, so the reference
    // stays valid.
    const auto& all = Model().allIndices(streamNumber);
    if (index >= all.size()) return std::nullopt;
    const auto& entry = Model().entries()[all[index]];
    if (!entry.source) return std::nullopt;
    return AttributeLocation{*entry.source, entry.indexInSource};
}

std::optional<WORD> MetadataEditor::IndexOf(WORD streamNumber, const AttributeLocation& where) const {
    const auto& all = Model().allIndices(streamNumber);
    // The counter is wider than WORD and stops after 65535; position 65536 would otherwise be cast
    // to 0 and name the wrong attribute.
    for (size_t position = 0; position < all.size() && position <= 0xFFFF; ++position) {
        const auto& entry = Model().entries()[all[position]];
        if (entry.source == where.source && entry.indexInSource == where.indexInSource) return WORD(position);
    }
    return std::nullopt;
}

HRESULT MetadataEditor::AddAttribute(WORD streamNumber, LPCWSTR name, WORD* index, WMT_ATTR_DATATYPE type,
                                     WORD langIndex, const BYTE* value, DWORD valueLength) try {
    if (!store_) return NS_E_INVALID_REQUEST;
    // A null value with length 0 is accepted and stored as an empty value.
    if (!name || (!value && valueLength > 0)) return E_INVALIDARG;
    auto storedType = StoredTypeOf(type);
    if (!storedType) return E_INVALIDARG;
    const std::u16string_view attributeName = TextIn(name);
    // Duration, FileSize and the like describe the file; they are not stored.
    if (IsPseudoAttribute(attributeName)) return NS_E_INVALID_REQUEST;
    auto added = editor_->addAttribute(streamNumber, attributeName,
                                       {*storedType, langIndex, std::span<const uint8_t>(value, valueLength)});
    if (!added) return CodeFor(added.error());
    Edited();
    // The index is looked up after Edited(), so that the rebuilt lists contain the new attribute.
    // 0xFFFF stands for an attribute that was added but has no index to report.
    if (index) *index = IndexOf(streamNumber, added.value()).value_or(0xFFFF);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT MetadataEditor::ModifyAttribute(WORD streamNumber, WORD index, WMT_ATTR_DATATYPE type, WORD langIndex,
                                        const BYTE* value, DWORD valueLength) try {
    if (!store_) return NS_E_INVALID_REQUEST;
    if (!value && valueLength > 0) return E_INVALIDARG;
    auto storedType = StoredTypeOf(type);
    if (!storedType) return E_INVALIDARG;
    // The lookup brings the lists up to date first, so the index counts against the header with
    // all earlier edits made.
    auto where = LocationOf(streamNumber, index);
    if (!where) return E_INVALIDARG;
    auto modified =
        editor_->modifyAttribute(*where, {*storedType, langIndex, std::span<const uint8_t>(value, valueLength)});
    if (!modified) return CodeFor(modified.error());
    Edited();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT MetadataEditor::DeleteAttribute(WORD streamNumber, WORD index) try {
    if (!store_) return NS_E_INVALID_REQUEST;
    auto where = LocationOf(streamNumber, index);
    if (!where) return E_INVALIDARG;
    // Here a returned value means refusal, the reverse of the add and modify results. After a
    // deletion, indices obtained earlier may name other attributes.
    if (auto error = editor_->deleteAttribute(*where)) return CodeFor(*error);
    Edited();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT MetadataEditor::SetAttribute(WORD streamNumber, LPCWSTR name, WMT_ATTR_DATATYPE type, const BYTE* value,
                                     WORD valueLength) try {
    if (!store_) return NS_E_INVALID_REQUEST;
    if (!name) return E_INVALIDARG;
    // The first instance in the default language takes the value; without one it is added.
    for (size_t i : Model().indicesNamed(streamNumber, TextIn(name))) {
        const auto& entry = Model().entries()[i];
        const size_t position = Model().positionInStream(i);
        // With instances in languages 1 and 0, the first is passed over and the second changed.
        // Returning at once matters, as the edit outdates the lists being walked.
        if (entry.languageIndex == 0 && entry.source && position <= 0xFFFF)
            return ModifyAttribute(streamNumber, WORD(position), type, 0, value, valueLength);
    }
    // A pseudo-attribute's name also ends up here, its entry having been skipped for want of a
    // source, and AddAttribute refuses it.
    return AddAttribute(streamNumber, name, nullptr, type, 0, value, valueLength);
} ZEM_CATCH_RETURN()

HRESULT MetadataEditor::AddMarker(LPCWSTR name, QWORD time) try {
    if (!store_) return NS_E_INVALID_REQUEST;
    if (auto error = editor_->addMarker(TextIn(name), time)) return CodeFor(*error);
    Edited();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT MetadataEditor::RemoveMarker(WORD index) try {
    if (!store_) return NS_E_INVALID_REQUEST;
    // Unlike an attribute index, this one goes to the editor untranslated, so a run of removals
    // does not rebuild the lists.
    if (auto error = editor_->removeMarker(index)) return CodeFor(*error);
    Edited();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT MetadataEditor::AddScript(LPCWSTR type, LPCWSTR command, QWORD time) try {
    if (!store_) return NS_E_INVALID_REQUEST;
    if (auto error = editor_->addScript(TextIn(type), TextIn(command), time)) return CodeFor(*error);
    Edited();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT MetadataEditor::RemoveScript(WORD index) try {
    if (!store_) return NS_E_INVALID_REQUEST;
    if (auto error = editor_->removeScript(index)) return CodeFor(*error);
    Edited();
    return S_OK;
} ZEM_CATCH_RETURN()

}  // namespace zem::wmf

#ifdef _WIN32
#define ZEM_WMF_EXPORT extern "C"  // exported by name through zemwmvcore.def
#else
// Keeps the symbol visible to programs even when the library is built with hidden visibility by
// default.
#define ZEM_WMF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

ZEM_WMF_EXPORT HRESULT WINAPI WMCreateEditor(IWMMetadataEditor** editor) try {
    return zem::wmf::MetadataEditor::Create(editor);
} ZEM_CATCH_RETURN()
