#pragma once

#include <ostream>
#include <string>

#include "ZemAudioFileWMA3.h"

namespace zemwma {

// Every property of an AudioInfo object, one per line, with `codec` (when not empty) beside
// FormatTag. HostError when a get fails.
void PrintAudioInfo(IAudioInfo* info, std::ostream& out, const std::string& codec = {});

}  // namespace zemwma
