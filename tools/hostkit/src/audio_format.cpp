/*
 * Keeps the fields of one wave format in values_ and serves them through the IAudioFormat getters
 * and setters. A setter changes its own field and nothing else, so a new channel count or sample
 * rate leaves the block alignment and byte rate as they were. ExtraDataSize and ExtraData are two
 * views of the same byte vector, so setting either one changes what both report.
 */
#include "audio_format.h"

#include <array>
#include <cstring>

namespace zem::hostkit {

using namespace zem::atl;

namespace {

HRESULT Get(LONG value, LONG* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// The result pointer is optional here: with null the store is skipped and the caller still gets
// E_NOTIMPL.
HRESULT NotOffered(VARIANT_BOOL* result) {
    if (result) *result = VARIANT_FALSE;
    return E_NOTIMPL;
}

}  // namespace

std::span<const InterfaceEntry> AudioFormat::InterfaceTable() {
    // The table is static because the returned span only points at it and must outlive the call.
    static const std::array<InterfaceEntry, 2> table{InterfaceOf<AudioFormat, IAudioFormat>(),
                                                     InterfaceOf<AudioFormat, IDispatch, IAudioFormat>()};
    return table;
}

HRESULT AudioFormat::Create(WaveFormatValues values, IAudioFormat** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<AudioFormat>* object = nullptr;
    RETURN_IF_FAILED(CreateDirect(&object));
    object->values_ = std::move(values);
    // This reference belongs to the caller, who must release it.
    object->AddRef();
    *out = object;
    return S_OK;
}

HRESULT AudioFormat::get_FormatTag(LONG* pVal) try { return Get(values_.formatTag, pVal); } ZEM_CATCH_RETURN()
HRESULT AudioFormat::put_FormatTag(LONG newVal) try { values_.formatTag = newVal; return S_OK; } ZEM_CATCH_RETURN()
HRESULT AudioFormat::get_Channels(LONG* pVal) try { return Get(values_.channels, pVal); } ZEM_CATCH_RETURN()
HRESULT AudioFormat::put_Channels(LONG newVal) try { values_.channels = newVal; return S_OK; } ZEM_CATCH_RETURN()
HRESULT AudioFormat::get_SampleRate(LONG* pVal) try { return Get(values_.sampleRate, pVal); } ZEM_CATCH_RETURN()
HRESULT AudioFormat::put_SampleRate(LONG newVal) try { values_.sampleRate = newVal; return S_OK; } ZEM_CATCH_RETURN()
HRESULT AudioFormat::get_BlockAlign(LONG* pVal) try { return Get(values_.blockAlign, pVal); } ZEM_CATCH_RETURN()
HRESULT AudioFormat::put_BlockAlign(LONG newVal) try { values_.blockAlign = newVal; return S_OK; } ZEM_CATCH_RETURN()
HRESULT AudioFormat::get_AvgBytesPerSec(LONG* pVal) try { return Get(values_.avgBytesPerSec, pVal); } ZEM_CATCH_RETURN()
HRESULT AudioFormat::put_AvgBytesPerSec(LONG newVal) try {
    values_.avgBytesPerSec = newVal; return S_OK;
} ZEM_CATCH_RETURN()
HRESULT AudioFormat::get_SampleSize(LONG* pVal) try { return Get(values_.sampleSize, pVal); } ZEM_CATCH_RETURN()
HRESULT AudioFormat::put_SampleSize(LONG newVal) try { values_.sampleSize = newVal; return S_OK; } ZEM_CATCH_RETURN()
HRESULT AudioFormat::get_ExtraDataSize(LONG* pVal) try {
    return Get(static_cast<LONG>(values_.extraData.size()), pVal);
} ZEM_CATCH_RETURN()

HRESULT AudioFormat::put_ExtraDataSize(LONG newVal) try {
    // A wave format header stores its extra size in 16 bits, so 65535 bytes is the most it can
    // describe.
    if (newVal < 0 || newVal > 0xFFFF) return E_INVALIDARG;
    // Shrinking drops the tail and growing pads with zeros: 10 bytes set to 4 and then back to 10
    // keep the first 4 and end in six zeros.
    values_.extraData.resize(static_cast<size_t>(newVal), 0);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT AudioFormat::get_ExtraData(SAFEARRAY** pVal) try {
    if (!pVal) return E_POINTER;
    *pVal = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(values_.extraData.size()));
    if (!*pVal) return E_OUTOFMEMORY;
    // No extra data yields an array of length zero, not a null pointer, and there is nothing to
    // copy into it.
    if (values_.extraData.empty()) return S_OK;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(*pVal, &data))) return E_UNEXPECTED;
    std::memcpy(data, values_.extraData.data(), values_.extraData.size());
    SafeArrayUnaccessData(*pVal);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT AudioFormat::put_ExtraData(SAFEARRAY** newVal) try {
    if (!newVal || !*newVal) return E_POINTER;
    // The byte view points into the caller's array, so the lock has to last until assign has
    // copied the bytes.
    SafeArrayDataLock lock(*newVal);
    const auto bytes = lock.bytes();
    if (bytes.size() > 0xFFFF) return E_INVALIDARG;
    values_.extraData.assign(bytes.begin(), bytes.end());
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT AudioFormat::SetFromQuickTimeMenu(VARIANT_BOOL* Result) try { return NotOffered(Result); } ZEM_CATCH_RETURN()
HRESULT AudioFormat::SetFromACMMenu(VARIANT_BOOL* Result) try { return NotOffered(Result); } ZEM_CATCH_RETURN()
HRESULT AudioFormat::SetFromFile(BSTR, VARIANT_BOOL* Result) try { return NotOffered(Result); } ZEM_CATCH_RETURN()

}  // namespace zem::hostkit
