#include "zem/asf/guid.h"

#include "zem/base/guid.h"

namespace zem::asf {

std::optional<Guid> Guid::fromString(std::string_view text) {
    const auto fields = base::Guid::fromString(text);
    if (!fields) return std::nullopt;
    return Guid::fromBytes(fields->bytes());
}

std::string Guid::toString() const { return base::Guid::fromBytes(bytes_).toString(); }

}  // namespace zem::asf
