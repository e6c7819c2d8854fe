// IWMProfileManager: profiles from their text, empty profiles, and the text of a profile.
#pragma once

#include "atl/atl.h"
#include "runtime/wmsdk.h"

namespace zem::wmf {

class ProfileManager : public zem::atl::ObjectRoot, public IWMProfileManager {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();
    static HRESULT Create(IWMProfileManager** out);

    HRESULT STDMETHODCALLTYPE CreateEmptyProfile(IWMProfile** profile) override;
    // Refuses text that is not a profile, and profiles the writer's encoder cannot
    // produce (their wave formats are made the ones the encoder writes).
    HRESULT STDMETHODCALLTYPE LoadProfileByData(const WCHAR* profileText, IWMProfile** profile) override;
    HRESULT STDMETHODCALLTYPE SaveProfile(IWMProfile* profile, WCHAR* text, DWORD* length) override;
};

}  // namespace zem::wmf
