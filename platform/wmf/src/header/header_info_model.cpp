#include "header/header_info_model.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "module/runtime_support.h"
#include "zem/asf/codec_list.h"
#include "zem/asf/duplicate_objects.h"
#include "zem/asf/marker_list.h"
#include "zem/asf/script_command_list.h"

namespace zem::wmf {

namespace {

using zem::asf::AttributeType;

std::vector<uint8_t> dwordBytes(uint32_t v) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &v, 4);
    return bytes;
}

std::vector<uint8_t> qwordBytes(uint64_t v) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &v, 8);
    return bytes;
}

HeaderInfoModel::Entry pseudo(std::u16string_view name, WMT_ATTR_DATATYPE type, std::vector<uint8_t> value) {
    HeaderInfoModel::Entry entry;
    entry.name = name;
    entry.type = type;
    entry.converted = std::move(value);
    return entry;
}

// An attribute's entry: the stored bytes where they are already in the interface form, else a
// converted copy. A BOOL is 4 bytes to the caller, whatever its stored size; stored texts usually
// carry their terminator, and those that do not get one.
HeaderInfoModel::Entry entryOf(std::u16string_view name, AttributeType type, const std::vector<uint8_t>& value) {
    HeaderInfoModel::Entry entry;
    entry.name = name;
    entry.type = InterfaceTypeOf(type);
    entry.stored = value;
    if (type == AttributeType::Bool && (value.size() == 2 || value.size() == 4)) {
        const bool set = std::any_of(value.begin(), value.end(), [](uint8_t b) { return b != 0; });
        entry.converted = dwordBytes(set ? 1 : 0);
    } else if (type == AttributeType::String) {
        std::vector<uint8_t> text;
        const bool even = value.size() % 2 == 0;
        const bool terminated = even && value.size() >= 2 && value[value.size() - 1] == 0 && value[value.size() - 2] == 0;
        if (!terminated) {
            text = value;
            if (!even) text.push_back(0);
            if (text.size() < 2 || text[text.size() - 1] != 0 || text[text.size() - 2] != 0) {
                text.push_back(0);
                text.push_back(0);
            }
            entry.converted = std::move(text);
        }
    }
    return entry;
}

// Empties a list and gives back its storage, which clear() alone would keep.
template <class T>
void release(std::vector<T>& list) {
    std::vector<T>().swap(list);
}

// Times in the file include the preroll; the interfaces count from the first sample.
QWORD withoutPreroll(uint64_t time100ns, uint64_t prerollMs) {
    const uint64_t preroll = prerollMs > UINT64_MAX / 10000 ? UINT64_MAX : prerollMs * 10000;
    return time100ns > preroll ? time100ns - preroll : 0;
}

}  // namespace

WMT_ATTR_DATATYPE InterfaceTypeOf(AttributeType type) {
    switch (type) {
        case AttributeType::String: return WMT_TYPE_STRING;
        case AttributeType::Binary: return WMT_TYPE_BINARY;
        case AttributeType::Bool: return WMT_TYPE_BOOL;
        case AttributeType::DWord: return WMT_TYPE_DWORD;
        case AttributeType::QWord: return WMT_TYPE_QWORD;
        case AttributeType::Word: return WMT_TYPE_WORD;
        case AttributeType::Guid: return WMT_TYPE_GUID;
    }
    return WMT_TYPE_BINARY;
}

void HeaderInfoModel::view(const zem::asf::Header& header) {
    if (zem::asf::holdsDuplicateObjects(header)) return load(header);
    header_ = zem::asf::Header{};
    viewed_ = &header;
    loaded_ = true;
    refresh();
}

void HeaderInfoModel::load(zem::asf::Header header) {
    viewed_ = nullptr;
    header_ = std::move(header);
    // One copy of each description object, so that every reader of the lists, and an edit of
    // them, sees the values every other reader sees.
    zem::asf::mergeDuplicateObjects(header_);
    loaded_ = true;
    refresh();
}

void HeaderInfoModel::clear() {
    loaded_ = false;
    viewed_ = nullptr;
    header_ = zem::asf::Header{};
    // A closed file's lists give their memory back, not only their entries: a reader or editor
    // object outlives the files it opens.
    release(entries_);
    release(markers_);
    release(scripts_);
    release(byName_);
    release(positionInStream_);
    index();
}

size_t HeaderInfoModel::attributeCount() const {
    size_t count = kPseudoAttributes;
    for (const auto& object : current().objects) {
        if (std::holds_alternative<zem::asf::ContentDescription>(object)) {
            count += zem::asf::ContentDescription::kFieldCount;
        } else if (const auto* extended = std::get_if<zem::asf::ExtendedContentDescription>(&object)) {
            count += extended->descriptors.size();
        } else if (const auto* extension = std::get_if<zem::asf::HeaderExtension>(&object)) {
            for (const auto& nested : extension->objects) {
                if (const auto* metadata = std::get_if<zem::asf::Metadata>(&nested)) count += metadata->records.size();
                if (const auto* library = std::get_if<zem::asf::MetadataLibrary>(&nested))
                    count += library->records.size();
            }
        }
    }
    return count;
}

void HeaderInfoModel::refresh() {
    entries_.clear();
    markers_.clear();
    scripts_.clear();
    index();
    if (!loaded_) return;
    // Sized once: a header of many attributes would otherwise leave the list up to twice as large.
    entries_.reserve(attributeCount());
    const zem::asf::FileProperties& file = current().fileProperties();
    entries_.push_back(pseudo(TextIn(g_wszWMDuration), WMT_TYPE_QWORD, qwordBytes(file.durationWithoutPreroll())));
    entries_.push_back(pseudo(TextIn(g_wszWMBitrate), WMT_TYPE_DWORD, dwordBytes(file.maxBitrate)));
    entries_.push_back(pseudo(TextIn(g_wszWMSeekable), WMT_TYPE_BOOL, dwordBytes(file.isSeekable() ? 1 : 0)));
    entries_.push_back(pseudo(TextIn(g_wszWMBroadcast), WMT_TYPE_BOOL, dwordBytes(file.isBroadcast() ? 1 : 0)));
    entries_.push_back(pseudo(TextIn(g_wszWMProtected), WMT_TYPE_BOOL, dwordBytes(current().isProtected() ? 1 : 0)));
    entries_.push_back(pseudo(TextIn(g_wszWMFileSize), WMT_TYPE_QWORD, qwordBytes(file.fileSize)));

    // In object order, then stored order within each object, as collectAttributes lists them.
    using zem::asf::AttributeSource;
    auto add = [&](Entry entry, AttributeSource source, size_t index, uint16_t stream, uint16_t language) {
        entry.source = source;
        entry.indexInSource = index;
        entry.streamNumber = stream;
        entry.languageIndex = language;
        entries_.push_back(std::move(entry));
    };
    auto addRecords = [&](const zem::asf::MetadataObjectBase& object, AttributeSource source) {
        for (size_t i = 0; i < object.records.size(); ++i) {
            const auto& record = object.records[i];
            add(entryOf(record.name, record.type, record.value), source, i, record.streamNumber,
                source == AttributeSource::MetadataLibrary ? record.languageIndex : 0);
        }
    };
    for (const auto& object : current().objects) {
        if (const auto* description = std::get_if<zem::asf::ContentDescription>(&object)) {
            for (size_t i = 0; i < zem::asf::ContentDescription::kFieldCount; ++i) {
                const auto field = static_cast<zem::asf::ContentDescription::Field>(i);
                add(entryOf(zem::asf::ContentDescription::fieldName(field), AttributeType::String,
                            description->fields[i]),
                    AttributeSource::ContentDescription, i, 0, 0);
            }
        } else if (const auto* extended = std::get_if<zem::asf::ExtendedContentDescription>(&object)) {
            for (size_t i = 0; i < extended->descriptors.size(); ++i) {
                const auto& descriptor = extended->descriptors[i];
                add(entryOf(descriptor.name, descriptor.type, descriptor.value),
                    AttributeSource::ExtendedContentDescription, i, 0, 0);
            }
        } else if (const auto* extension = std::get_if<zem::asf::HeaderExtension>(&object)) {
            for (const auto& nested : extension->objects) {
                if (const auto* metadata = std::get_if<zem::asf::Metadata>(&nested))
                    addRecords(*metadata, AttributeSource::Metadata);
                if (const auto* library = std::get_if<zem::asf::MetadataLibrary>(&nested))
                    addRecords(*library, AttributeSource::MetadataLibrary);
            }
        }
    }

    if (const auto* list = current().find<zem::asf::MarkerList>())
        for (const auto& marker : list->markers)
            markers_.push_back({marker.description, withoutPreroll(marker.presentationTime, file.prerollMs)});
    if (const auto* list = current().find<zem::asf::ScriptCommandList>())
        for (const auto& command : list->commands) {
            Script script;
            if (command.typeIndex < list->types.size()) script.type = list->types[command.typeIndex];
            script.command = command.name;
            script.time = withoutPreroll(uint64_t{command.presentationTimeMs} * 10000, file.prerollMs);
            scripts_.push_back(std::move(script));
        }
    index();
}

size_t HeaderInfoModel::codecCount() const {
    const auto* list = codecs();
    return list ? list->size() : 0;
}

const std::vector<zem::asf::CodecList::Entry>* HeaderInfoModel::codecs() const {
    const auto* list = current().find<zem::asf::CodecList>();
    return list ? &list->entries : nullptr;
}

bool HeaderInfoModel::fitsShortInterfaces(const Entry& entry) {
    constexpr size_t kMax = std::numeric_limits<WORD>::max();
    return entry.value().size() <= kMax && entry.name.size() + 1 <= kMax;
}

void HeaderInfoModel::index() {
    defaultLanguage_.clear();
    all_.clear();
    byName_.clear();
    byName_.reserve(entries_.size());
    positionInStream_.assign(entries_.size(), 0);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        auto& stream = all_[entry.streamNumber];
        positionInStream_[i] = stream.size();
        stream.push_back(i);
        // The 16-bit interfaces cannot hand out a longer value; they pass over it, the Ex ones carry it.
        if (entry.languageIndex == 0 && fitsShortInterfaces(entry)) defaultLanguage_[entry.streamNumber].push_back(i);
        byName_.emplace_back(entry.name, i);
    }
    std::sort(byName_.begin(), byName_.end());
}

namespace {
const std::vector<size_t> kNone;
}

const std::vector<size_t>& HeaderInfoModel::defaultLanguageIndices(uint16_t streamNumber) const {
    auto found = defaultLanguage_.find(streamNumber);
    return found == defaultLanguage_.end() ? kNone : found->second;
}

const std::vector<size_t>& HeaderInfoModel::allIndices(uint16_t streamNumber) const {
    auto found = all_.find(streamNumber);
    return found == all_.end() ? kNone : found->second;
}

std::vector<size_t> HeaderInfoModel::indicesNamed(uint16_t streamNumber, std::u16string_view name) const {
    std::vector<size_t> indices;
    auto first = std::lower_bound(byName_.begin(), byName_.end(), std::pair<std::u16string_view, size_t>(name, 0));
    for (auto it = first; it != byName_.end() && it->first == name; ++it)
        if (entries_[it->second].streamNumber == streamNumber) indices.push_back(it->second);
    return indices;
}

}  // namespace zem::wmf
