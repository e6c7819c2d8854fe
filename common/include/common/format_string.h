#pragma once

#include "common/audio_info_record.h"

namespace zem {

// The one-line description behind FormatString, e.g. "WMA: 128 kbps, 44100 Hz,  Stereo, 16 bits, ".
// The result is a new BSTR owned by the caller; E_OUTOFMEMORY when it cannot be allocated.
HRESULT BuildFormatString(const AudioInfoRecord& record, BSTR* result);

// Truncation toward zero to 32 bits as the x86 conversion does it: NaN and values outside the
// 32-bit range become INT32_MIN.
LONG TruncateToLong(double value);

}  // namespace zem
