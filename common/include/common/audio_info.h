// CAudioInfo: the read-only automation view of one stream's format, length and
// position. It owns no data: every get reads its owner's AudioInfoRecord in
// place, so a host that keeps a reference sees each change the owner makes.
#pragma once

#include <span>

#include "ZemAudioFileWMA3.h"
#include "atl/atl.h"
#include "common/audio_info_record.h"

namespace zem {

class CAudioInfo : public atl::ObjectRoot,
                   public atl::IDispatchImpl<IAudioInfo, &IID_IAudioInfo, &LIBID_ZemAudioFileWMA3Lib>,
                   public atl::IObjectWithSiteImpl<CAudioInfo> {
public:
    static std::span<const atl::InterfaceEntry> InterfaceTable() {
        static constexpr atl::InterfaceEntry table[] = {
            atl::InterfaceOf<CAudioInfo, IAudioInfo>(),
            atl::InterfaceOf<CAudioInfo, IDispatch, IAudioInfo>(),
            atl::InterfaceOf<CAudioInfo, IObjectWithSite>(),
        };
        return table;
    }

    // Owner side. The record stays the owner's; it must call DetachRecord
    // before the record goes away, because hosts may keep this object longer.
    void AttachRecord(const AudioInfoRecord* record, LONG mode) noexcept {
        record_ = record;
        mode_ = mode;
    }
    void SetVariantTypeRangeMode(LONG mode) noexcept { mode_ = mode; }
    void DetachRecord() noexcept { record_ = nullptr; }

    bool IsAttached() const noexcept { return record_ != nullptr; }
    LONG VariantTypeRangeMode() const noexcept { return mode_; }

    // IAudioInfo
    HRESULT STDMETHODCALLTYPE get_SampleRate(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE get_Bitrate(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE get_Duration(VARIANT* pVal) override;
    HRESULT STDMETHODCALLTYPE get_Samples(VARIANT* pVal) override;
    HRESULT STDMETHODCALLTYPE get_Channels(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE get_SampleSize(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE get_FormatTag(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE get_FormatString(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE get_BlockAlign(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE get_CompressRate(DOUBLE* pVal) override;
    HRESULT STDMETHODCALLTYPE get_Size(VARIANT* pVal) override;
    HRESULT STDMETHODCALLTYPE get_Position(VARIANT* pVal) override;
    HRESULT STDMETHODCALLTYPE get_ChannelsMask(LONG* pVal) override;

private:
    // What the getters read: the owner's record, or an all-zero one when there
    // is no owner (made through the class object) or the owner is gone.
    const AudioInfoRecord& Record() const noexcept;
    HRESULT WritePosition(LONGLONG value, VARIANT* result) const noexcept;

    const AudioInfoRecord* record_ = nullptr;  // not owned
    LONG mode_ = 0;
};

using AudioInfoObject = atl::ComObject<CAudioInfo>;

}  // namespace zem
