// The header information of one file as the runtime hands it out: every
// attribute of the Content Description, Extended Content Description, Metadata
// and Metadata Library objects, the pseudo-attributes derived from the file's
// properties, markers and script commands, in the types and units of the
// IWMHeaderInfo interfaces.
//
// The model owns the parsed header. The reader only reads it; an editor changes
// the header objects (an entry names the object and index it comes from) and
// calls refresh() to see the change in the attribute list.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wmf/wmsdk.h"
#include "zem/asf/attributes.h"
#include "zem/asf/header.h"

namespace zem::wmf {

class HeaderInfoModel {
public:
    HeaderInfoModel() = default;
    // The name index points into the entries: the model moves, but is not copied.
    HeaderInfoModel(const HeaderInfoModel&) = delete;
    HeaderInfoModel& operator=(const HeaderInfoModel&) = delete;
    HeaderInfoModel(HeaderInfoModel&&) = default;
    HeaderInfoModel& operator=(HeaderInfoModel&&) = default;

    // An attribute as the interfaces hand it out. Its name and value are views of the header's
    // own bytes where the stored form is the interface form (a string with its terminator, any
    // number, GUID or binary value), so that a header of many attributes is not held twice; a
    // value whose form differs (a Bool, a string stored without its NUL) and the
    // pseudo-attributes own theirs. Views stay valid until the header is changed; refresh()
    // makes them anew.
    struct Entry {
        std::u16string_view name;
        WMT_ATTR_DATATYPE type = WMT_TYPE_STRING;
        uint16_t streamNumber = 0;
        uint16_t languageIndex = 0;
        // Where the attribute is stored; empty for the pseudo-attributes.
        std::optional<zem::asf::AttributeSource> source;
        size_t indexInSource = 0;

        // BOOL 4 bytes, strings NUL-terminated.
        std::span<const uint8_t> value() const { return converted ? std::span<const uint8_t>(*converted) : stored; }

        std::span<const uint8_t> stored;
        std::optional<std::vector<uint8_t>> converted;
    };
    struct Marker {
        std::u16string name;
        QWORD time = 0;  // 100 ns, without the preroll
    };
    struct Script {
        std::u16string type;
        std::u16string command;
        QWORD time = 0;  // 100 ns, without the preroll
    };

    void load(zem::asf::Header header);
    // Lists a header that stays where it is, for a reader that only reads: no copy is made
    // (except of one whose duplicated objects are folded). It must stay unchanged and in place
    // until clear() or the next load.
    void view(const zem::asf::Header& header);
    void clear();
    bool loaded() const { return loaded_; }

    const zem::asf::Header& header() const { return current(); }
    // The model's own header, for an editor; not for a viewed one.
    zem::asf::Header& header() { return header_; }
    // Rebuilds the lists from the header after it was changed.
    void refresh();

    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<Marker>& markers() const { return markers_; }
    const std::vector<Script>& scripts() const { return scripts_; }
    size_t codecCount() const;
    // The header's Codec List entries; null without one.
    const std::vector<zem::asf::CodecList::Entry>* codecs() const;

    // The interfaces number attributes per stream: IWMHeaderInfo counts those of
    // the default language whose value and name its 16-bit lengths can carry,
    // IWMHeaderInfo3 all of them. Each list holds indices
    // into entries(). The lists are made once per refresh.
    const std::vector<size_t>& defaultLanguageIndices(uint16_t streamNumber) const;
    const std::vector<size_t>& allIndices(uint16_t streamNumber) const;
    // The entries of a stream with that name, in every language, in entries() order.
    std::vector<size_t> indicesNamed(uint16_t streamNumber, std::u16string_view name) const;
    // The position of entry `i` in allIndices() of its stream.
    size_t positionInStream(size_t i) const { return positionInStream_[i]; }

    // Whether the 16-bit lengths of IWMHeaderInfo can carry the entry's value and name.
    static bool fitsShortInterfaces(const Entry& entry);

private:
    const zem::asf::Header& current() const { return viewed_ ? *viewed_ : header_; }
    void index();
    // The six pseudo-attributes that refresh() puts first.
    static constexpr size_t kPseudoAttributes = 6;
    // How many entries refresh() will list.
    size_t attributeCount() const;

    bool loaded_ = false;
    zem::asf::Header header_;
    const zem::asf::Header* viewed_ = nullptr;

    std::vector<Entry> entries_;
    std::vector<Marker> markers_;
    std::vector<Script> scripts_;
    std::map<uint16_t, std::vector<size_t>> defaultLanguage_;
    std::map<uint16_t, std::vector<size_t>> all_;
    // Every entry's index, sorted by name (views of the entries' own names), then by index.
    std::vector<std::pair<std::u16string_view, size_t>> byName_;
    std::vector<size_t> positionInStream_;
};

WMT_ATTR_DATATYPE InterfaceTypeOf(zem::asf::AttributeType type);

}  // namespace zem::wmf
