// A media type as the runtime keeps it: the WM_MEDIA_TYPE fields with the format
// block owned alongside, and the conversions to and from the caller's block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wmf/wmsdk.h"

namespace zem::wmf {

struct MediaType {
    GUID majortype = GUID_NULL;
    GUID subtype = GUID_NULL;
    bool fixedSizeSamples = false;
    bool temporalCompression = false;
    uint32_t sampleSize = 0;
    GUID formattype = GUID_NULL;
    std::vector<uint8_t> format;

    // An audio type around a WAVEFORMATEX (with its extension), subtype from its
    // format tag, or from the sub-format of an extensible one.
    static MediaType audio(std::vector<uint8_t> waveFormat);
    // Copies a caller's block; nothing when its format block is inconsistent.
    static std::optional<MediaType> fromBlock(const WM_MEDIA_TYPE& type);

    bool isAudio() const { return majortype == WMMEDIATYPE_Audio; }
    // The format block as a wave format, when it is one of at least 18 bytes.
    std::optional<WAVEFORMATEX> waveFormat() const;

    // Size query with `type` null; the block is the structure followed by the
    // format bytes, which pbFormat points to.
    HRESULT copyOut(WM_MEDIA_TYPE* type, DWORD* size) const;

    bool operator==(const MediaType& other) const;
};

}  // namespace zem::wmf
