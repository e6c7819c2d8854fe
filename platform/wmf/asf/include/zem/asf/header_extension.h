// Header Extension object: a container of further header objects.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/extended_stream_properties.h"
#include "zem/asf/guid.h"
#include "zem/asf/guids.h"
#include "zem/asf/language_list.h"
#include "zem/asf/metadata.h"
#include "zem/asf/mutual_exclusion.h"
#include "zem/asf/padding.h"
#include "zem/asf/raw_object.h"
#include "zem/asf/asf_result.h"

namespace zem::asf {

// Objects the extension holds; everything not listed stays a RawObject.
using ExtensionObject =
    std::variant<Metadata, MetadataLibrary, ExtendedStreamProperties, LanguageList, MutualExclusion, Padding,
                 ProtectionObject, RawObject>;

class HeaderExtension {
public:
    // Nested objects that cannot be taken apart faithfully are kept raw, with a
    // line in `warnings` saying why.
    static Result<HeaderExtension> parse(ByteReader body, std::vector<std::string>& warnings);
    void render(ByteWriter& out) const;

    template <class T>
    T* find() {
        for (auto& object : objects)
            if (auto* found = std::get_if<T>(&object)) return found;
        return nullptr;
    }
    template <class T>
    const T* find() const {
        return const_cast<HeaderExtension*>(this)->find<T>();
    }
    // The first object of type T, added at the end if there is none.
    template <class T>
    T& findOrAdd() {
        if (auto* found = find<T>()) return *found;
        objects.emplace_back(T{});
        return std::get<T>(objects.back());
    }

    Guid reserved1 = guids::kHeaderExtensionReserved;
    uint16_t reserved2 = 6;
    std::vector<ExtensionObject> objects;  // in stored order
};

}  // namespace zem::asf
