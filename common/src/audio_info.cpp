#include "common/audio_info.h"

#include "common/format_string.h"
#include "common/position.h"
#include "atl/hresult_propagation.h"

namespace zem {

namespace {

const AudioInfoRecord kNoRecord{};

template <class T>
HRESULT Store(T* out, T value) noexcept {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

}  // namespace

const AudioInfoRecord& CAudioInfo::Record() const noexcept { return record_ ? *record_ : kNoRecord; }

HRESULT CAudioInfo::WritePosition(LONGLONG value, VARIANT* result) const noexcept {
    if (!result) return E_POINTER;
    // Only an object without an owner still has mode 0; it answers in the
    // owners' default type rather than leaving the caller's type tag behind.
    const LONG mode = (mode_ == kVariantTypeRangeModeI4 || mode_ == kVariantTypeRangeModeI8)
                          ? mode_
                          : kDefaultVariantTypeRangeMode;
    WritePositionResult(mode, value, result);
    return S_OK;
}

HRESULT CAudioInfo::get_SampleRate(LONG* pVal) try { return Store(pVal, Record().SampleRate); } ZEM_CATCH_RETURN()

HRESULT CAudioInfo::get_Bitrate(LONG* pVal) try {
    return Store(pVal, TruncateToLong(Record().Bitrate));
} ZEM_CATCH_RETURN()

HRESULT CAudioInfo::get_Duration(VARIANT* pVal) try {
    return WritePosition(TruncateToLongLong(Record().Duration), pVal);
} ZEM_CATCH_RETURN()

HRESULT CAudioInfo::get_Samples(VARIANT* pVal) try { return WritePosition(Record().Samples, pVal); } ZEM_CATCH_RETURN()

HRESULT CAudioInfo::get_Channels(LONG* pVal) try { return Store(pVal, Record().Channels); } ZEM_CATCH_RETURN()

HRESULT CAudioInfo::get_SampleSize(LONG* pVal) try { return Store(pVal, Record().SampleSize); } ZEM_CATCH_RETURN()

HRESULT CAudioInfo::get_FormatTag(LONG* pVal) try { return Store(pVal, Record().FormatTag); } ZEM_CATCH_RETURN()

HRESULT CAudioInfo::get_FormatString(BSTR* pVal) try {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    atl::Bstr built;
    RETURN_IF_FAILED(BuildFormatString(Record(), built.put()));
    // The caller gets a copy of its own, the same length in bytes; ours goes with `built`.
    *pVal = SysAllocStringByteLen(reinterpret_cast<const char*>(built.get()), SysStringByteLen(built.get()));
    return *pVal ? S_OK : E_OUTOFMEMORY;
} ZEM_CATCH_RETURN()

HRESULT CAudioInfo::get_BlockAlign(LONG* pVal) try {
    const LONG value = Record().BlockAlign;
    return Store(pVal, value < 1 ? 1 : value);
} ZEM_CATCH_RETURN()

HRESULT CAudioInfo::get_CompressRate(DOUBLE* pVal) try {
    // Written as a comparison that is false for NaN, which passes through.
    const double value = Record().CompressRate;
    return Store(pVal, value < 1.0 ? 1.0 : value);
} ZEM_CATCH_RETURN()

HRESULT CAudioInfo::get_Size(VARIANT* pVal) try { return WritePosition(Record().Size, pVal); } ZEM_CATCH_RETURN()

HRESULT CAudioInfo::get_Position(VARIANT* pVal) try {
    return WritePosition(Record().Position, pVal);
} ZEM_CATCH_RETURN()

HRESULT CAudioInfo::get_ChannelsMask(LONG* pVal) try {
    return Store(pVal, static_cast<LONG>(Record().ChannelsMask));
} ZEM_CATCH_RETURN()

}  // namespace zem
