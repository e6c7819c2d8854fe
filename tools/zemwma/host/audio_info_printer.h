#pragma once

#include <ostream>

#include "ZemAudioFileWMA3.h"

namespace zemwma {

// Every property of an AudioInfo object, one per line. HostError when a get fails.
void PrintAudioInfo(IAudioInfo* info, std::ostream& out);

}  // namespace zemwma
