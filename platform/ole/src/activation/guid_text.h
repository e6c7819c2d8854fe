// Registry spelling of class identifiers: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ole/types.h"
#include "zem/base/guid.h"

namespace zem::ole::activation {

zem::base::Guid GuidFields(const GUID& guid);
GUID FromGuidFields(const zem::base::Guid& fields);

std::u16string GuidText(const GUID& guid);
// Braces required, hex digits of either case.
std::optional<GUID> ParseGuidText(std::u16string_view text);

}  // namespace zem::ole::activation
