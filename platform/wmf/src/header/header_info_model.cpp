#include "header/header_info_model.h"

#include <algorithm>
#include <cstring>
#include <limits>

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

HeaderInfoModel::Entry pseudo(std::u16string name, WMT_ATTR_DATATYPE type, std::vector<uint8_t> value) {
    HeaderInfoModel::Entry entry;
    entry.name = std::move(name);
    entry.type = type;
    entry.value = std::move(value);
    return entry;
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

std::vector<uint8_t> InterfaceValueOf(zem::asf::Attribute attribute) {
    // A BOOL is 4 bytes to the caller, whatever its stored size.
    if (attribute.type == AttributeType::Bool)
        if (auto flag = attribute.asBool()) return dwordBytes(*flag ? 1 : 0);
    std::vector<uint8_t> value = std::move(attribute.value);
    switch (attribute.type) {
        case AttributeType::String:
            // Stored texts usually carry their terminator; those that do not get one.
            if (value.size() % 2) value.push_back(0);
            if (value.size() < 2 || value[value.size() - 1] != 0 || value[value.size() - 2] != 0) {
                value.push_back(0);
                value.push_back(0);
            }
            return value;
        default:
            return value;
    }
}

void HeaderInfoModel::load(zem::asf::Header header) {
    header_ = std::move(header);
    // One copy of each description object, so that every reader of the lists, and an edit of
    // them, sees the values every other reader sees.
    zem::asf::mergeDuplicateObjects(header_);
    loaded_ = true;
    refresh();
}

void HeaderInfoModel::clear() {
    loaded_ = false;
    header_ = zem::asf::Header{};
    entries_.clear();
    markers_.clear();
    scripts_.clear();
    index();
}

void HeaderInfoModel::refresh() {
    entries_.clear();
    markers_.clear();
    scripts_.clear();
    index();
    if (!loaded_) return;
    const zem::asf::FileProperties& file = header_.fileProperties();
    entries_.push_back(pseudo(g_wszWMDuration, WMT_TYPE_QWORD, qwordBytes(file.durationWithoutPreroll())));
    entries_.push_back(pseudo(g_wszWMBitrate, WMT_TYPE_DWORD, dwordBytes(file.maxBitrate)));
    entries_.push_back(pseudo(g_wszWMSeekable, WMT_TYPE_BOOL, dwordBytes(file.isSeekable() ? 1 : 0)));
    entries_.push_back(pseudo(g_wszWMBroadcast, WMT_TYPE_BOOL, dwordBytes(file.isBroadcast() ? 1 : 0)));
    entries_.push_back(pseudo(g_wszWMProtected, WMT_TYPE_BOOL, dwordBytes(header_.isProtected() ? 1 : 0)));
    entries_.push_back(pseudo(g_wszWMFileSize, WMT_TYPE_QWORD, qwordBytes(file.fileSize)));

    for (zem::asf::Attribute& attribute : zem::asf::collectAttributes(header_)) {
        Entry entry;
        entry.name = std::move(attribute.name);
        entry.type = InterfaceTypeOf(attribute.type);
        entry.streamNumber = attribute.streamNumber;
        entry.languageIndex = attribute.languageIndex;
        entry.source = attribute.source;
        entry.indexInSource = attribute.indexInSource;
        entry.value = InterfaceValueOf(std::move(attribute));
        entries_.push_back(std::move(entry));
    }

    if (const auto* list = header_.find<zem::asf::MarkerList>())
        for (const auto& marker : list->markers)
            markers_.push_back({marker.description, withoutPreroll(marker.presentationTime, file.prerollMs)});
    if (const auto* list = header_.find<zem::asf::ScriptCommandList>())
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
    const auto* list = header_.find<zem::asf::CodecList>();
    return list ? &list->entries : nullptr;
}

bool HeaderInfoModel::fitsShortInterfaces(const Entry& entry) {
    constexpr size_t kMax = std::numeric_limits<WORD>::max();
    return entry.value.size() <= kMax && entry.name.size() + 1 <= kMax;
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
