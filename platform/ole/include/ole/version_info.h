// A module's version record, as a host reads it: what a Windows module keeps
// in its version resource. Each module hands out its own through its exported C
// function ZemGetVersionInfo, which hosts find with GetProcAddress.
#pragma once

#include "ole/types.h"

extern "C" {

struct ZemVersionInfo {
    WORD fileVersion[4];     // major, minor, patch, build
    WORD productVersion[4];
    WORD language;           // English (United States), 0x0409
    WORD codePage;           // Unicode, 1200
    const OLECHAR* fileVersionText;
    const OLECHAR* productVersionText;
    const OLECHAR* productName;
    const OLECHAR* fileDescription;
    const OLECHAR* internalName;
    const OLECHAR* originalFilename;
    const OLECHAR* companyName;
    const OLECHAR* legalCopyright;
};

// The signature of the module's export of that name.
using ZemGetVersionInfoFunction = const ZemVersionInfo* (*)();
}

inline constexpr char kZemGetVersionInfoExport[] = "ZemGetVersionInfo";
