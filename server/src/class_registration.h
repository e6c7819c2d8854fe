// The module's own registration rows: its application entry, and the common class pattern
// with the module's AppID and library.
#pragma once

#include <string>
#include <vector>

#include "atl/class_registration.h"

namespace zem::server {

// The module's own application identifier.
inline constexpr GUID kAppId{0xC720E208, 0x1C11, 0x48B7, {0xBB, 0xCE, 0xBF, 0xC8, 0xA0, 0xAF, 0xF9, 0xC0}};
inline constexpr const OLECHAR kProjectName[] = OLESTR("ZemAudioFileWMA3");
inline constexpr const OLECHAR kModuleAppIdKey[] = OLESTR("ZemAudioFileWMA3.DLL");

// AppID, AppID\{APPID}, AppID\ZemAudioFileWMA3.DLL.
std::vector<atl::RegistryKey> ApplicationScript();

// The rows of one of the module's classes: the common pattern, with the module's AppID and the
// empty Programmable key.
std::vector<atl::RegistryKey> ClassScript(REFCLSID clsid, const OleString& progId,
                                          const OleString& versionIndependentProgId,
                                          const OleString& description, const OleString& modulePath,
                                          REFGUID libid);

}  // namespace zem::server
