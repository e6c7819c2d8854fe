// What a proxy knows of an interface: for every vtable slot the kinds of its parameters,
// read from the interface's description in its registered type library, and the vtable
// itself, whose methods are libffi closures that hand each call to the proxy.
#pragma once

#include <ffi.h>

#include <memory>
#include <vector>

#include "ole/owners.h"
#include "ole/api.h"

namespace zem::ole::marshal {

// One parameter as it crosses: `base` is the VARTYPE of the value a VARIANT would hold
// (VT_I4, VT_BSTR, VT_VARIANT, VT_ARRAY | VT_UI1, VT_UNKNOWN for any interface, ...).
struct ParamPlan {
    VARTYPE base = VT_EMPTY;
    IID iid{};             // the interface of a VT_UNKNOWN / VT_DISPATCH value
    bool pointer = false;  // passed as a pointer to the value
    bool in = true;
    bool out = false;
};

struct MethodPlan {
    int slot = 0;
    VARTYPE result = VT_HRESULT;  // VT_HRESULT, VT_VOID or a scalar
    std::vector<ParamPlan> params;
    std::vector<ffi_type*> types;  // `this`, then each parameter
    ffi_cif cif{};
};

struct InterfacePlan {
    IID iid{};
    bool dispatchBase = false;  // slots 3-6 are IDispatch's, answered by `dispatchInfo`
    zem::ole::ComPtr<ITypeInfo> dispatchInfo;
    std::vector<std::unique_ptr<MethodPlan>> methods;  // by slot; null for IUnknown/IDispatch slots
    std::vector<void*> vtable;
    std::vector<ffi_closure*> closures;
    ~InterfacePlan();
};

// The plan of an interface (built once, kept for the process), or null when no registered
// type library describes it as an automation-compatible interface. IUnknown always has one.
const InterfacePlan* PlanFor(REFIID iid);

// Provided by the proxy: the first three slots, IDispatch's four, and the call of a method.
struct ProxyEntryPoints {
    void* unknown[3];
    void* dispatch[4];
    void (*call)(const MethodPlan& method, void* self, void* result, void** args);
};
extern const ProxyEntryPoints kProxyEntryPoints;

}  // namespace zem::ole::marshal
