// IAudioFormat: a wave format as plain properties, handed out by the format
// object for the profile it has chosen.
#pragma once

#include <cstdint>
#include <vector>

#include "ZemAudioFileWMA3.h"
#include "atl/atl.h"

namespace zem::hostkit {

// GetAudioFormat fills this by position, so changing the order of the members would put values in
// the wrong properties without a compile error.
struct WaveFormatValues {
    LONG formatTag = 0, channels = 0, sampleRate = 0, blockAlign = 0, avgBytesPerSec = 0, sampleSize = 0;
    // Its length is the ExtraDataSize property; no separate count is kept that could disagree.
    std::vector<uint8_t> extraData;
};

// Holds its own copy of the values, so setting a property changes neither the profile it was made
// from nor other format objects.
class AudioFormat : public zem::atl::ObjectRoot,
                    public zem::atl::IDispatchImpl<IAudioFormat, &IID_IAudioFormat, &LIBID_ZemAudioFileWMA3Lib> {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();
    // On success *out holds a reference that the caller releases; if the object can't be created
    // it is null.
    static HRESULT Create(WaveFormatValues values, IAudioFormat** out);

    HRESULT STDMETHODCALLTYPE get_FormatTag(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_FormatTag(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_Channels(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Channels(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_SampleRate(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_SampleRate(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_BlockAlign(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_BlockAlign(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_AvgBytesPerSec(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_AvgBytesPerSec(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_SampleSize(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_SampleSize(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_ExtraDataSize(LONG* pVal) override;
    // Resizes the extra data itself, so setting a smaller size discards bytes.
    HRESULT STDMETHODCALLTYPE put_ExtraDataSize(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_ExtraData(SAFEARRAY** pVal) override;
    HRESULT STDMETHODCALLTYPE put_ExtraData(SAFEARRAY** newVal) override;
    // Choosing a format from a dialog or another file is for interactive hosts; this one has none.
    HRESULT STDMETHODCALLTYPE SetFromQuickTimeMenu(VARIANT_BOOL* Result) override;
    HRESULT STDMETHODCALLTYPE SetFromACMMenu(VARIANT_BOOL* Result) override;
    // FileName is not looked at.
    HRESULT STDMETHODCALLTYPE SetFromFile(BSTR FileName, VARIANT_BOOL* Result) override;

private:
    WaveFormatValues values_;
};

}  // namespace zem::hostkit
