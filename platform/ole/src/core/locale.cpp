// Locale identifiers: the thread's own, and the defaults the number and date texts follow
// (US English forms everywhere on this platform).
#include "ole/api.h"
#include "catch_all.h"

namespace {

constexpr LCID kEnglishUnitedStates = 0x0409;

thread_local LCID threadLocale = LOCALE_SYSTEM_DEFAULT;

}  // namespace

ZEM_OLE_API LCID GetThreadLocale() try { return threadLocale; } ZEM_OLE_CATCH_RETURN_VALUE(0)

ZEM_OLE_API BOOL SetThreadLocale(LCID lcid) try {
    threadLocale = lcid;
    return TRUE;
} ZEM_OLE_CATCH_LAST_ERROR(FALSE)

ZEM_OLE_API LCID GetSystemDefaultLCID() try { return kEnglishUnitedStates; } ZEM_OLE_CATCH_RETURN_VALUE(0)

ZEM_OLE_API LCID GetUserDefaultLCID() try { return kEnglishUnitedStates; } ZEM_OLE_CATCH_RETURN_VALUE(0)
