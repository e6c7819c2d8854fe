/*
 * Create ties one AudioInfo object to the embedded record and mode, and PutVariantTypeRangeMode
 * passes later mode changes on to it. GetAudioInfo succeeds only between Create and Release. The
 * destructor frees the stream name separately, because Release leaves it in the record.
 */
#include "common/audio_info_owner.h"

namespace zem {

AudioInfoOwner::~AudioInfoOwner() {
    Release();
    SetStreamName(nullptr);
}

HRESULT AudioInfoOwner::Create() noexcept {
    if (audioInfo_) return S_OK;
    AudioInfoObject* made = nullptr;
    RETURN_IF_FAILED(atl::CreateDirect(&made));
    audioInfo_ = made;  // the owner's one reference
    audioInfo_->AttachRecord(&record_, mode_);
    return S_OK;
}

void AudioInfoOwner::Release() noexcept {
    if (!audioInfo_) return;
    // Hosts may hold the object longer than we live: it must never read the record after this.
    audioInfo_->DetachRecord();
    audioInfo_.Reset();
}

void AudioInfoOwner::SetStreamName(BSTR name) noexcept {
    // The string is taken over, not copied, so the caller must not free it afterwards. Passing the
    // pointer already held has to return here, or the string would be freed and then kept.
    if (record_.StreamName == name) return;
    if (record_.StreamName) SysFreeString(record_.StreamName);
    record_.StreamName = name;
}

HRESULT AudioInfoOwner::GetAudioInfo(IAudioInfo** pVal) const noexcept {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (!audioInfo_) return E_UNEXPECTED;
    return audioInfo_->QueryInterface(IID_IAudioInfo, reinterpret_cast<void**>(pVal));
}

HRESULT AudioInfoOwner::GetVariantTypeRangeMode(LONG* pVal) const noexcept {
    if (!pVal) return E_POINTER;
    *pVal = mode_;
    return S_OK;
}

HRESULT AudioInfoOwner::PutVariantTypeRangeMode(LONG newVal) noexcept {
    mode_ = ClampVariantTypeRangeMode(newVal);
    if (audioInfo_) audioInfo_->SetVariantTypeRangeMode(mode_);
    return S_OK;
}

}  // namespace zem
