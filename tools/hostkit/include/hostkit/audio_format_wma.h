// The output format object a host hands to SetFormat: a file of PRX profiles, one
// of which is chosen by number; its text is what the component loads. By default
// it offers the stock profiles, whose first (WMA 2, 128 kbps, 44100 Hz, stereo)
// is chosen.
#pragma once

#include <filesystem>
#include <string>

#include "ZemAudioFileWMA3.h"
#include "atl/atl.h"

namespace zem::hostkit {

// The stock profiles file: beside the running executable, else in the source tree.
std::filesystem::path StockProfilesFile();

// A new format object with the stock profiles loaded and profile 0 chosen.
HRESULT CreateAudioFormatWMA(IAudioFormatWMA** out);

// The number of the profile whose name is `name`, or -1.
LONG FindProfile(IAudioFormatWMA* format, OleStringView name);

}  // namespace zem::hostkit
