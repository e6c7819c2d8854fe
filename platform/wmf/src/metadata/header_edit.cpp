/*
 * Edits a parsed ASF header in place: attributes, markers and script commands are added, changed
 * and removed, and a refusal comes back as an EditError. An attribute is tried in the Content
 * Description, then in the Extended Content Description, and ends in the Metadata Library when
 * neither can hold it; storedForm() first shapes the value for the object at hand. Markers and
 * scripts are inserted by time. Removals at the front of those lists are merely counted until
 * settle() erases them, so dropEmptiedLists() has to run after the last edit and before the lists
 * are read from the header. Adding an object can move the others, so references are looked up
 * again afterwards.
 */
#include "metadata/header_edit.h"

#include <algorithm>
#include <array>
#include <limits>

#include "zem/asf/utf16.h"

namespace zem::wmf {
namespace {

using asf::AttributeSource;
using asf::AttributeType;
using asf::ContentDescription;
using asf::ExtendedContentDescription;
using asf::MetadataLibrary;

// ASF stream numbers have 7 bits. Stream 0 stands for the file as a whole, so addAttribute()
// accepts 0 to 127.
constexpr uint16_t kMaxStreamNumber = 127;
constexpr size_t kMax16BitSize = 0xFFFF;
// The 12 bytes are the fixed fields that addMarker() counts, and the final 1 is the terminator:
// (65535 - 12) / 2 - 1 = 32760. A name of 32760 characters makes 12 + 65522 = 65534 bytes, while
// one more character makes 65536 and is refused.
constexpr size_t kMaxMarkerNameChars = (kMax16BitSize - 12) / 2 - 1;
// A Metadata object keeps its values within 16-bit sizes even though its fields are wider.
constexpr size_t kMaxMetadataValueSize = 0xFFFF;

EditError refuse(EditRefusal refusal, std::string message) { return EditError{refusal, std::move(message)}; }

// Where each kind of object wants its values.
enum class Storage { ContentDescription, ExtendedContentDescription, Metadata };

// Compares the name exactly, case included. The result doubles as the position in
// AttributeLocation::indexInSource for the Content Description, whose fields have fixed places.
std::optional<ContentDescription::Field> contentDescriptionField(std::u16string_view name) {
    for (size_t i = 0; i < ContentDescription::kFieldCount; ++i) {
        auto field = static_cast<ContentDescription::Field>(i);
        if (ContentDescription::fieldName(field) == name) return field;
    }
    return std::nullopt;
}

// The value in the form the receiving object stores it, or why it cannot be stored.
EditResult<std::vector<uint8_t>> storedForm(const AttributeValue& value, Storage storage) {
    const auto& bytes = value.bytes;
    // For the fixed-size types: the bytes are taken over unchanged, but a size that differs in
    // either direction is refused rather than padded or cut.
    auto exactly = [&](size_t size, const char* what) -> EditResult<std::vector<uint8_t>> {
        if (bytes.size() != size)
            return refuse(EditRefusal::InvalidArgument, std::string(what) + " value of " + std::to_string(bytes.size()) +
                                                            " bytes (needs " + std::to_string(size) + ")");
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    switch (value.type) {
        case AttributeType::String: {
            // UTF-16 text comes in units of two bytes, so an odd count cannot be a whole string.
            if (bytes.size() % 2 != 0)
                return refuse(EditRefusal::InvalidArgument, "string value of an odd number of bytes");
            // Decoding and encoding again gives the stored string its terminator whether or not
            // the caller's bytes had one. The size limits tested by the callers therefore apply to
            // this result, not to the bytes passed in.
            return asf::encodeTerminated(asf::decodeText(bytes));
        }
        case AttributeType::Binary: return std::vector<uint8_t>(bytes.begin(), bytes.end());
        case AttributeType::Bool: {
            // Both widths are accepted whatever the target is, because a value may come in the
            // 4-byte interface form or in the 2-byte form of the metadata records.
            if (bytes.size() != 4 && bytes.size() != 2)
                return refuse(EditRefusal::InvalidArgument, "boolean value of " + std::to_string(bytes.size()) + " bytes");
            // Any non-zero byte counts as true, and the stored value becomes exactly 1. For
            // example 00 01 00 00 is stored as 01 00 00 00 in the Extended Content Description and
            // as 01 00 in a metadata record.
            const uint8_t set = std::ranges::any_of(bytes, [](uint8_t b) { return b != 0; }) ? 1 : 0;
            std::vector<uint8_t> stored(storage == Storage::ExtendedContentDescription ? 4 : 2, 0);
            stored[0] = set;
            return stored;
        }
        case AttributeType::DWord: return exactly(4, "DWORD");
        case AttributeType::QWord: return exactly(8, "QWORD");
        case AttributeType::Word: return exactly(2, "WORD");
        case AttributeType::Guid: return exactly(16, "GUID");
    }
    // Reached when the type holds a number outside the enumerators above, which a cast from a
    // caller's integer can produce.
    return refuse(EditRefusal::InvalidArgument, "unknown attribute type " + std::to_string(int(value.type)));
}

// Counts bytes with the terminator: 32766 characters take 65534 bytes and fit, 32767 take 65536
// and do not.
bool nameFits16Bit(std::u16string_view name) { return (name.size() + 1) * 2 <= kMax16BitSize; }

// Looks without adding anything: null when the header has no Header Extension or the extension
// lacks the object. The pointer must not be kept across a call that may add objects.
template <class T>
T* findInExtension(asf::Header& header) {
    auto* extension = header.find<asf::HeaderExtension>();
    return extension ? extension->find<T>() : nullptr;
}

// Matches by address, not by type, so of several objects of the same type just the given one goes.
// The pointer is no longer usable afterwards, nor are pointers to the objects behind it.
template <class Variant, class T>
void eraseObject(std::vector<Variant>& objects, const T* object) {
    auto it = std::find_if(objects.begin(), objects.end(), [&](const Variant& o) { return std::get_if<T>(&o) == object; });
    if (it != objects.end()) objects.erase(it);
}

}  // namespace

// Notes before any edit whether the file's own lists end their texts with a terminator, so that
// entries added later follow the same habit. Without a list the members keep their initial values.
HeaderEditor::HeaderEditor(asf::Header& header, DataLayout layout) : header_(header), layout_(layout) {
    if (const auto* markers = header_.find<asf::MarkerList>()) markerNamesTerminated_ = markers->newNamesTerminated();
    if (const auto* scripts = header_.find<asf::ScriptCommandList>())
        scriptTextsTerminated_ = scripts->newTextsTerminated();
}

// Converts milliseconds to the 100 ns units of marker times: a preroll of 3000 ms gives
// 30,000,000.
uint64_t HeaderEditor::prerollTime() const { return header_.fileProperties().prerollMs * 10'000; }

bool HeaderEditor::languageKnown(uint16_t languageIndex) const {
    // Index 0 is the default language and is valid even in a header without a Language List. Other
    // indices must be positions in that list: with three languages, 1 and 2 pass and 3 does not.
    if (languageIndex == 0) return true;
    auto* extension = header_.extension();
    auto* languages = extension ? extension->find<asf::LanguageList>() : nullptr;
    return languages && languageIndex < languages->languages.size();
}

// Tries the objects from the most restricted to the most general and never puts a new attribute in
// the Metadata object. An existing attribute of the same name is not replaced; the new one is
// stored beside it. The returned location holds until a later edit shifts the positions in that
// object.
EditResult<AttributeLocation> HeaderEditor::addAttribute(uint16_t streamNumber, std::u16string_view name,
                                                         const AttributeValue& value) {
    if (streamNumber > kMaxStreamNumber)
        return refuse(EditRefusal::InvalidArgument, "stream number " + std::to_string(streamNumber) + " is out of range");
    if (name.empty() || !nameFits16Bit(name)) return refuse(EditRefusal::InvalidArgument, "attribute name is empty or too long");
    if (!languageKnown(value.languageIndex))
        return refuse(EditRefusal::InvalidArgument,
                      "language index " + std::to_string(value.languageIndex) + " is not in the language list");

    // The first two objects have no place for a stream number or a language, so an attribute that
    // carries either goes straight to the Metadata Library.
    const bool fileLevelDefaultLanguage = streamNumber == 0 && value.languageIndex == 0;
    if (fileLevelDefaultLanguage && value.type == AttributeType::String) {
        if (auto field = contentDescriptionField(name)) {
            auto stored = storedForm(value, Storage::ContentDescription);
            if (!stored) return stored.error();
            auto& bytes = *stored;
            auto& description = header_.findOrAdd<ContentDescription>();
            // The object holds one instance of each field; a second one goes on below.
            if (description.text(*field).empty() && bytes.size() <= kMax16BitSize) {
                description.fields[*field] = std::move(bytes);
                return AttributeLocation{AttributeSource::ContentDescription, size_t(*field)};
            }
        }
    }
    // A descriptor cannot hold a GUID. The value is converted anew here, since a Bool takes 4
    // bytes in this object and 2 in the Metadata Library.
    if (fileLevelDefaultLanguage && value.type != AttributeType::Guid) {
        auto stored = storedForm(value, Storage::ExtendedContentDescription);
        if (!stored) return stored.error();
        ExtendedContentDescription::Descriptor descriptor{std::u16string(name), value.type,
                                                          std::move(*stored)};
        // A full object counts no more descriptors: the rest go to the Metadata Library.
        auto* existing = header_.find<ExtendedContentDescription>();
        // Looks at the object before findOrAdd() so that a descriptor that does not fit leaves no
        // empty object behind.
        if (ExtendedContentDescription::fits(descriptor) && (!existing || existing->descriptors.size() < kMaxListEntries)) {
            auto& extended = header_.findOrAdd<ExtendedContentDescription>();
            extended.descriptors.push_back(std::move(descriptor));
            return AttributeLocation{AttributeSource::ExtendedContentDescription, extended.descriptors.size() - 1};
        }
    }
    // The earlier conversion may be in the wrong width and has been moved into the descriptor, so
    // the value is shaped once more from the caller's bytes.
    auto stored = storedForm(value, Storage::Metadata);
    if (!stored) return stored.error();
    return addToMetadataLibrary(streamNumber, name, value, std::move(*stored));
}

// Expects `stored` to be in the Metadata form already; from `value` it takes just the type and the
// language. Both limits are tested before anything is added, so a refusal leaves the header as it
// was.
EditResult<AttributeLocation> HeaderEditor::addToMetadataLibrary(uint16_t streamNumber, std::u16string_view name,
                                                                 const AttributeValue& value,
                                                                 std::vector<uint8_t> stored) {
    if (stored.size() > std::numeric_limits<uint32_t>::max())
        return refuse(EditRefusal::InvalidArgument, "attribute value is beyond 4 GiB");
    if (auto* existing = findInExtension<MetadataLibrary>(header_); existing && existing->records.size() >= kMaxListEntries)
        return refuse(EditRefusal::Full, "the Metadata Library already holds 65535 attributes");
    // May add the Header Extension, the Metadata Library or both. That can move the objects beside
    // them, so callers must not use a reference taken before this call.
    auto& library = header_.findOrAdd<asf::HeaderExtension>().findOrAdd<MetadataLibrary>();
    asf::MetadataRecord record;
    record.languageIndex = value.languageIndex;
    record.streamNumber = streamNumber;
    record.name = name;
    record.type = value.type;
    record.value = std::move(stored);
    library.records.push_back(std::move(record));
    return AttributeLocation{AttributeSource::MetadataLibrary, library.records.size() - 1};
}

// Rewrites the value in place while its object can hold the new type, language and size, and
// otherwise moves the attribute to another object. Callers must go on with the returned location:
// after a move out of a list, the old position belongs to the next entry or to none.
EditResult<AttributeLocation> HeaderEditor::modifyAttribute(const AttributeLocation& where,
                                                            const AttributeValue& value) {
    if (!languageKnown(value.languageIndex))
        return refuse(EditRefusal::InvalidArgument,
                      "language index " + std::to_string(value.languageIndex) + " is not in the language list");
    auto notFound = [] { return refuse(EditRefusal::NotFound, "no attribute at that position"); };
    const bool defaultLanguage = value.languageIndex == 0;

    switch (where.source) {
        case AttributeSource::ContentDescription: {
            auto* description = header_.find<ContentDescription>();
            // The fields have fixed positions, so a location is valid even when the field is
            // empty; setting it then fills the field.
            if (!description || where.indexInSource >= ContentDescription::kFieldCount) return notFound();
            auto field = static_cast<ContentDescription::Field>(where.indexInSource);
            if (defaultLanguage && value.type == AttributeType::String) {
                auto stored = storedForm(value, Storage::ContentDescription);
                if (!stored) return stored.error();
                auto& bytes = *stored;
                if (bytes.size() <= kMax16BitSize) {
                    description->fields[field] = std::move(bytes);
                    return where;
                }
            }
            std::u16string name(ContentDescription::fieldName(field));
            // This cannot choose the same field again: the value is either no default-language
            // string or longer than 65535 bytes, so it lands in the Extended Content Description
            // or the Metadata Library.
            auto moved = addAttribute(0, name, value);
            // The field is only emptied once the value has a new home.
            if (moved.ok()) header_.find<ContentDescription>()->fields[field].clear();
            return moved;
        }
        case AttributeSource::ExtendedContentDescription: {
            auto* extended = header_.find<ExtendedContentDescription>();
            if (!extended || where.indexInSource >= extended->descriptors.size()) return notFound();
            auto& descriptor = extended->descriptors[where.indexInSource];
            // A descriptor records no language and cannot hold a GUID, so either of these forces
            // the move below, as does a value over 65535 bytes.
            if (defaultLanguage && value.type != AttributeType::Guid) {
                auto stored = storedForm(value, Storage::ExtendedContentDescription);
                if (!stored) return stored.error();
                auto& bytes = *stored;
                if (bytes.size() <= kMax16BitSize) {
                    descriptor.type = value.type;
                    descriptor.value = std::move(bytes);
                    return where;
                }
            }
            auto stored = storedForm(value, Storage::Metadata);
            if (!stored) return stored.error();
            // A copy, not a reference: adding the library can move the descriptor's object while
            // the name is still being read. Stream 0 is passed because descriptors belong to the
            // file as a whole.
            std::u16string name = descriptor.name;
            auto moved = addToMetadataLibrary(0, name, value, std::move(*stored));
            if (moved.ok()) {
                // Adding may have grown the header's object list; find the descriptor's object again.
                auto& descriptors = header_.find<ExtendedContentDescription>()->descriptors;
                descriptors.erase(descriptors.begin() + std::ptrdiff_t(where.indexInSource));
            }
            return moved;
        }
        case AttributeSource::Metadata: {
            auto* metadata = findInExtension<asf::Metadata>(header_);
            if (!metadata || where.indexInSource >= metadata->records.size()) return notFound();
            auto stored = storedForm(value, Storage::Metadata);
            if (!stored) return stored.error();
            auto& bytes = *stored;
            auto& record = metadata->records[where.indexInSource];
            // The Metadata object has no language field and takes no GUID. The record's stream
            // number and name stay as they are.
            if (defaultLanguage && value.type != AttributeType::Guid && bytes.size() <= kMaxMetadataValueSize) {
                record.type = value.type;
                record.value = std::move(bytes);
                return where;
            }
            // Copied because creating the Metadata Library can move the extension's objects, and
            // addToMetadataLibrary() reads the name after that point.
            asf::MetadataRecord old = record;
            auto moved = addToMetadataLibrary(old.streamNumber, old.name, value, std::move(bytes));
            if (moved.ok()) {
                // addToMetadataLibrary may have added the extension's objects; find the record again.
                auto* again = findInExtension<asf::Metadata>(header_);
                again->records.erase(again->records.begin() + std::ptrdiff_t(where.indexInSource));
            }
            return moved;
        }
        case AttributeSource::MetadataLibrary: {
            auto* library = findInExtension<MetadataLibrary>(header_);
            if (!library || where.indexInSource >= library->records.size()) return notFound();
            auto stored = storedForm(value, Storage::Metadata);
            if (!stored) return stored.error();
            // The library takes every type and language, so nothing has to move. The stream number
            // and name are kept.
            auto& record = library->records[where.indexInSource];
            record.type = value.type;
            record.languageIndex = value.languageIndex;
            record.value = std::move(*stored);
            return where;
        }
    }
    return notFound();
}

// In the three list objects, deleting shifts later entries down by one: after position 2 of five
// goes, the former 3 and 4 are 2 and 3. Delete several from the highest position down, or look the
// locations up again each time. A Content Description field is emptied instead, so the other
// fields keep their positions, and deleting an empty one succeeds.
std::optional<EditError> HeaderEditor::deleteAttribute(const AttributeLocation& where) {
    auto notFound = [] { return refuse(EditRefusal::NotFound, "no attribute at that position"); };
    auto eraseAt = [&](auto& items) -> std::optional<EditError> {
        if (where.indexInSource >= items.size()) return notFound();
        items.erase(items.begin() + std::ptrdiff_t(where.indexInSource));
        return std::nullopt;
    };
    switch (where.source) {
        case AttributeSource::ContentDescription: {
            auto* description = header_.find<ContentDescription>();
            if (!description || where.indexInSource >= ContentDescription::kFieldCount) return notFound();
            // A field that holds no text already stays as it is stored.
            auto field = static_cast<ContentDescription::Field>(where.indexInSource);
            if (!description->text(field).empty()) description->fields[field].clear();
            return std::nullopt;
        }
        case AttributeSource::ExtendedContentDescription: {
            auto* extended = header_.find<ExtendedContentDescription>();
            if (!extended) return notFound();
            return eraseAt(extended->descriptors);
        }
        case AttributeSource::Metadata: {
            auto* metadata = findInExtension<asf::Metadata>(header_);
            if (!metadata) return notFound();
            return eraseAt(metadata->records);
        }
        case AttributeSource::MetadataLibrary: {
            auto* library = findInExtension<MetadataLibrary>(header_);
            if (!library) return notFound();
            return eraseAt(library->records);
        }
    }
    return notFound();
}

// Takes a time without the preroll, in 100 ns units, and stores it with the preroll added.
std::optional<EditError> HeaderEditor::addMarker(std::u16string_view name, uint64_t time) {
    // Entries counted as removed are still in the list. They would count towards the limit and
    // could take part in the search for the insertion point.
    settle();
    const uint64_t preroll = prerollTime();
    // Tested by subtraction because time + preroll itself could wrap around and pass as a small
    // time.
    if (time > std::numeric_limits<uint64_t>::max() - preroll)
        return refuse(EditRefusal::InvalidArgument, "marker time is beyond the range of the file");
    // A marker entry states its own length in 16 bits: send time, flags, name length and the name with its terminator.
    if (4 + 4 + 4 + (uint64_t{name.size()} + 1) * 2 > kMax16BitSize)
        return refuse(EditRefusal::InvalidArgument, "marker name is longer than " +
                                                    std::to_string(kMaxMarkerNameChars) + " characters");
    auto* existing = header_.find<asf::MarkerList>();
    if (existing && existing->markers.size() >= kMaxListEntries)
        return refuse(EditRefusal::Full, "the file already holds 65535 markers");
    auto& list = header_.findOrAdd<asf::MarkerList>();

    asf::MarkerList::Marker marker;
    marker.presentationTime = time + preroll;
    marker.description = name;
    marker.terminated = markerNamesTerminated_;
    // A marker removed earlier with the same time and name gets its whole old entry back,
    // including the send time and offset from the file. lower_bound() may return the next larger
    // key, hence the check that both parts are equal.
    auto removed = removedMarkers_.lower_bound({marker.presentationTime, marker.description});
    if (removed != removedMarkers_.end() && removed->first.first == marker.presentationTime &&
        removed->first.second == marker.description) {
        marker = std::move(removed->second);
        removedMarkers_.erase(removed);
    } else {
        // The offset is that of the packet the index gives for this time, without the preroll:
        // packet 12 at 8000 bytes per packet gives 96,000. With no index, packet size or entry,
        // the offset keeps its default.
        if (layout_.index && layout_.packetSize > 0)
            if (auto entry = layout_.index->entryFor(time))
                marker.offset = uint64_t{entry->packetNumber} * layout_.packetSize;
        // The send time is in milliseconds and has 32 bits, so a later time is held at the maximum
        // instead of wrapping. A presentation time of 50,000,000 gives 5000.
        marker.sendTime = uint32_t(std::min<uint64_t>(marker.presentationTime / 10'000, 0xFFFFFFFFu));
    }
    // Markers added in time order, as a whole list is written, go to the end at once.
    auto at = list.markers.empty() || list.markers.back().presentationTime <= marker.presentationTime
                  ? list.markers.end()
                  : std::upper_bound(list.markers.begin(), list.markers.end(), marker.presentationTime,
                                     [](uint64_t t, const asf::MarkerList::Marker& m) { return t < m.presentationTime; });
    // Both ways of finding the place put a marker behind those with an equal time, so markers of
    // one time keep the order in which they were added.
    list.markers.insert(at, std::move(marker));
    markersEdited_ = true;
    return std::nullopt;
}

// Removing from the front just advances a counter, so clearing a long list from position 0 does
// not shift the rest each time. The header still holds those entries until settle() runs. Any
// other position settles first and erases directly.
std::optional<EditError> HeaderEditor::removeMarker(size_t index) {
    if (index > 0) settle();
    auto* list = header_.find<asf::MarkerList>();
    // The subtraction cannot wrap, because the counter grows only when an entry is left to remove.
    if (!list || index >= list->markers.size() - markersRemovedInFront_)
        return refuse(EditRefusal::NotFound, "no marker at that position");
    // With two markers already counted as removed, position 0 means markers[2]. For other
    // positions settle() has set the counter to 0.
    auto& marker = list->markers[markersRemovedInFront_ + index];
    // The key is copied before the marker is moved out for a possible return through addMarker().
    // At the front, an emptied shell stays in the list until it is erased.
    std::pair<uint64_t, std::u16string> key{marker.presentationTime, marker.description};
    removedMarkers_.emplace(std::move(key), std::move(marker));
    if (index == 0) ++markersRemovedInFront_;
    else list->markers.erase(list->markers.begin() + std::ptrdiff_t(index));
    markersEdited_ = true;
    return std::nullopt;
}

std::optional<EditError> HeaderEditor::addScript(std::u16string_view type, std::u16string_view command,
                                                 uint64_t time) {
    settle();
    // Script times are stored in whole milliseconds, so the remainder is cut off: 12,345,678
    // becomes 1234 ms.
    const uint64_t ms = time / 10'000;
    const uint64_t prerollMs = header_.fileProperties().prerollMs;
    if (ms > std::numeric_limits<uint32_t>::max() || ms + prerollMs > std::numeric_limits<uint32_t>::max())
        return refuse(EditRefusal::InvalidArgument, "script time is beyond the range of the file");
    // These limits count characters with the terminator, unlike the marker name's limit, which
    // counts bytes.
    if (type.size() + 1 > kMax16BitSize || command.size() + 1 > kMax16BitSize)
        return refuse(EditRefusal::InvalidArgument, "script type or command is longer than 65534 characters");
    auto* existing = header_.find<asf::ScriptCommandList>();
    if (existing && existing->commands.size() >= kMaxListEntries)
        return refuse(EditRefusal::Full, "the file already holds 65535 script commands");
    auto& list = header_.findOrAdd<asf::ScriptCommandList>();

    if (!scriptTypesKnown_) {
        scriptTypes_.clear();
        // Runs backwards so that the first of equal types wins: for URL, TEXT, URL the last
        // assignment maps URL to 0.
        for (size_t i = list.types.size(); i-- > 0;) scriptTypes_[list.types[i]] = uint16_t(i);
        scriptTypesKnown_ = true;
    }
    uint16_t typeIndex = 0;
    if (auto known = scriptTypes_.find(std::u16string(type)); known != scriptTypes_.end()) {
        typeIndex = known->second;
    } else {
        if (list.types.size() >= kMaxListEntries) return refuse(EditRefusal::Full, "the file already holds 65535 script types");
        typeIndex = uint16_t(list.types.size());
        list.types.emplace_back(type);
        if (!scriptTextsTerminated_) {
            // The flags run parallel to the types but may be shorter. Padding up to the new type
            // puts its flag in the right place: a third type added to an empty flag list gives
            // false, false, true.
            list.unterminatedTypes.resize(list.types.size() - 1, false);
            list.unterminatedTypes.push_back(true);
        }
        // Keeps the lookup in step with the list, so the next command does not need it rebuilt.
        scriptTypes_.emplace(list.types.back(), typeIndex);
    }
    asf::ScriptCommandList::Command entry;
    entry.presentationTimeMs = uint32_t(ms + prerollMs);
    entry.typeIndex = typeIndex;
    entry.name = command;
    entry.terminated = scriptTextsTerminated_;
    auto at = list.commands.empty() || list.commands.back().presentationTimeMs <= entry.presentationTimeMs
                  ? list.commands.end()
                  : std::upper_bound(list.commands.begin(), list.commands.end(), entry.presentationTimeMs,
                                     [](uint32_t t, const asf::ScriptCommandList::Command& c) { return t < c.presentationTimeMs; });
    list.commands.insert(at, std::move(entry));
    scriptsEdited_ = true;
    return std::nullopt;
}

// Works like removeMarker(), with the front merely counted, but a removed command is not
// remembered: adding it again builds a new entry.
std::optional<EditError> HeaderEditor::removeScript(size_t index) {
    if (index > 0) settle();
    auto* list = header_.find<asf::ScriptCommandList>();
    if (!list || index >= list->commands.size() - scriptsRemovedInFront_)
        return refuse(EditRefusal::NotFound, "no script at that position");
    if (index == 0) {
        ++scriptsRemovedInFront_;
    } else {
        list->commands.erase(list->commands.begin() + std::ptrdiff_t(index));
        // For removals at the front this waits for settle(), where one pass over the types serves
        // the whole run.
        dropUnusedScriptTypes(*list);
    }
    scriptsEdited_ = true;
    return std::nullopt;
}

// With types A, B, C and commands using 0 and 2, the list becomes A, C and index 2 becomes 1.
// Commands must already be erased from the list, or their types still count as used.
void HeaderEditor::dropUnusedScriptTypes(asf::ScriptCommandList& list) {
    // A type no command refers to any more goes too, and the others are renumbered.
    std::vector<bool> used(list.types.size(), false);
    for (const auto& c : list.commands)
        if (c.typeIndex < used.size()) used[c.typeIndex] = true;
    std::vector<uint16_t> renumbered(list.types.size(), 0);
    std::vector<std::u16string> kept;
    std::vector<bool> keptUnterminated;
    for (size_t i = 0; i < list.types.size(); ++i) {
        if (!used[i]) continue;
        renumbered[i] = uint16_t(kept.size());
        // Asked with the old position, so it has to happen before the flags are replaced below.
        keptUnterminated.push_back(!list.typeTerminated(i));
        kept.push_back(std::move(list.types[i]));
    }
    // An index beyond the type list is left as it is, here as in the marking loop above.
    for (auto& c : list.commands)
        if (c.typeIndex < renumbered.size()) c.typeIndex = renumbered[c.typeIndex];
    list.types = std::move(kept);
    list.unterminatedTypes = std::move(keptUnterminated);
    // The lookup still holds the old numbers; addScript() rebuilds it before its next use.
    scriptTypesKnown_ = false;
}

// Erases the entries counted as removed and resets the counters, so a second call does nothing.
// The lists are not checked for null, because a counter above 0 means the list was there when the
// entry was removed. Lists left empty stay in the header.
void HeaderEditor::settle() {
    if (markersRemovedInFront_ > 0) {
        auto& markers = header_.find<asf::MarkerList>()->markers;
        markers.erase(markers.begin(), markers.begin() + std::ptrdiff_t(markersRemovedInFront_));
        markersRemovedInFront_ = 0;
    }
    if (scriptsRemovedInFront_ > 0) {
        auto* list = header_.find<asf::ScriptCommandList>();
        list->commands.erase(list->commands.begin(), list->commands.begin() + std::ptrdiff_t(scriptsRemovedInFront_));
        scriptsRemovedInFront_ = 0;
        dropUnusedScriptTypes(*list);
    }
}

// Brings the header to its final state after the last marker or script edit. A list goes only if
// it is empty and was edited here, so an empty one that came with the file and was left alone
// stays.
void HeaderEditor::dropEmptiedLists() {
    settle();
    if (markersEdited_)
        if (auto* list = header_.find<asf::MarkerList>(); list && list->markers.empty()) eraseObject(header_.objects, list);
    if (scriptsEdited_)
        if (auto* list = header_.find<asf::ScriptCommandList>(); list && list->commands.empty())
            eraseObject(header_.objects, list);
}

}  // namespace zem::wmf
