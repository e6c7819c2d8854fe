// A profiles file: several PRX profiles in one XML document, from which a host
// offers a choice of output formats.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <profiles>
//     <profile ...>...</profile>     the first profile is the default
//     <profile ...>...</profile>
//   </profiles>
//
// Each profile child is a complete PRX profile; its text, as renderProfile
// gives it, is what a host hands on as the profile data.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zem/profile/profile.h"
#include "zem/profile/profile_result.h"

namespace zem::profile {

inline constexpr size_t kMaxProfilesFileBytes = 16u << 20;
inline constexpr size_t kMaxProfilesInFile = 4096;

struct ProfilesFile {
    std::vector<Profile> profiles;  // in file order; [0] is the default

    friend bool operator==(const ProfilesFile&, const ProfilesFile&) = default;
};

// Refuses the whole file when any profile in it is malformed, naming which one.
Result<ProfilesFile> parseProfilesFile(std::string_view utf8Text);
Result<ProfilesFile> loadProfilesFile(const std::filesystem::path& path);

std::string renderProfilesFile(const ProfilesFile& file);

}  // namespace zem::profile
