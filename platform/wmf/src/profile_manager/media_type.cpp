/*
 * Builds media types from wave-format bytes or from a caller's WM_MEDIA_TYPE block, and writes
 * them back out as one contiguous block. The format bytes are owned in a vector, so a type
 * outlives the block it was copied from. Wave-format headers are read by memcpy after a size
 * check, since a byte vector promises neither their length nor their alignment.
 */
#include "profile_manager/media_type.h"

#include <cstring>
#include <limits>

#include "module/runtime_support.h"

namespace zem::wmf {

namespace {

// The tag replaces the first field of the PCM subtype GUID and the rest stays, so tag 0x0161 gives
// 00000161-0000-0010-8000-00AA00389B71.
GUID subtypeForTag(uint16_t tag) {
    GUID subtype = WMMEDIASUBTYPE_PCM;
    subtype.Data1 = tag;
    return subtype;
}

}  // namespace

MediaType MediaType::audio(std::vector<uint8_t> waveFormat) {
    MediaType type;
    type.majortype = WMMEDIATYPE_Audio;
    type.formattype = WMFORMAT_WaveFormatEx;
    WAVEFORMATEX header{};
    // A block shorter than the header leaves it zeroed, which gives tag 0 and a sample size of 0
    // instead of a failure.
    if (waveFormat.size() >= sizeof header) std::memcpy(&header, waveFormat.data(), sizeof header);
    type.subtype = subtypeForTag(header.wFormatTag);
    if (header.wFormatTag == WAVE_FORMAT_EXTENSIBLE && waveFormat.size() >= sizeof(WAVEFORMATEXTENSIBLE)) {
        WAVEFORMATEXTENSIBLE extensible;
        std::memcpy(&extensible, waveFormat.data(), sizeof extensible);
        type.subtype = extensible.SubFormat;
    }

    type.fixedSizeSamples = true;
    type.temporalCompression = false;
    type.sampleSize = header.nBlockAlign;
    type.format = std::move(waveFormat);
    return type;
}

std::optional<MediaType> MediaType::fromBlock(const WM_MEDIA_TYPE& block) {
    // A real format block is a few dozen bytes; anything huge is a caller's mistake.
    constexpr ULONG kMaxFormatBytes = 1u << 16;
    if (block.cbFormat > kMaxFormatBytes) return std::nullopt;
    if (block.cbFormat > 0 && !block.pbFormat) return std::nullopt;
    MediaType type;
    type.majortype = block.majortype;
    type.subtype = block.subtype;
    type.fixedSizeSamples = block.bFixedSizeSamples != 0;
    type.temporalCompression = block.bTemporalCompression != 0;
    type.sampleSize = block.lSampleSize;
    type.formattype = block.formattype;
    type.format.assign(block.pbFormat, block.pbFormat + block.cbFormat);
    return type;
}

std::optional<WAVEFORMATEX> MediaType::waveFormat() const {
    if (formattype != WMFORMAT_WaveFormatEx || format.size() < sizeof(WAVEFORMATEX)) return std::nullopt;
    WAVEFORMATEX header;
    std::memcpy(&header, format.data(), sizeof header);
    // cbSize counts the bytes after the header, so with cbSize 10 the block must hold at least 28.
    // Callers can then read the extension without a check of their own.
    if (sizeof header + header.cbSize > format.size()) return std::nullopt;
    return header;
}

HRESULT MediaType::copyOut(WM_MEDIA_TYPE* type, DWORD* size) const {
    if (!size) return E_POINTER;
    const size_t needed = sizeof(WM_MEDIA_TYPE) + format.size();
    if (needed > std::numeric_limits<DWORD>::max()) return kValueTooLong;
    if (!type) {
        *size = static_cast<DWORD>(needed);
        return S_OK;
    }
    // The size goes in as the capacity and comes out as the size needed, on this failure too, so
    // the caller can allocate and retry.
    if (*size < needed) {
        *size = static_cast<DWORD>(needed);
        return ASF_E_BUFFERTOOSMALL;
    }
    WM_MEDIA_TYPE out{};
    out.majortype = majortype;
    out.subtype = subtype;
    out.bFixedSizeSamples = fixedSizeSamples;
    out.bTemporalCompression = temporalCompression;
    out.lSampleSize = sampleSize;
    out.formattype = formattype;
    out.pUnk = nullptr;
    out.cbFormat = static_cast<ULONG>(format.size());
    BYTE* formatBytes = reinterpret_cast<BYTE*>(type) + sizeof(WM_MEDIA_TYPE);
    // The pointer leads into the caller's own block, so a block later moved byte by byte needs it
    // set again.
    out.pbFormat = format.empty() ? nullptr : formatBytes;
    std::memcpy(type, &out, sizeof out);
    if (!format.empty()) std::memcpy(formatBytes, format.data(), format.size());
    *size = static_cast<DWORD>(needed);
    return S_OK;
}

// The two sample flags and the sample size take no part, so types that differ just there are
// equal.
bool MediaType::operator==(const MediaType& other) const {
    return majortype == other.majortype && subtype == other.subtype && formattype == other.formattype &&
           format == other.format;
}

}  // namespace zem::wmf
