// Writing the model as a <profile> element under a given parent node.
#pragma once

#include <pugixml.hpp>

#include "zem/profile/profile.h"

namespace zem::profile::detail {

void appendProfileElement(pugi::xml_node parent, const Profile& profile);

}  // namespace zem::profile::detail
