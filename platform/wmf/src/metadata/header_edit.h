// Edits of a parsed header made by the metadata editor: attributes added,
// changed and deleted in the object where they belong, markers and script
// commands added and removed. Every object an edit does not reach keeps its
// parsed form, so rendering the header again reproduces it byte for byte.
//
// Values arrive in the runtime's interface form (a Bool is a 4-byte BOOL, a
// string is its UTF-16 characters with or without a terminator) and are
// stored in the form of the object that receives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "zem/asf/attributes.h"
#include "zem/asf/header.h"
#include "zem/asf/asf_result.h"
#include "zem/asf/simple_index.h"
#include "zem/base/basic_result.h"

namespace zem::wmf {

// Where an attribute lives in the header: the object kind and its position there.
struct AttributeLocation {
    asf::AttributeSource source = asf::AttributeSource::ExtendedContentDescription;
    size_t indexInSource = 0;
    friend bool operator==(const AttributeLocation&, const AttributeLocation&) = default;
};

struct AttributeValue {
    asf::AttributeType type = asf::AttributeType::String;
    uint16_t languageIndex = 0;
    std::span<const uint8_t> bytes;
};

// What a metadata editor needs of the data after the header to place markers.
struct DataLayout {
    uint32_t packetSize = 0;
    const asf::SimpleIndex* index = nullptr;  // of the first indexed stream, if any
};

// Why an edit was refused, so that the caller can answer with the right code.
enum class EditRefusal {
    InvalidArgument,  // a value of the wrong size, a name or text out of range, an unknown language
    NotFound,         // no attribute, marker or script at that position
    Full,             // a list already holds the 65535 entries it can count
};

struct EditError {
    EditRefusal refusal;
    std::string message;
};

template <class T>
using EditResult = BasicResult<T, EditError>;

class HeaderEditor {
public:
    static constexpr size_t kMaxListEntries = 0xFFFF;

    // The header stays owned by the caller and must outlive the editor.
    HeaderEditor(asf::Header& header, DataLayout layout);

    // Adds an instance of `name` (several instances and languages are kept) and
    // says where it went: the Content Description for its five fields, the
    // Extended Content Description for other file-level attributes of language 0
    // that its 16-bit sizes can hold, the Metadata Library for the rest.
    EditResult<AttributeLocation> addAttribute(uint16_t streamNumber, std::u16string_view name,
                                               const AttributeValue& value);

    // Replaces the type, language and value of the attribute at `where`; it moves
    // to the Metadata Library when its object cannot hold the new value. Gives the
    // attribute's location afterwards.
    EditResult<AttributeLocation> modifyAttribute(const AttributeLocation& where, const AttributeValue& value);

    std::optional<EditError> deleteAttribute(const AttributeLocation& where);

    // Times in 100-ns units without the preroll, as the runtime's interfaces give them.
    std::optional<EditError> addMarker(std::u16string_view name, uint64_t time);
    std::optional<EditError> removeMarker(size_t index);
    std::optional<EditError> addScript(std::u16string_view type, std::u16string_view command, uint64_t time);
    std::optional<EditError> removeScript(size_t index);

    // Marker and Script Command objects that edits left empty are dropped, so
    // that a file which had none gets none. Run before the header is rendered.
    void dropEmptiedLists();

    // Removals from the front of a list (a host replacing a whole list removes
    // entry 0 again and again) are only counted until the list is next read or
    // changed otherwise; this makes them in one pass. Run before the header's
    // lists are read; every other edit runs it itself.
    void settle();

private:
    uint64_t prerollTime() const;  // 100-ns units
    void dropUnusedScriptTypes(asf::ScriptCommandList& list);
    bool languageKnown(uint16_t languageIndex) const;
    EditResult<AttributeLocation> addToMetadataLibrary(uint16_t streamNumber, std::u16string_view name,
                                                       const AttributeValue& value, std::vector<uint8_t> stored);

    asf::Header& header_;
    DataLayout layout_;
    // New marker names and script texts are stored in the form the file's lists use (with or
    // without a terminating NUL), also once a host has emptied a list to write it anew.
    bool markerNamesTerminated_ = true;
    bool scriptTextsTerminated_ = true;
    bool markersEdited_ = false;
    bool scriptsEdited_ = false;
    // Markers removed in this session, by time and name: one added back at the
    // same time and name keeps the data position and flags its writer gave it.
    std::multimap<std::pair<uint64_t, std::u16string>, asf::MarkerList::Marker> removedMarkers_;
    size_t markersRemovedInFront_ = 0;
    size_t scriptsRemovedInFront_ = 0;
    // The position of each script type in the list, while the types stay as they are.
    std::unordered_map<std::u16string, uint16_t> scriptTypes_;
    bool scriptTypesKnown_ = false;
};

}  // namespace zem::wmf
