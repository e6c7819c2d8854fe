// The registry rows of one in-process class, as every server writes them: the
// version-dependent and version-independent ProgIDs and CLSID\{clsid} with its
// server path, threading model and type library.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "atl/registry_script.h"

namespace zem::atl {

struct ClassRegistration {
    GUID clsid{};
    OleString progId;                    // version-dependent, e.g. "Lib.Class.1"
    OleString versionIndependentProgId;  // e.g. "Lib.Class"
    OleString description;               // coclass name + " Class"
    GUID libid{};                             // the type library that describes the class
    OleString threadingModel = OLESTR("Apartment");
    std::optional<GUID> appId;                // written as CLSID\{clsid} AppID when the module has one
    bool programmable = false;                // adds the empty "Programmable" key
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
OleString GuidText(REFGUID guid);

// The file of the module that contains `addressInModule`, as InprocServer32 names it; empty
// when the loader cannot tell.
OleString ModulePathOf(const void* addressInModule);

// The part of a class's script (ClassScript) that its unregistration removes: all of it, or, while
// the other bitness still registers the class (its registry view on a 64-bit system), only the
// CLSID key of this one's view: the ProgID keys are shared by both views and still name the class.
std::vector<RegistryKey> UnregistrationScript(REFCLSID clsid, std::vector<RegistryKey> script);

// P1 (with P1\CLSID), P0 (with P0\CLSID and P0\CurVer) and CLSID\{clsid} with ProgID,
// VersionIndependentProgID, InprocServer32 (module path and threading model), TypeLib and,
// as asked, AppID and Programmable. The class key goes whole at unregistration; the CLSID
// root is shared and never removed.
std::vector<RegistryKey> ClassScript(const ClassRegistration& entry, const OleString& modulePath);

}  // namespace zem::atl
