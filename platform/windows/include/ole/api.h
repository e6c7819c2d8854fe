// The system's functions, and the few of our own the component calls, made of Win32 calls.
#pragma once

#include "ole/types.h"
#include "ole/unknwn.h"

#include <string>

// The module that holds `address`.
inline HMODULE ZemModuleFromAddress(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return nullptr;
    return module;
}

// The module `name` from the folder of the module that holds `address` (a component's own folder,
// not the host's search path): its full path, with that folder searched for what it needs in turn.
inline HMODULE ZemLoadLibraryBeside(const void* address, LPCWSTR name) {
    HMODULE self = ZemModuleFromAddress(address);
    if (!self) return nullptr;
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return nullptr;
    path.resize(length);
    path.erase(path.find_last_of(L"\\/") + 1);
    path += name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Whether the class is registered as an in-process server in the registry view of the other
// bitness: a 64-bit system keeps one view for 32-bit and one for 64-bit servers, while the ProgID,
// AppID and TypeLib keys are shared by both.
inline BOOL ZemClassRegisteredForOtherBitness(REFCLSID clsid) {
#ifdef _WIN64
    const REGSAM otherView = KEY_WOW64_32KEY;
#else
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) return FALSE;
    const REGSAM otherView = KEY_WOW64_64KEY;
#endif
    wchar_t clsidText[40] = {};
    if (StringFromGUID2(clsid, clsidText, 40) == 0) return FALSE;
    const std::wstring key = std::wstring(L"CLSID\\") + clsidText + L"\\InprocServer32";
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | otherView, &handle) != ERROR_SUCCESS)
        return FALSE;
    RegCloseKey(handle);
    return TRUE;
}

// The system declares the sources of these copies without const; they are not changed.
inline HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
    return ::VariantCopy(dest, const_cast<VARIANT*>(source));
}
inline HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source) {
    return ::VariantCopyInd(dest, const_cast<VARIANT*>(source));
}
inline HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT flags, VARTYPE vt) {
    return ::VariantChangeType(dest, const_cast<VARIANT*>(source), flags, vt);
}
inline HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* source, LCID lcid, USHORT flags, VARTYPE vt) {
    return ::VariantChangeTypeEx(dest, const_cast<VARIANT*>(source), lcid, flags, vt);
}
inline HRESULT RegisterTypeLib(ITypeLib* lib, const OLECHAR* fullPath, const OLECHAR* helpDir) {
    return ::RegisterTypeLib(lib, const_cast<OLECHAR*>(fullPath), const_cast<OLECHAR*>(helpDir));
}

// A group of registry changes. The system's registry has no such group: each
// change is stored as it is made, so a registration that fails part-way is not
// undone (the unregistration removes what it wrote).
inline LSTATUS ZemRegistryBeginChanges() { return ERROR_SUCCESS; }
inline LSTATUS ZemRegistryEndChanges(BOOL) { return ERROR_SUCCESS; }

// The first IPv4 address of this machine that is not a loopback one.
inline BOOL ZemFirstNonLoopbackIPv4(BYTE address[4]) {
    if (!address) return FALSE;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return FALSE;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0) return FALSE;
    BOOL found = FALSE;
    for (const addrinfo* entry = list; entry && !found; entry = entry->ai_next) {
        if (!entry->ai_addr || entry->ai_family != AF_INET) continue;
        sockaddr_in inet;
        std::memcpy(&inet, entry->ai_addr, sizeof inet);
        if ((ntohl(inet.sin_addr.s_addr) >> 24) == 127) continue;
        std::memcpy(address, &inet.sin_addr.s_addr, 4);
        found = TRUE;
    }
    freeaddrinfo(list);
    return found;
}

// Calling into a system library that may declare an export it does not implement. Such an export
// (Wine's unimplemented entry points, for one) raises a non-continuable exception whose default
// handling ends the whole host process. ZemCallUnlessUnimplemented runs `call` (which returns an
// HRESULT); when the code it reaches raises that exception, the call is abandoned and E_NOTIMPL
// returned: a vectored handler sends the thread to a landing that jumps back to the caller's
// frame. Only that one exception is taken; any other goes its usual way. The call's own frames
// are abandoned without unwinding, so `call` must hold nothing that needs destroying.
namespace zem::windows_detail {

// The code of the exception an unimplemented export raises (Wine's EXCEPTION_WINE_STUB).
inline constexpr DWORD kUnimplementedExportException = 0x80000100;

struct UnimplementedGuard {
    void* resume[5];
};

inline UnimplementedGuard*& CurrentUnimplementedGuard() {
    static thread_local UnimplementedGuard* guard = nullptr;
    return guard;
}

[[noreturn]] inline void ResumeGuardedCaller() { __builtin_longjmp(CurrentUnimplementedGuard()->resume, 1); }

inline LONG CALLBACK TakeUnimplementedExport(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode != kUnimplementedExportException || !CurrentUnimplementedGuard())
        return EXCEPTION_CONTINUE_SEARCH;
    // Resume in the landing on the stack below the raising frame, aligned as after a call.
    CONTEXT* context = pointers->ContextRecord;
#if defined(_M_X64) || defined(__x86_64__)
    context->Rsp = ((context->Rsp - 512) & ~static_cast<DWORD64>(15)) - 8;
    context->Rip = reinterpret_cast<DWORD64>(&ResumeGuardedCaller);
#else
    context->Esp = ((context->Esp - 512) & ~static_cast<DWORD>(15)) - 4;
    context->Eip = reinterpret_cast<DWORD>(&ResumeGuardedCaller);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

template <class Call>
__attribute__((noinline)) HRESULT CallUnlessUnimplemented(Call& call) {
    UnimplementedGuard guard;
    UnimplementedGuard* volatile outer = CurrentUnimplementedGuard();
    void* volatile handler = AddVectoredExceptionHandler(1, &TakeUnimplementedExport);
    if (!handler) return call();
    volatile HRESULT result = E_NOTIMPL;
    if (__builtin_setjmp(guard.resume) == 0) {
        CurrentUnimplementedGuard() = &guard;
        result = call();
    }
    CurrentUnimplementedGuard() = outer;
    RemoveVectoredExceptionHandler(handler);
    return result;
}

}  // namespace zem::windows_detail

template <class Call>
HRESULT ZemCallUnlessUnimplemented(Call call) {
    return zem::windows_detail::CallUnlessUnimplemented(call);
}
