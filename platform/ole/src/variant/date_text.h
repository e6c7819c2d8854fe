// DATE values (days since 30 December 1899, the fraction the time of day) and their text,
// in the US English short forms: "1/15/2024", "10:30:00 AM", "1/15/2024 10:30:00 AM".
#pragma once

#include "ole/types.h"

#include <optional>
#include <string>
#include <string_view>

namespace zem::ole::detail {

// The years 100 to 9999.
bool isDateInRange(double date);

std::string formatDate(DATE date);

// Dates as "2024-01-15", "1/15/2024" or "1/15/24", times as "10:30", "10:30:15", "10:30 PM",
// a date followed by a time (blank or "T" between), or a time alone. nullopt when it is none of these.
std::optional<DATE> parseDateText(std::u16string_view text);

}  // namespace zem::ole::detail
