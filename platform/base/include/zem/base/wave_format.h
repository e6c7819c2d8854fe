// The wave format of an audio stream: the 18-byte little-endian WAVEFORMATEX and
// the cbSize bytes that follow it, which for WAVE_FORMAT_EXTENSIBLE are the 22-byte
// extension (valid bits, channel mask, sub-format).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zem/base/basic_result.h"

namespace zem::base {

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
// Where the channel mask lies in the whole header of an extensible format.
inline constexpr size_t kChannelMaskOffset = kWaveFormatExSize + 2;

// Why bytes are not a wave format.
enum class WaveFormatError {
    TooShort,            // fewer than the 18 header bytes
    ExtensionPastEnd,    // cbSize runs past the end of the bytes
    ExtensibleTooShort,  // WAVE_FORMAT_EXTENSIBLE with fewer than 22 extension bytes
};
const char* describe(WaveFormatError error);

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

    // Reads a WAVEFORMATEX with its extension from the front of `bytes`; what
    // follows the extension is not part of it.
    static BasicResult<WaveFormat, WaveFormatError> parse(std::span<const uint8_t> bytes);
    // Header followed by extraData; for kTagExtensible the mask in the
    // extension is taken from channelMask.
    std::vector<uint8_t> render() const;
    // 18 + cbSize.
    size_t size() const { return kWaveFormatExSize + extraData.size(); }

    // Integer PCM of the given shape: WAVE_FORMAT_EXTENSIBLE (with the mask) above
    // two channels, plain WAVE_FORMAT_PCM otherwise.
    static WaveFormat pcm(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample,
                          uint32_t channelMask);
    // WAVE_FORMAT_EXTENSIBLE of the KSDATAFORMAT sub-format for `subFormatTag`.
    static WaveFormat extensible(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample,
                                 uint16_t validBitsPerSample, uint32_t channelMask, uint16_t subFormatTag = kTagPcm);

    // For kTagExtensible: the wave format tag that the sub-format GUID stands
    // for (PCM 0x0001, float 0x0003, ...), when it is one of the KSDATAFORMAT
    // family; otherwise empty.
    std::optional<uint16_t> extensibleSubFormatTag() const;
    // For kTagExtensible: wValidBitsPerSample.
    std::optional<uint16_t> extensibleValidBits() const;
    // The tag that says which codec reads the stream: formatTag, or the
    // sub-format's tag for kTagExtensible.
    std::optional<uint16_t> effectiveTag() const;

    bool operator==(const WaveFormat&) const = default;
};

}  // namespace zem::base
