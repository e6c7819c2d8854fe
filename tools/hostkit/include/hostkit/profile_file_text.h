// What a profile file a user names may hold: a profiles file of several PRX
// profiles, or a single PRX profile, in UTF-8 or (as Windows tools save them)
// UTF-16 with a byte order mark.
#pragma once

#include <filesystem>
#include <string_view>

#include "zem/profile/profiles_file.h"
#include "zem/profile/profile_result.h"

namespace zem::hostkit {

zem::profile::Result<zem::profile::ProfilesFile> ParseProfileFileText(std::string_view bytes);
zem::profile::Result<zem::profile::ProfilesFile> LoadProfileFile(const std::filesystem::path& path);

}  // namespace zem::hostkit
