/*
 * Converts between the API's GUID and the base library's Guid field by field, and builds the text
 * forms on top of that, so formatting and parsing are left to the base type.
 */
#include "activation/guid_text.h"

#include <cstring>

namespace zem::ole::activation {

zem::base::Guid GuidFields(const GUID& guid) {
    zem::base::Guid fields;
    fields.data1 = guid.Data1;
    fields.data2 = guid.Data2;
    fields.data3 = guid.Data3;
    // The last eight bytes are a plain byte array in both types, so they are copied in order with
    // no byte swapping.
    std::memcpy(fields.data4.data(), guid.Data4, sizeof guid.Data4);
    return fields;
}

GUID FromGuidFields(const zem::base::Guid& fields) {
    GUID guid;
    guid.Data1 = fields.data1;
    guid.Data2 = fields.data2;
    guid.Data3 = fields.data3;
    std::memcpy(guid.Data4, fields.data4.data(), sizeof guid.Data4);
    return guid;
}

std::u16string GuidText(const GUID& guid) { return GuidFields(guid).toU16String(); }

std::optional<GUID> ParseGuidText(std::u16string_view text) {
    const auto fields = zem::base::Guid::fromString(text, zem::base::GuidBraces::Required);
    // Malformed text, including a GUID without its braces, gives an empty optional and not a zero
    // GUID.
    if (!fields) return std::nullopt;
    return FromGuidFields(*fields);
}

}  // namespace zem::ole::activation
