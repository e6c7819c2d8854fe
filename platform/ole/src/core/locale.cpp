// Locale identifiers: the thread's own, and the defaults the number and date texts follow
// (US English forms everywhere on this platform).
#include "ole/api.h"

namespace {

constexpr LCID kEnglishUnitedStates = 0x0409;

thread_local LCID threadLocale = LOCALE_SYSTEM_DEFAULT;

}  // namespace

ZEM_OLE_API LCID GetThreadLocale() { return threadLocale; }

ZEM_OLE_API BOOL SetThreadLocale(LCID lcid) {
    threadLocale = lcid;
    return TRUE;
}

ZEM_OLE_API LCID GetSystemDefaultLCID() { return kEnglishUnitedStates; }

ZEM_OLE_API LCID GetUserDefaultLCID() { return kEnglishUnitedStates; }
