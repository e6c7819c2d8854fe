// The output format a command encodes with: the host's format object over the
// stock profiles, with a profile chosen by number or name, or a profile file of
// the user's.
#pragma once

#include <string>

#include "ZemAudioFileWMA3.h"
#include "atl/comptr.h"

namespace zemwma {

// `choice` empty: the default profile. Otherwise, in this order: the number
// `zemwma profiles` shows, the path of an existing .prx file (or of a profiles
// file, whose first profile is taken), the name of a stock profile in any case,
// or the start of exactly one stock profile's name. UsageError when it is none
// of these or the start of several.
zem::atl::ComPtr<IAudioFormatWMA> ChooseFormat(const std::string& choice);

// The profiles of a profiles file or .prx file; HostError when it is missing or not one.
zem::atl::ComPtr<IAudioFormatWMA> LoadProfiles(const std::string& file);

// Why the component may have refused the chosen profile, in the profile
// library's own words ("stream 1: the encoder cannot produce ..."); empty when
// the profile is one the encoder makes.
std::string WhyNotEncodable(IAudioFormatWMA* format);

}  // namespace zemwma
