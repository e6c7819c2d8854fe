// The wave format a file's audio was written in: that of the stream behind the reader's first
// audio output, as the file's own profile describes it (the codec's tag and its data, not the PCM
// the reader hands out). For a host that names the codec of a file.
#pragma once

#include <vector>

#include "atl/comptr.h"
#include "runtime/reader_output.h"
#include "wmf/wmsdk.h"

namespace zem::runtime {

// Fails when the reader has no audio output, or the stream's format does not hold together.
inline HRESULT FirstAudioStreamFormat(IWMSyncReader* reader, std::vector<BYTE>& waveFormat) {
    atl::ComPtr<IWMProfile> profile;
    DWORD outputs = 0;
    if (FAILED(reader->QueryInterface(IID_IWMProfile, profile.put_void())) || !profile ||
        FAILED(reader->GetOutputCount(&outputs)))
        return E_FAIL;
    for (DWORD output = 0; output < outputs; ++output) {
        WORD number = 0;
        atl::ComPtr<IWMStreamConfig> stream;
        GUID type{};
        if (FAILED(reader->GetStreamNumberForOutput(output, &number)) ||
            FAILED(profile->GetStreamByNumber(number, stream.put())) || !stream || FAILED(stream->GetStreamType(&type)))
            return E_FAIL;
        if (!IsEqualGUID(type, WMMEDIATYPE_Audio)) continue;
        atl::ComPtr<IWMMediaProps> props;
        if (FAILED(stream->QueryInterface(IID_IWMMediaProps, props.put_void())) || !props) return E_FAIL;
        return AudioWaveFormat(props.get(), waveFormat);
    }
    return E_FAIL;
}

}  // namespace zem::runtime
