// How 64-bit counts and times travel in VARIANTs, typed by VariantTypeRangeMode.
#pragma once

#include "ole/ole.h"

namespace zem {

constexpr LONG kVariantTypeRangeModeI4 = 1;
constexpr LONG kVariantTypeRangeModeI8 = 2;
constexpr LONG kDefaultVariantTypeRangeMode = kVariantTypeRangeModeI8;

// A put of VariantTypeRangeMode stores its argument limited to 1..2.
constexpr LONG ClampVariantTypeRangeMode(LONG mode) { return mode < 1 ? 1 : (mode > 2 ? 2 : mode); }

// Writes the type tag (VT_I4 in mode 1, VT_I8 in mode 2) and all 64 bits of the value field; the
// reserved words and anything else the caller passed in are left as they were.
void WritePositionResult(LONG mode, LONGLONG value, VARIANT* result);

// Copies the argument and coerces the copy to VT_I8 with the automation rules; fails with the
// copy's or the conversion's HRESULT.
HRESULT ReadPositionArgument(const VARIANT& argument, LONGLONG* value);

// Milliseconds kept as a double become a 64-bit count by truncation toward zero.
LONGLONG TruncateToLongLong(double value);

// The sample frames of a header's length in 100-ns units, truncated: Duration × rate / 1000 for a
// whole-millisecond length, and the exact count for a length that also holds a part of a
// millisecond, as files written by this runtime do.
LONGLONG FramesOfLength(ULONGLONG duration100ns, DWORD sampleRate);

}  // namespace zem
