// QueryInterface by table: each class lists the interfaces it answers as
// {IID, cast} rows. The first row is the primary interface, which also answers
// IUnknown, so that every query for IUnknown yields the same pointer (the
// object's identity).
#pragma once

#include <span>

#include "atl/interface_id.h"

namespace zem::atl {

struct InterfaceEntry {
    const IID* iid;
    // From the implementing class (passed as void*) to the interface pointer.
    void* (*cast)(void* self);
};

// Row for interface I of class T. `Via` names the path when I is reachable
// through several bases, e.g. InterfaceOf<CThing, IDispatch, IThing>() answers
// IDispatch with the dispatch side of the dual interface IThing.
template <class T, class I, class Via = I>
constexpr InterfaceEntry InterfaceOf() noexcept {
    return {&IidOf<I>(), [](void* self) -> void* {
                I* itf = static_cast<Via*>(static_cast<T*>(self));
                return itf;
            }};
}

// Looks `riid` up in `table` for the object `self` and adds a reference
// through the interface found (which reaches the controlling unknown).
inline HRESULT QueryInterfaceFromTable(void* self, std::span<const InterfaceEntry> table, REFIID riid,
                                       void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (table.empty()) return E_NOINTERFACE;
    void* found = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
        found = table.front().cast(self);
    } else {
        for (const InterfaceEntry& entry : table) {
            if (IsEqualIID(riid, *entry.iid)) {
                found = entry.cast(self);
                break;
            }
        }
    }
    if (!found) return E_NOINTERFACE;
    // Every interface begins with IUnknown's slots, so this AddRef is the object's.
    static_cast<IUnknown*>(found)->AddRef();
    *ppv = found;
    return S_OK;
}

}  // namespace zem::atl
