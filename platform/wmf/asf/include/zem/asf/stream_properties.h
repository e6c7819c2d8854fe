// Stream Properties object, with views of the audio type-specific data (a wave
// format) and of the audio-spread error-correction data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/guid.h"
#include "zem/asf/asf_result.h"
#include "zem/base/wave_format.h"

namespace zem::asf {

// The 18-byte wave format header followed by its cbSize extra bytes.
using WaveFormat = base::WaveFormat;

// Audio-spread error correction: objects are interleaved over `span` packets in
// chunks, so that a lost packet costs short gaps instead of a whole object.
struct AudioSpread {
    uint8_t span = 1;
    uint16_t virtualPacketLength = 0;
    uint16_t virtualChunkLength = 0;
    std::vector<uint8_t> silenceData;

    static Result<AudioSpread> parse(std::span<const uint8_t> bytes);
    std::vector<uint8_t> render() const;
};

class StreamProperties {
public:
    static constexpr uint16_t kStreamNumberMask = 0x7F;
    static constexpr uint16_t kEncryptedFlag = 0x8000;

    static Result<StreamProperties> parse(ByteReader body);
    void render(ByteWriter& out) const;

    uint8_t streamNumber() const { return static_cast<uint8_t>(flags & kStreamNumberMask); }
    void setStreamNumber(uint8_t number) { flags = static_cast<uint16_t>((flags & ~kStreamNumberMask) | (number & kStreamNumberMask)); }
    bool isEncrypted() const { return flags & kEncryptedFlag; }
    bool isAudio() const;

    // The audio format, for audio streams whose type-specific data holds one.
    std::optional<WaveFormat> waveFormat() const;
    void setWaveFormat(const WaveFormat& format) { typeSpecificData = format.render(); }
    std::optional<AudioSpread> audioSpread() const;
    void setAudioSpread(const AudioSpread& spread);

    Guid streamType;
    Guid errorCorrectionType;
    uint64_t timeOffset = 0;  // 100-ns units
    uint16_t flags = 0;
    uint32_t reserved = 0;
    std::vector<uint8_t> typeSpecificData;
    std::vector<uint8_t> errorCorrectionData;
};

}  // namespace zem::asf
