#include "common/position.h"

#include <cmath>
#include <cstdint>

namespace zem {

void WritePositionResult(LONG mode, LONGLONG value, VARIANT* result) {
    if (!result) return;
    if (mode == kVariantTypeRangeModeI4)
        result->vt = VT_I4;
    else if (mode == kVariantTypeRangeModeI8)
        result->vt = VT_I8;
    result->llVal = value;
}

HRESULT ReadPositionArgument(const VARIANT& argument, LONGLONG* value) {
    VARIANT local;
    VariantInit(&local);
    HRESULT hr = VariantCopy(&local, &argument);
    // The conversion overwrites its operand, so it runs on the local copy and the caller's
    // argument stays unchanged.
    if (SUCCEEDED(hr)) hr = VariantChangeType(&local, &local, 0, VT_I8);
    if (SUCCEEDED(hr) && value) *value = local.llVal;
    VariantClear(&local);
    return hr;
}

LONGLONG TruncateToLongLong(double value) {
    // The upper test includes 2^63, which is one too large; the lower one excludes -2^63, which
    // fits exactly.
    if (std::isnan(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) return INT64_MIN;
    return static_cast<LONGLONG>(value);
}

LONGLONG FramesOfLength(ULONGLONG duration100ns, DWORD sampleRate) {
    constexpr ULONGLONG kUnitsPerSecond = 10'000'000;
    const ULONGLONG rate = sampleRate;
    const double frames = static_cast<double>(duration100ns / kUnitsPerSecond) * static_cast<double>(rate) +
                          static_cast<double>((duration100ns % kUnitsPerSecond) * rate / kUnitsPerSecond);
    return TruncateToLongLong(frames);
}

}  // namespace zem
