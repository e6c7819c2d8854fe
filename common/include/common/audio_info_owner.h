// What every working class keeps for its AudioInfo object: the record the
// object reads, the class's VariantTypeRangeMode, and the one AudioInfo object
// it hands out. A class embeds one of these, calls Create() in its set-up and
// forwards its AudioInfo and VariantTypeRangeMode properties here.
#pragma once

#include "common/audio_info.h"
#include "common/position.h"

namespace zem {

class AudioInfoOwner {
public:
    AudioInfoOwner() = default;
    AudioInfoOwner(const AudioInfoOwner&) = delete;
    AudioInfoOwner& operator=(const AudioInfoOwner&) = delete;
    ~AudioInfoOwner();

    // Makes the AudioInfo object directly (not through its class object),
    // keeps one reference for the owner's whole life and points the object at
    // this record and mode. Fails with E_OUTOFMEMORY when it cannot be made.
    HRESULT Create() noexcept;

    // Detaches the AudioInfo object and drops the owner's reference; a host
    // that still holds the object from now on reads zeros. Runs again harmlessly.
    void Release() noexcept;

    AudioInfoRecord& Record() noexcept { return record_; }
    const AudioInfoRecord& Record() const noexcept { return record_; }

    // Replaces the stream name the record owns.
    void SetStreamName(BSTR name) noexcept;

    // The class's AudioInfo property get: the same object every time, with one more reference.
    HRESULT GetAudioInfo(IAudioInfo** pVal) const noexcept;

    // The class's VariantTypeRangeMode property: the put stores 1..2 and the
    // AudioInfo object follows at once.
    HRESULT GetVariantTypeRangeMode(LONG* pVal) const noexcept;
    HRESULT PutVariantTypeRangeMode(LONG newVal) noexcept;
    LONG VariantTypeRangeMode() const noexcept { return mode_; }

    // A 64-bit result of the class itself, typed by the class's mode.
    void WritePosition(LONGLONG value, VARIANT* result) const noexcept { WritePositionResult(mode_, value, result); }

private:
    AudioInfoRecord record_{};
    LONG mode_ = kDefaultVariantTypeRangeMode;
    atl::ComPtr<AudioInfoObject> audioInfo_;
};

}  // namespace zem
