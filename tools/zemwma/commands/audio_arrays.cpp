#include "commands/audio_arrays.h"

#include <array>
#include <cstring>

#include "host/host_error.h"

namespace zemwma {

namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The tail of the PCM sub-format GUID {00000001-0000-0010-8000-00AA00389B71}.
constexpr std::array<uint8_t, 14> kPcmSubFormatTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

uint32_t DefaultSpeakerMask(uint16_t channels) {
    static constexpr std::array<uint32_t, 9> kMasks{0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
    return channels < kMasks.size() ? kMasks[channels] : 0;
}

zem::atl::SafeArrayPtr MakeAudioArray(const PcmShape& shape, std::span<const uint8_t> frames) {
    const bool extensible = shape.channels > 2;
    const size_t header = extensible ? 40 : 18;
    zem::atl::SafeArrayPtr array(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(header + frames.size())));
    if (!array) throw HostError("out of memory for an audio array");
    zem::atl::SafeArrayDataLock lock(array.get());
    uint8_t* p = lock.bytes().data();
    const auto blockAlign = static_cast<uint16_t>(shape.FrameBytes());
    Put16(p, extensible ? 0xFFFE : 0x0001);
    Put16(p + 2, shape.channels);
    Put32(p + 4, shape.rate);
    Put32(p + 8, shape.rate * blockAlign);
    Put16(p + 12, blockAlign);
    Put16(p + 14, shape.bitsPerSample);
    Put16(p + 16, extensible ? 22 : 0);
    if (extensible) {
        Put16(p + 18, shape.bitsPerSample);
        Put32(p + 20, shape.channelMask ? shape.channelMask : DefaultSpeakerMask(shape.channels));
        Put16(p + 24, 0x0001);
        std::memcpy(p + 26, kPcmSubFormatTail.data(), kPcmSubFormatTail.size());
    }
    if (!frames.empty()) std::memcpy(p + header, frames.data(), frames.size());
    return array;
}

void WriteArray(IAudioFileWMA3* file, const zem::atl::SafeArrayPtr& array, const std::function<std::string()>& why) {
    SAFEARRAY* passed = array.get();
    ThrowIfFailed(file->WriteFile(&passed), "WriteFile", why);
}

}  // namespace zemwma
