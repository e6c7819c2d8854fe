// Registry spelling of class identifiers: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ole/types.h"

namespace zem::ole::activation {

std::u16string GuidText(const GUID& guid);
std::optional<GUID> ParseGuidText(std::u16string_view text);

}  // namespace zem::ole::activation
