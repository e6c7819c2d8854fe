// The system's functions, and the few of our own the component calls, made of Win32 calls.
#pragma once

#include "ole/types.h"
#include "ole/unknwn.h"

// The module that holds `address`.
inline HMODULE ZemModuleFromAddress(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return nullptr;
    return module;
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
