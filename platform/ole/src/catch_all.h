// The edge of the platform library: no exception leaves an exported function or an interface
// method. Each of them is a function-try-block ending in one of these handlers (or is noexcept),
// which answers with the function's own failure value: an HRESULT, a Win32 error code, or the
// failure value of a Win32-style call with the thread's last error set.
//
// The class machinery above has its own handler for the methods it writes (it also knows its
// exception carrying an HRESULT); this one serves the library that stands in for the system's.
#pragma once

#include <new>

#include "ole/api.h"

namespace zem::ole {

// Call only from inside a catch block.
inline HRESULT HResultOfCaughtException() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// Call only from inside a catch block.
inline LSTATUS Win32ErrorOfCaughtException() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return ERROR_INTERNAL_ERROR;
    }
}

}  // namespace zem::ole

// `HRESULT F(...) try { ... } ZEM_OLE_CATCH_RETURN()`
#define ZEM_OLE_CATCH_RETURN() \
    catch (...) { return ::zem::ole::HResultOfCaughtException(); }
// For a call that answers with a Win32 error code (the registry's LSTATUS).
#define ZEM_OLE_CATCH_RETURN_WIN32() \
    catch (...) { return ::zem::ole::Win32ErrorOfCaughtException(); }
// For a Win32-style call that fails with `value` (FALSE, NULL, 0) and the thread's last error.
#define ZEM_OLE_CATCH_LAST_ERROR(value)                                 \
    catch (...) {                                                       \
        SetLastError(static_cast<DWORD>(::zem::ole::Win32ErrorOfCaughtException())); \
        return (value);                                                 \
    }
// For a call whose only way to fail is its result (a null BSTR or array, FALSE, 0).
#define ZEM_OLE_CATCH_RETURN_VALUE(value) \
    catch (...) { return (value); }
// For a call with no result: what failed is left undone.
#define ZEM_OLE_CATCH_VOID() \
    catch (...) {}
