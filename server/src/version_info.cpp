// The module's version record (a Windows module's version resource).
#include "server/version_info.h"

#ifdef _WIN32
#define ZEM_EXPORT extern "C"  // exported by name through ZemAudioFileWMA3.def
#else
#define ZEM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// ZEM_WIDEN and ZEM_TEXT each add one macro level so that their argument is expanded before OLESTR
// or # sees it; # applied directly to ZEM_VERSION_MAJOR would give that name, not its number.
#define ZEM_WIDEN(x) OLESTR(x)
#define ZEM_TEXT2(x) #x
#define ZEM_TEXT(x) ZEM_TEXT2(x)
#define ZEM_VERSION_TEXT                                                            \
    ZEM_WIDEN(ZEM_TEXT(ZEM_VERSION_MAJOR)) OLESTR(".") ZEM_WIDEN(ZEM_TEXT(ZEM_VERSION_MINOR)) \
        OLESTR(".") ZEM_WIDEN(ZEM_TEXT(ZEM_VERSION_PATCH)) OLESTR(".") ZEM_WIDEN(ZEM_TEXT(ZEM_VERSION_BUILD))

namespace {

constexpr ZemVersionInfo kVersionInfo{
    {ZEM_VERSION_MAJOR, ZEM_VERSION_MINOR, ZEM_VERSION_PATCH, ZEM_VERSION_BUILD},
    {ZEM_VERSION_MAJOR, ZEM_VERSION_MINOR, ZEM_VERSION_PATCH, ZEM_VERSION_BUILD},
    0x0409,
    1200,
    ZEM_VERSION_TEXT,
    ZEM_VERSION_TEXT,
    OLESTR("ZemAudioFileWMA3 Module"),
    OLESTR("ZemAudioFileWMA3   ActiveX DLL"),
    OLESTR("ZemAudioFileWMA3.dll"),
    OLESTR("ZemAudioFileWMA3.dll"),
    OLESTR("ZemAudioFileWMA3 project"),
    OLESTR("Copyright (C) ZemAudioFileWMA3 project"),
};

}  // namespace

// The record is static: the pointer stays valid while the module is loaded, and the caller must
// not free it.
ZEM_EXPORT const ZemVersionInfo* ZemGetVersionInfo() noexcept { return &kVersionInfo; }
