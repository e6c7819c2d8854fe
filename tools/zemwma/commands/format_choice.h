// The output format a command encodes with: the host's format object over the
// stock profiles, with a profile chosen by name, or a profile file of the user's.
#pragma once

#include <string>

#include "ZemAudioFileWMA3.h"
#include "atl/comptr.h"

namespace zemwma {

// `choice` empty: the default profile. Otherwise the name of a stock profile, or
// the path of a .prx file (or of a profiles file, whose first profile is taken).
zem::atl::ComPtr<IAudioFormatWMA> ChooseFormat(const std::string& choice);

}  // namespace zemwma
