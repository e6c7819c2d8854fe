// The registration rows of the module: its application entry and one pattern for every class.
#pragma once

#include <string>
#include <vector>

#include "registry_script.h"

namespace zem::server {

// The module's own application identifier.
inline constexpr GUID kAppId{0xC720E208, 0x1C11, 0x48B7, {0xBB, 0xCE, 0xBF, 0xC8, 0xA0, 0xAF, 0xF9, 0xC0}};
inline constexpr const OLECHAR kProjectName[] = u"ZemAudioFileWMA3";
inline constexpr const OLECHAR kModuleAppIdKey[] = u"ZemAudioFileWMA3.DLL";

struct ClassRegistration {
    GUID clsid;
    std::u16string progId;                  // version-dependent
    std::u16string versionIndependentProgId;
    std::u16string description;             // coclass name + " Class"
};

std::u16string GuidText(REFGUID guid);

// AppID, AppID\{APPID}, AppID\ZemAudioFileWMA3.DLL.
std::vector<RegistryKey> ApplicationScript();

// P1, P1\CLSID, P0, P0\CLSID, P0\CurVer, CLSID\{CLSID} with ProgID, VersionIndependentProgID,
// Programmable, InprocServer32 (module path, "Apartment") and TypeLib.
std::vector<RegistryKey> ClassScript(const ClassRegistration& entry, const std::u16string& modulePath,
                                     REFGUID libid);

}  // namespace zem::server
