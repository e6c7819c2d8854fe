// The Header object: every header object of a file, in stored order.
//
// Parsing takes each known object apart into its class; an object this library
// does not know, or one it cannot take apart and put back identically, is kept
// as a RawObject (with a line in `warnings`). So render() of an untouched
// header gives back the bytes it was parsed from, and an editor can change one
// object without disturbing the others.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "zem/asf/codec_list.h"
#include "zem/asf/content_description.h"
#include "zem/asf/extended_content_description.h"
#include "zem/asf/file_properties.h"
#include "zem/asf/header_extension.h"
#include "zem/asf/marker_list.h"
#include "zem/asf/mutual_exclusion.h"
#include "zem/asf/padding.h"
#include "zem/asf/raw_object.h"
#include "zem/asf/asf_result.h"
#include "zem/asf/script_command_list.h"
#include "zem/asf/stream_bitrate_properties.h"
#include "zem/asf/stream_properties.h"

namespace zem::asf {

using HeaderObject =
    std::variant<FileProperties, StreamProperties, HeaderExtension, ContentDescription, ExtendedContentDescription,
                 StreamBitrateProperties, CodecList, MarkerList, ScriptCommandList, MutualExclusion, Padding,
                 ProtectionObject, RawObject>;

class Header {
public:
    // Identifier, size, object count and the two reserved bytes.
    static constexpr size_t kPreambleSize = 30;

    // The size of the whole Header object as its preamble declares it (checked
    // to be at least the preamble). A file reader loads that many bytes, after
    // comparing it with the file size and its own limit, then calls parse().
    static Result<uint64_t> declaredSize(std::span<const uint8_t> preamble);

    // Where the Header object ends by the objects it declares (its object count, each object's
    // own size), read through `read` from a file of `fileSize` bytes; empty unless a Data object
    // begins there. Other readers go by this where the Header object's own size is wrong.
    static std::optional<uint64_t> endByObjects(std::span<const uint8_t> preamble, uint64_t fileSize,
                                                const std::function<bool(uint64_t, std::span<uint8_t>)>& read);

    // Parses a whole Header object (preamble included). Fails on a wrong
    // identifier, sizes that do not fit, or a missing or damaged File Properties object.
    static Result<Header> parse(std::span<const uint8_t> headerObject);

    // The whole Header object. A caller that knows the size to expect gives it, so that the
    // bytes are written into room made once.
    std::vector<uint8_t> render(size_t expectedSize = 0) const;

    // Grows or shrinks the top-level Padding object (adding one if needed) so
    // that render() gives exactly `size` bytes, which lets an editor rewrite a
    // header in place without moving the data after it. False, and nothing
    // changed, if the objects alone do not leave room for it.
    bool padTo(uint64_t size);

    template <class T>
    T* find() {
        for (auto& object : objects)
            if (auto* found = std::get_if<T>(&object)) return found;
        return nullptr;
    }
    template <class T>
    const T* find() const {
        return const_cast<Header*>(this)->find<T>();
    }
    // The first object of type T, added at the end if there is none.
    template <class T>
    T& findOrAdd() {
        if (auto* found = find<T>()) return *found;
        objects.emplace_back(T{});
        return std::get<T>(objects.back());
    }

    // Always present in a parsed header.
    const FileProperties& fileProperties() const { return *find<FileProperties>(); }
    // Every stream's Stream Properties object in stored order: the top-level
    // ones and those embedded in an Extended Stream Properties object, where the
    // Header Extension stands. A stream number seen twice counts once (the first).
    std::vector<const StreamProperties*> streams() const;
    const StreamProperties* stream(uint8_t streamNumber) const;
    // The first audio stream, if any.
    const StreamProperties* firstAudioStream() const;
    const HeaderExtension* extension() const { return find<HeaderExtension>(); }
    // The Bitrate and Advanced Mutual Exclusion objects, top level first.
    std::vector<const MutualExclusion*> mutualExclusions() const;
    // The Extended Stream Properties object of a stream, if it has one.
    const ExtendedStreamProperties* extendedStream(uint8_t streamNumber) const;

    // The content is protected: an encryption or signature object is present, or
    // a stream is marked encrypted.
    bool isProtected() const;

    std::vector<HeaderObject> objects;
    uint8_t reserved1 = 0x01;
    uint8_t reserved2 = 0x02;
    // Bytes after the last object that do not form one, kept so that they survive.
    std::vector<uint8_t> trailingBytes;
    // What the parse had to keep raw or tolerate, for diagnostics.
    std::vector<std::string> warnings;
};

}  // namespace zem::asf
