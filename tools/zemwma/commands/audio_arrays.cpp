/*
 * Builds byte arrays that hold a rendered PCM wave format followed by the frames, and passes them
 * to the component's WriteFile. One overload copies frames that already exist; the other lets a
 * callback write into the array itself, which avoids a second buffer, and then trims the unused
 * end. Failed allocations are thrown as HostError.
 */
#include "commands/audio_arrays.h"

#include <algorithm>
#include <cstring>

#include "host/host_error.h"
#include "zem/base/speaker_mask.h"
#include "zem/base/wave_format.h"

namespace zemwma {

uint32_t DefaultSpeakerMask(uint16_t channels) { return zem::base::runtimeChannelMask(channels); }

zem::atl::SafeArrayPtr MakeAudioArray(const PcmShape& shape, std::span<const uint8_t> frames) {
    // A mask of 0 counts as not given and is replaced by the default for the channel count.
    const uint32_t mask = shape.channelMask ? shape.channelMask : DefaultSpeakerMask(shape.channels);
    const auto header = zem::base::WaveFormat::pcm(shape.rate, shape.channels, shape.bitsPerSample, mask).render();
    zem::atl::SafeArrayPtr array(
        SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(header.size() + frames.size())));
    if (!array) throw HostError("out of memory for an audio array");
    zem::atl::SafeArrayDataLock lock(array.get());
    uint8_t* p = lock.bytes().data();
    std::memcpy(p, header.data(), header.size());
    if (!frames.empty()) std::memcpy(p + header.size(), frames.data(), frames.size());
    return array;
}

zem::atl::SafeArrayPtr MakeAudioArray(const PcmShape& shape, size_t frames,
                                      const std::function<size_t(std::span<uint8_t> room)>& fill) {
    const uint32_t mask = shape.channelMask ? shape.channelMask : DefaultSpeakerMask(shape.channels);
    const auto header = zem::base::WaveFormat::pcm(shape.rate, shape.channels, shape.bitsPerSample, mask).render();
    const size_t room = frames * shape.FrameBytes();
    zem::atl::SafeArrayPtr array(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(header.size() + room)));
    if (!array) throw HostError("out of memory for an audio array");
    size_t written = 0;
    {
        // The lock ends with this block because SafeArrayRedim refuses an array that is still
        // locked.
        zem::atl::SafeArrayDataLock lock(array.get());
        uint8_t* p = lock.bytes().data();
        std::memcpy(p, header.data(), header.size());
        // The answer counts frames, not bytes, and is capped so that the size computed below
        // cannot exceed the room allocated.
        written = std::min(fill(std::span<uint8_t>(p + header.size(), room)), frames);
    }
    if (written == 0) return {};
    if (written < frames) {
        // The bound counts bytes: for 16-bit stereo with room for 1000 frames, 250 written frames
        // cut the array to the header plus 1000 bytes.
        SAFEARRAYBOUND bound{static_cast<ULONG>(header.size() + written * shape.FrameBytes()), 0};
        if (FAILED(SafeArrayRedim(array.get(), &bound))) throw HostError("out of memory for an audio array");
    }
    return array;
}

void WriteArray(IAudioFileWMA3* file, const zem::atl::SafeArrayPtr& array, const std::function<std::string()>& why) {
    SAFEARRAY* passed = array.get();
    ThrowIfFailed(file->WriteFile(&passed), "WriteFile", why);
}

}  // namespace zemwma
