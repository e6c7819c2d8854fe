// The converter's own registry rows: its class under CLSID with the module's
// path, and its two ProgIDs.
#pragma once

#include <string>
#include <vector>

#include "atl/class_registration.h"

namespace zem::compress {

inline constexpr const OLECHAR kProgId[] = OLESTR("ZemAudioCompress3.ZemAudioCompress3.1");
inline constexpr const OLECHAR kVersionIndependentProgId[] = OLESTR("ZemAudioCompress3.ZemAudioCompress3");

atl::ClassRegistration ConverterClassRegistration();

// Writes (true) or removes (false) the rows for the module at `modulePath`.
HRESULT UpdateConverterRegistry(bool registering, const OleString& modulePath);

}  // namespace zem::compress
