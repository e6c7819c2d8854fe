// Reading a <profile> element into the model; shared by single profile texts
// and profiles files.
#pragma once

#include <pugixml.hpp>

#include "zem/profile/profile.h"
#include "zem/profile/profile_result.h"

namespace zem::profile::detail {

// Syntax and value checks only; the caller runs validateProfile.
Result<Profile> readProfileElement(const pugi::xml_node& profileElement);

}  // namespace zem::profile::detail
