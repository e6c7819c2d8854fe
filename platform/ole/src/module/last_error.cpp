#include "ole/api.h"

namespace {
thread_local DWORD t_lastError = 0;
}

ZEM_OLE_API DWORD GetLastError() { return t_lastError; }

ZEM_OLE_API void SetLastError(DWORD error) { t_lastError = error; }
