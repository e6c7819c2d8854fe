// Internal: parses an object into its class and keeps it that way only if
// rendering it back gives the bytes that were read. Anything else (a damaged
// object, or one stored in a form this library would write differently) is kept
// raw, so that an untouched header always renders to the bytes it came from.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "zem/asf/byte_writer.h"
#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"
#include "zem/asf/raw_object.h"

namespace zem::asf::detail {

template <class T, class Parse>
std::optional<T> parseFaithfully(const ObjectFrame& frame, Parse parse, std::vector<std::string>& warnings) {
    auto parsed = parse(frame.body);
    std::string name(guids::nameOf(frame.id));
    if (!parsed) {
        warnings.push_back(name + " object kept unparsed: " + parsed.error().message);
        return std::nullopt;
    }
    // A faithful object renders to exactly its own size.
    ByteWriter rendered;
    rendered.reserve(frame.bytes.size());
    parsed->render(rendered);
    if (!std::equal(rendered.data().begin(), rendered.data().end(), frame.bytes.begin(), frame.bytes.end())) {
        warnings.push_back(name + " object kept unparsed: stored in a non-canonical form");
        return std::nullopt;
    }
    return std::move(parsed).value();
}

inline std::optional<ProtectionKind> protectionKindOf(const Guid& id) {
    if (id == guids::kContentEncryption) return ProtectionKind::ContentEncryption;
    if (id == guids::kExtendedContentEncryption) return ProtectionKind::ExtendedContentEncryption;
    if (id == guids::kDigitalSignature) return ProtectionKind::DigitalSignature;
    if (id == guids::kAdvancedContentEncryption) return ProtectionKind::AdvancedContentEncryption;
    return std::nullopt;
}

}  // namespace zem::asf::detail
