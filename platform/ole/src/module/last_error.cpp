/*
 * Keeps one error code per thread, zero until set, so threads never overwrite each other's.
 */
#include "ole/api.h"
#include "catch_all.h"

namespace {
thread_local DWORD t_lastError = 0;
}

ZEM_OLE_API DWORD GetLastError() try { return t_lastError; } ZEM_OLE_CATCH_RETURN_VALUE(ERROR_INTERNAL_ERROR)

ZEM_OLE_API void SetLastError(DWORD error) try { t_lastError = error; } ZEM_OLE_CATCH_VOID()
