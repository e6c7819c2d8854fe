// IWMProfileManager: profiles from their text, empty profiles, and the text of a profile.
#pragma once

#include "atl/atl.h"
#include "wmf/wmsdk.h"

namespace zem::wmf {

class ProfileManager : public zem::atl::ObjectRoot, public IWMProfileManager {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();
    static HRESULT Create(IWMProfileManager** out);

    // An empty profile of a known version (4.0, 7.0, 8.0 or 9.0).
    HRESULT STDMETHODCALLTYPE CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) override;
    // This runtime has no stock profiles: none by identifier, a count of 0, none by index.
    HRESULT STDMETHODCALLTYPE LoadProfileByID(REFGUID profileId, IWMProfile** profile) override;
    HRESULT STDMETHODCALLTYPE GetSystemProfileCount(DWORD* count) override;
    HRESULT STDMETHODCALLTYPE LoadSystemProfile(DWORD index, IWMProfile** profile) override;
    // Refuses text that is not a profile, and profiles the writer's encoder cannot
    // produce (their wave formats are made the ones the encoder writes).
    HRESULT STDMETHODCALLTYPE LoadProfileByData(const WCHAR* profileText, IWMProfile** profile) override;
    HRESULT STDMETHODCALLTYPE SaveProfile(IWMProfile* profile, WCHAR* text, DWORD* length) override;
};

}  // namespace zem::wmf
