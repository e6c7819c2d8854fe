// Choosing the reader's first audio output as the working classes do: discrete multichannel
// output asked for on every output tried, the first audio one taken with the format it offers.
#pragma once

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "atl/comptr.h"
#include "wmf/wmsdk.h"

namespace zem::runtime {

// A media type block as the runtime hands it out: the structure, then the format it points into.
// Kept in 8-byte units so that the structure is aligned.
class MediaTypeBlock {
public:
    bool Allocate(DWORD bytes) {
        try {
            words_.assign((static_cast<size_t>(bytes) + 7) / 8, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        size_ = bytes;
        return true;
    }
    WM_MEDIA_TYPE* get() noexcept { return reinterpret_cast<WM_MEDIA_TYPE*>(words_.data()); }
    DWORD size() const noexcept { return size_; }

private:
    std::vector<uint64_t> words_;
    DWORD size_ = 0;
};

inline void EnableDiscreteOutput(IWMSyncReader* reader, DWORD output) {
    const BOOL enabled = TRUE;
    reader->SetOutputSetting(output, g_wszEnableDiscreteOutput, WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&enabled),
                             sizeof enabled);
}

// The wave format (WAVEFORMATEX and its cbSize extension bytes) of an audio media type: an output's
// or a stream's. Fails when the type is not audio or the runtime's answer does not hold together (a
// format outside its block, a cbSize beyond it).
inline HRESULT AudioWaveFormat(IWMMediaProps* props, std::vector<BYTE>& waveFormat) {
    MediaTypeBlock block;
    DWORD size = 0;
    HRESULT hr = props->GetMediaType(nullptr, &size);
    if (SUCCEEDED(hr) && (size < sizeof(WM_MEDIA_TYPE) || !block.Allocate(size))) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = props->GetMediaType(block.get(), &size);
    if (FAILED(hr)) return E_FAIL;

    const WM_MEDIA_TYPE& mediaType = *block.get();
    if (!IsEqualGUID(mediaType.majortype, WMMEDIATYPE_Audio)) return E_FAIL;
    // The format must lie whole inside the block.
    const BYTE* blockStart = reinterpret_cast<const BYTE*>(block.get());
    const BYTE* format = mediaType.pbFormat;
    if (!format || mediaType.cbFormat < sizeof(WAVEFORMATEX) || format < blockStart ||
        static_cast<size_t>(format - blockStart) > block.size() ||
        block.size() - static_cast<size_t>(format - blockStart) < mediaType.cbFormat)
        return E_FAIL;
    WAVEFORMATEX header{};
    std::memcpy(&header, format, sizeof header);
    const size_t formatBytes = sizeof(WAVEFORMATEX) + header.cbSize;
    if (formatBytes > mediaType.cbFormat) return E_FAIL;
    waveFormat.assign(format, format + formatBytes);
    return S_OK;
}

// Selects the first audio output with the format it offers and hands back that wave format. Fails
// when there is no audio output or its format does not hold together.
inline HRESULT ChooseFirstAudioOutput(IWMSyncReader* reader, std::vector<BYTE>& waveFormat) {
    DWORD outputs = 0;
    if (FAILED(reader->GetOutputCount(&outputs))) return E_FAIL;
    // Held by an owner: copying the format can throw, and the props go with it.
    zem::atl::ComPtr<IWMOutputMediaProps> chosen;
    DWORD output = 0;
    for (; output < outputs && !chosen; ++output) {
        EnableDiscreteOutput(reader, output);
        zem::atl::ComPtr<IWMOutputMediaProps> props;
        if (FAILED(reader->GetOutputFormat(output, 0, props.put())) || !props) return E_FAIL;
        GUID type{};
        if (SUCCEEDED(props->GetType(&type)) && IsEqualGUID(type, WMMEDIATYPE_Audio)) chosen = std::move(props);
    }
    if (!chosen) return E_FAIL;
    --output;

    HRESULT hr = AudioWaveFormat(chosen.get(), waveFormat);
    if (SUCCEEDED(hr)) hr = reader->SetOutputProps(output, chosen.get());
    if (FAILED(hr)) {
        waveFormat.clear();
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace zem::runtime
