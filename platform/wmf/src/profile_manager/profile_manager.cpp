/*
 * Turns profile text into profile objects and back, and makes empty profiles. Text passes a size
 * check, the parser and then the encoder's conformance step, and a refusal at any of them puts its
 * reason in the thread's error object. Methods that return an interface clear the output pointer,
 * once it is known not to be null, before doing anything else that can fail.
 */
#include "profile_manager/profile_manager.h"

#include <array>
#include <string>

#include "atl/comptr.h"
#include "zem/base/utf.h"

#include "profile_manager/profile_object.h"
#include "module/runtime_support.h"
#include "zem/profile/encoder_capability.h"
#include "zem/profile/prx.h"
#include "atl/hresult_propagation.h"

namespace zem::wmf {

using namespace zem::atl;

namespace {

// A refused profile leaves its reason in the thread's error object, where a
// host that asked for the profile finds it (GetErrorInfo) and can show it.
HRESULT RefuseProfile(const std::string& reason) {
    // The error object is a best effort: if it cannot be made or set, the caller still gets the
    // same NS_E_INVALID_PROFILE.
    ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.put()))) {
        std::u16string description = zem::base::fromUtf8("The profile cannot be used: " + reason + ".");
        std::u16string source = u"wmvcore";
        create->SetGUID(IID_IWMProfileManager);
        create->SetSource(TextOut(source.data()));
        create->SetDescription(TextOut(description.data()));
        ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.put_void()))) SetErrorInfo(0, info.get());
    }
    return NS_E_INVALID_PROFILE;
}

}  // namespace

std::span<const InterfaceEntry> ProfileManager::InterfaceTable() {
    static const std::array<InterfaceEntry, 1> table{InterfaceOf<ProfileManager, IWMProfileManager>()};
    return table;
}

HRESULT ProfileManager::Create(IWMProfileManager** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<ProfileManager>* object = nullptr;
    RETURN_IF_FAILED(CreateDirect(&object));
    // This reference belongs to the caller, who releases it.
    object->AddRef();
    *out = object;
    return S_OK;
}

HRESULT ProfileManager::CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) try {
    if (!profile) return E_POINTER;
    *profile = nullptr;
    // The version goes into the model as a plain number, so values outside these four are refused
    // before a profile is made.
    if (version != WMT_VER_4_0 && version != WMT_VER_7_0 && version != WMT_VER_8_0 && version != WMT_VER_9_0)
        return E_INVALIDARG;
    zem::profile::Profile empty;
    empty.version = static_cast<uint32_t>(version);
    return ProfileObject::Create(std::move(empty), profile);
} ZEM_CATCH_RETURN()

HRESULT ProfileManager::LoadProfileByID(REFGUID, IWMProfile** profile) try {
    if (!profile) return E_POINTER;
    *profile = nullptr;
    return NS_E_INVALID_PROFILE;
} ZEM_CATCH_RETURN()

HRESULT ProfileManager::GetSystemProfileCount(DWORD* count) try {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT ProfileManager::LoadSystemProfile(DWORD, IWMProfile** profile) try {
    if (!profile) return E_POINTER;
    *profile = nullptr;
    return E_INVALIDARG;
} ZEM_CATCH_RETURN()

HRESULT ProfileManager::LoadProfileByData(const WCHAR* profileText, IWMProfile** profile) try {
    if (!profile) return E_POINTER;
    *profile = nullptr;
    if (!profileText) return E_INVALIDARG;
    const std::u16string_view text = TextIn(profileText);
    // The limit is in bytes and a UTF-16 unit takes two, so 1000 units count as 2000. Checking
    // first keeps oversized text away from the parser.
    if (text.size() * 2 > zem::profile::kMaxProfileTextBytes)
        return RefuseProfile("its text is longer than " + std::to_string(zem::profile::kMaxProfileTextBytes) +
                             " bytes");
    auto parsed = zem::profile::parseProfile(text);
    if (!parsed) return RefuseProfile(parsed.error().message);
    // The profile handed out is the one conformToEncoder returns, not the parsed one, so saving it
    // again need not give back the same text.
    auto encodable = zem::profile::conformToEncoder(*parsed, zem::profile::defaultEncoderCapability);
    if (!encodable) return RefuseProfile(encodable.error().message);
    return ProfileObject::Create(std::move(encodable.value()), profile);
} ZEM_CATCH_RETURN()

HRESULT ProfileManager::SaveProfile(IWMProfile* profile, WCHAR* text, DWORD* length) try {
    if (!profile || !length) return E_POINTER;
    // The text is rendered from the model, which is reached through the private interface; a
    // profile from another implementation gets E_INVALIDARG.
    const zem::profile::Profile* model = ProfileModelOf(profile);
    if (!model) return E_INVALIDARG;
    return CopyTextOut(zem::profile::renderProfileUtf16(*model), text, length);
} ZEM_CATCH_RETURN()

}  // namespace zem::wmf
