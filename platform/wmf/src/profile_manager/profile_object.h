// IWMProfile and IWMStreamConfig over the profile model. A profile comes from
// profile text (the profile manager) or from an opened file's header (the
// reader); the writer reads the model back through IWmfProfileModel.
#pragma once

#include <string>

#include "atl/atl.h"
#include "wmf/wmsdk.h"
#include "zem/profile/profile.h"

namespace zem::wmf {

// Private to the runtime module: the model behind a profile made here, so that
// the writer takes a profile without going through its text.
ZEM_DEFINE_IID(IID_IWmfProfileModel, 0x5E1B6C2A, 0x9D4F, 0x4C38, 0xA7, 0x21, 0x3B, 0x60, 0xE8, 0x4D, 0x95, 0x17);
struct IWmfProfileModel : IUnknown {
    static constexpr const IID& iid = IID_IWmfProfileModel;
    virtual const zem::profile::Profile& STDMETHODCALLTYPE Model() = 0;
};

// A copy of one of a profile's mutual exclusions: changing it does not change the profile.
class MutualExclusionObject : public zem::atl::ObjectRoot, public IWMMutualExclusion {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();
    static HRESULT Create(zem::profile::MutualExclusion exclusion, IWMMutualExclusion** out);

    HRESULT STDMETHODCALLTYPE GetStreams(WORD* streamNumbers, WORD* count) override;
    HRESULT STDMETHODCALLTYPE AddStream(WORD streamNumber) override;
    HRESULT STDMETHODCALLTYPE RemoveStream(WORD streamNumber) override;
    HRESULT STDMETHODCALLTYPE GetType(GUID* type) override;
    HRESULT STDMETHODCALLTYPE SetType(REFGUID type) override;

private:
    zem::profile::MutualExclusion exclusion_;
};

class StreamConfigObject : public zem::atl::ObjectRoot, public IWMStreamConfig, public IWMMediaProps {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();
    static HRESULT Create(zem::profile::StreamConfig config, IWMStreamConfig** out);

    const zem::profile::StreamConfig& config() const { return config_; }

    // IWMStreamConfig
    HRESULT STDMETHODCALLTYPE GetStreamType(GUID* type) override;
    HRESULT STDMETHODCALLTYPE GetStreamNumber(WORD* number) override;
    HRESULT STDMETHODCALLTYPE SetStreamNumber(WORD number) override;
    HRESULT STDMETHODCALLTYPE GetStreamName(WCHAR* name, WORD* length) override;
    HRESULT STDMETHODCALLTYPE SetStreamName(const WCHAR* name) override;
    HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR* name, WORD* length) override;
    HRESULT STDMETHODCALLTYPE SetConnectionName(const WCHAR* name) override;
    HRESULT STDMETHODCALLTYPE GetBitrate(DWORD* bitsPerSecond) override;
    HRESULT STDMETHODCALLTYPE SetBitrate(DWORD bitsPerSecond) override;
    HRESULT STDMETHODCALLTYPE GetBufferWindow(DWORD* milliseconds) override;
    HRESULT STDMETHODCALLTYPE SetBufferWindow(DWORD milliseconds) override;
    // IWMMediaProps
    HRESULT STDMETHODCALLTYPE GetType(GUID* type) override;
    HRESULT STDMETHODCALLTYPE GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override;
    HRESULT STDMETHODCALLTYPE SetMediaType(WM_MEDIA_TYPE* type) override;

private:
    zem::profile::StreamConfig config_;
};

// IWMProfile over a profile model: the one implementation for the profiles this module hands out
// and for the reader, which offers the opened file's profile through it read-only. Without a model
// (a reader with no file open) every method answers NS_E_INVALID_REQUEST; a read-only profile
// answers it to every change.
class ProfileMethods : public IWMProfile {
public:
    HRESULT STDMETHODCALLTYPE GetVersion(WMT_VERSION* version) override;
    HRESULT STDMETHODCALLTYPE GetName(WCHAR* name, DWORD* length) override;
    HRESULT STDMETHODCALLTYPE SetName(const WCHAR* name) override;
    HRESULT STDMETHODCALLTYPE GetDescription(WCHAR* description, DWORD* length) override;
    HRESULT STDMETHODCALLTYPE SetDescription(const WCHAR* description) override;
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* count) override;
    // A copy of the stream's configuration: changing it does not change the profile.
    HRESULT STDMETHODCALLTYPE GetStream(DWORD index, IWMStreamConfig** config) override;
    HRESULT STDMETHODCALLTYPE GetStreamByNumber(WORD number, IWMStreamConfig** config) override;
    HRESULT STDMETHODCALLTYPE RemoveStream(IWMStreamConfig* config) override;
    HRESULT STDMETHODCALLTYPE RemoveStreamByNumber(WORD number) override;
    // Streams are made from profile text; adding, changing and creating them here is not supported.
    HRESULT STDMETHODCALLTYPE AddStream(IWMStreamConfig* config) override;
    HRESULT STDMETHODCALLTYPE ReconfigStream(IWMStreamConfig* config) override;
    HRESULT STDMETHODCALLTYPE CreateNewStream(REFGUID streamType, IWMStreamConfig** config) override;
    // The model's mutual exclusions (a file's; none from profile text). Copies are
    // handed out; adding, removing and creating them here is not supported.
    HRESULT STDMETHODCALLTYPE GetMutualExclusionCount(DWORD* count) override;
    HRESULT STDMETHODCALLTYPE GetMutualExclusion(DWORD index, IWMMutualExclusion** exclusion) override;
    HRESULT STDMETHODCALLTYPE RemoveMutualExclusion(IWMMutualExclusion* exclusion) override;
    HRESULT STDMETHODCALLTYPE AddMutualExclusion(IWMMutualExclusion* exclusion) override;
    HRESULT STDMETHODCALLTYPE CreateNewMutualExclusion(IWMMutualExclusion** exclusion) override;

protected:
    // The model the methods read (and, unless read-only, change); null for none.
    void ServeProfile(zem::profile::Profile* model, bool readOnly) noexcept {
        model_ = model;
        readOnly_ = readOnly;
    }

private:
    zem::profile::Profile* model_ = nullptr;
    bool readOnly_ = false;
};

class ProfileObject : public zem::atl::ObjectRoot, public ProfileMethods, public IWmfProfileModel {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();
    static HRESULT Create(zem::profile::Profile profile, IWMProfile** out);

    ProfileObject() { ServeProfile(&profile_, false); }
    ProfileObject(const ProfileObject&) = delete;
    ProfileObject& operator=(const ProfileObject&) = delete;

    const zem::profile::Profile& STDMETHODCALLTYPE Model() noexcept override { return profile_; }

private:
    zem::profile::Profile profile_;
};

// The model behind any IWMProfile made by this module; null for a foreign one.
const zem::profile::Profile* ProfileModelOf(IWMProfile* profile);

}  // namespace zem::wmf
