// The wave format of a stream as an ASF stream properties object carries it:
// the 18-byte little-endian WAVEFORMATEX and the cbSize bytes that follow it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zem/codec/result.h"

namespace zem::codec {

inline constexpr uint16_t kTagPcm = 0x0001;
inline constexpr uint16_t kTagIeeeFloat = 0x0003;
inline constexpr uint16_t kTagWmaVoice = 0x000A;
inline constexpr uint16_t kTagWma1 = 0x0160;
inline constexpr uint16_t kTagWma2 = 0x0161;
inline constexpr uint16_t kTagWmaPro = 0x0162;
inline constexpr uint16_t kTagWmaLossless = 0x0163;
inline constexpr uint16_t kTagExtensible = 0xFFFE;

inline constexpr size_t kWaveFormatExSize = 18;
inline constexpr size_t kExtensibleExtensionSize = 22;

struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    // Speaker positions. Read from and written to the extension only for
    // kTagExtensible; for other tags it still describes the channels.
    uint32_t channelMask = 0;
    // The cbSize bytes after the header: codec extra data, or for
    // kTagExtensible the 22-byte extension (valid bits, mask, sub-format).
    std::vector<uint8_t> extraData;

    // Parses a WAVEFORMATEX with its extension; a short buffer or a cbSize
    // running past the end is an error.
    static Result<WaveFormat> parse(std::span<const uint8_t> bytes);
    // Header followed by extraData; for kTagExtensible the mask in the
    // extension is taken from channelMask.
    std::vector<uint8_t> render() const;

    // Integer PCM of the given shape: WAVE_FORMAT_EXTENSIBLE (with the mask) above
    // two channels, plain WAVE_FORMAT_PCM otherwise.
    static WaveFormat pcm(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample,
                          uint32_t channelMask);

    // For kTagExtensible: the wave format tag that the sub-format GUID stands
    // for (PCM 0x0001, float 0x0003, ...), when it is one of the KSDATAFORMAT
    // family; otherwise empty.
    std::optional<uint16_t> extensibleSubFormatTag() const;
    // The tag that says which codec reads the stream: formatTag, or the
    // sub-format's tag for kTagExtensible.
    std::optional<uint16_t> effectiveTag() const;

    bool operator==(const WaveFormat&) const = default;
};

}  // namespace zem::codec
