#include "marshal/plan.h"

#include <map>
#include <mutex>
#include <string>

#include "dispatch/ffi_types.h"
#include "catch_all.h"
#include "ole/owners.h"

namespace zem::ole::marshal {
namespace {

struct IidLess {
    bool operator()(const IID& a, const IID& b) const { return std::memcmp(&a, &b, sizeof(IID)) < 0; }
};

std::mutex& PlanLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::map<IID, std::unique_ptr<InterfacePlan>, IidLess>& Plans() {
    static std::map<IID, std::unique_ptr<InterfacePlan>, IidLess> plans;
    return plans;
}

struct Attr {
    ITypeInfo* info;
    TYPEATTR* attr = nullptr;
    explicit Attr(ITypeInfo* i) : info(i) {
        if (FAILED(info->GetTypeAttr(&attr))) attr = nullptr;
    }
    ~Attr() {
        if (attr) info->ReleaseTypeAttr(attr);
    }
};

std::u16string GuidText(REFGUID guid) {
    OLECHAR text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

// The interface's type description through Interface\{iid}\TypeLib, or null.
HRESULT RegisteredTypeInfo(REFIID iid, ITypeInfo** info) {
    const std::u16string key = u"Interface\\" + GuidText(iid) + u"\\TypeLib";
    OLECHAR libText[64] = {};
    DWORD size = sizeof libText;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, libText, &size) !=
        ERROR_SUCCESS)
        return E_NOINTERFACE;
    GUID libid{};
    if (FAILED(CLSIDFromString(libText, &libid))) return E_NOINTERFACE;
    OLECHAR versionText[32] = {};
    size = sizeof versionText;
    WORD major = 1, minor = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), u"Version", RRF_RT_REG_SZ, nullptr, versionText, &size) ==
        ERROR_SUCCESS) {
        unsigned ma = 0, mi = 0;
        const std::u16string v = versionText;
        const std::string narrow(v.begin(), v.end());
        if (std::sscanf(narrow.c_str(), "%u.%u", &ma, &mi) >= 1) {
            major = static_cast<WORD>(ma);
            minor = static_cast<WORD>(mi);
        }
    }
    zem::ole::ComPtr<ITypeLib> lib;
    if (FAILED(LoadRegTypeLib(libid, major, minor, 0, lib.put()))) return E_NOINTERFACE;
    return SUCCEEDED(lib.get()->GetTypeInfoOfGuid(iid, info)) ? S_OK : E_NOINTERFACE;
}

bool IsScalar(VARTYPE vt) {
    switch (vt) {
        case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_UI8:
        case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BOOL: case VT_ERROR:
        case VT_HRESULT:
            return true;
        default: return false;
    }
}

// The interface a user-defined type names, or false for anything else. Enums come back as VT_I4.
bool UserDefined(ITypeInfo* context, HREFTYPE ref, ParamPlan& param, bool& isInterface) {
    zem::ole::ComPtr<ITypeInfo> target;
    if (FAILED(context->GetRefTypeInfo(ref, target.put()))) return false;
    Attr attr(target.get());
    if (!attr.attr) return false;
    switch (attr.attr->typekind) {
        case TKIND_ENUM:
            param.base = VT_I4;
            isInterface = false;
            return true;
        case TKIND_ALIAS:
            if (attr.attr->tdescAlias.vt == VT_USERDEFINED)
                return UserDefined(target.get(), attr.attr->tdescAlias.hreftype, param, isInterface);
            if (!IsScalar(attr.attr->tdescAlias.vt) && attr.attr->tdescAlias.vt != VT_BSTR) return false;
            param.base = attr.attr->tdescAlias.vt;
            isInterface = false;
            return true;
        case TKIND_INTERFACE: case TKIND_DISPATCH:
            param.base = VT_UNKNOWN;
            param.iid = attr.attr->guid;
            isInterface = true;
            return true;
        default: return false;
    }
}

// Reads one parameter (or the result) type; false when it cannot cross.
bool Describe(ITypeInfo* info, const TYPEDESC& t, ParamPlan& param) {
    const TYPEDESC* d = &t;
    if (d->vt == VT_PTR) {
        const TYPEDESC& inner = *d->lptdesc;
        if (inner.vt == VT_USERDEFINED) {  // an interface pointer, by value
            bool isInterface = false;
            if (!UserDefined(info, inner.hreftype, param, isInterface)) return false;
            if (isInterface) return true;
            param.pointer = true;  // a pointer to an enum
            return true;
        }
        param.pointer = true;
        d = &inner;
    }
    switch (d->vt) {
        case VT_PTR: {
            if (d->lptdesc->vt != VT_USERDEFINED) return false;
            bool isInterface = false;
            return UserDefined(info, d->lptdesc->hreftype, param, isInterface) && isInterface;
        }
        case VT_USERDEFINED: {
            bool isInterface = false;
            return UserDefined(info, d->hreftype, param, isInterface) && !isInterface;
        }
        case VT_SAFEARRAY: {
            const VARTYPE element = d->lptdesc->vt;
            if (!IsScalar(element) && element != VT_BSTR && element != VT_VARIANT && element != VT_UNKNOWN &&
                element != VT_DISPATCH)
                return false;
            param.base = VT_ARRAY | element;
            return true;
        }
        case VT_UNKNOWN: param.base = VT_UNKNOWN; param.iid = IID_IUnknown; return true;
        case VT_DISPATCH: param.base = VT_UNKNOWN; param.iid = IID_IDispatch; return true;
        case VT_BSTR: case VT_VARIANT: param.base = d->vt; return true;
        default:
            if (!IsScalar(d->vt)) return false;
            param.base = d->vt;
            return true;
    }
}

ffi_type* PassType(const ParamPlan& param) {
    if (param.pointer) return &ffi_type_pointer;
    return dispatch::FfiTypeOf(param.base);
}

void ClosureEntry(ffi_cif*, void* result, void** args, void* data) {
    const auto* method = static_cast<const MethodPlan*>(data);
    kProxyEntryPoints.call(*method, *static_cast<void**>(args[0]), result, args + 1);
}

HRESULT STDMETHODCALLTYPE MissingSlot(void*) noexcept { return E_NOTIMPL; }

// Adds the members of `info` and of the interfaces it derives from.
bool Collect(ITypeInfo* info, InterfacePlan& plan, int depth) {
    if (depth > 16) return false;
    Attr attr(info);
    if (!attr.attr) return false;
    if (IsEqualGUID(attr.attr->guid, IID_IUnknown)) return true;
    if (IsEqualGUID(attr.attr->guid, IID_IDispatch)) {
        plan.dispatchBase = true;
        return true;
    }
    if (attr.attr->cImplTypes > 0) {
        HREFTYPE ref = 0;
        zem::ole::ComPtr<ITypeInfo> base;
        if (FAILED(info->GetRefTypeOfImplType(0, &ref)) || FAILED(info->GetRefTypeInfo(ref, base.put()))) return false;
        if (!Collect(base.get(), plan, depth + 1)) return false;
    }
    for (UINT i = 0; i < attr.attr->cFuncs; ++i) {
        FUNCDESC* func = nullptr;
        if (FAILED(info->GetFuncDesc(i, &func))) return false;
        auto method = std::make_unique<MethodPlan>();
        method->slot = func->oVft / static_cast<int>(sizeof(void*));
        bool ok = func->oVft >= 0 && func->oVft % sizeof(void*) == 0 && func->cParams >= 0;
        const VARTYPE resultVt = func->elemdescFunc.tdesc.vt;
        if (resultVt == VT_HRESULT || resultVt == VT_VOID || IsScalar(resultVt)) {
            method->result = resultVt;
        } else {
            ok = false;
        }
        for (SHORT p = 0; ok && p < func->cParams; ++p) {
            const ELEMDESC& elem = func->lprgelemdescParam[p];
            ParamPlan param;
            ok = Describe(info, elem.tdesc, param);
            const USHORT flags = elem.paramdesc.wParamFlags;
            param.out = (flags & PARAMFLAG_FOUT) != 0;
            param.in = (flags & PARAMFLAG_FIN) != 0 || !param.out;
            if (param.out && !param.pointer) ok = false;
            method->params.push_back(param);
        }
        info->ReleaseFuncDesc(func);
        if (!ok) return false;
        method->types.push_back(&ffi_type_pointer);
        for (const ParamPlan& param : method->params) {
            ffi_type* type = PassType(param);
            if (!type) return false;
            method->types.push_back(type);
        }
        ffi_type* resultType = method->result == VT_VOID ? &ffi_type_void : dispatch::FfiTypeOf(method->result);
        if (ffi_prep_cif(&method->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(method->types.size()), resultType,
                         method->types.data()) != FFI_OK)
            return false;
        const auto slot = static_cast<size_t>(method->slot);
        if (plan.methods.size() <= slot) plan.methods.resize(slot + 1);
        plan.methods[slot] = std::move(method);
    }
    return true;
}

std::unique_ptr<InterfacePlan> Build(REFIID iid) {
    auto plan = std::make_unique<InterfacePlan>();
    plan->iid = iid;
    if (!IsEqualIID(iid, IID_IUnknown)) {
        zem::ole::ComPtr<ITypeInfo> described;
        if (FAILED(RegisteredTypeInfo(iid, described.put()))) return nullptr;
        Attr attr(described.get());
        if (!attr.attr) return nullptr;
        zem::ole::ComPtr<ITypeInfo> vtableFace;
        if (attr.attr->typekind == TKIND_DISPATCH) {
            // A dual interface: its vtable face carries the methods, its dispatch face answers IDispatch.
            HREFTYPE ref = 0;
            if (!(attr.attr->wTypeFlags & TYPEFLAG_FDUAL) || FAILED(described.get()->GetRefTypeOfImplType(-1, &ref)) ||
                FAILED(described.get()->GetRefTypeInfo(ref, vtableFace.put())))
                return nullptr;
            plan->dispatchInfo = described;
        } else if (attr.attr->typekind == TKIND_INTERFACE &&
                   (attr.attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION))) {
            vtableFace = described;
        } else {
            return nullptr;
        }
        if (!Collect(vtableFace.get(), *plan, 0)) return nullptr;
        if (plan->dispatchBase && !plan->dispatchInfo) {
            // An oleautomation interface derived from IDispatch: late binding over its own description.
            plan->dispatchInfo = vtableFace;
        }
    }
    const size_t fixed = plan->dispatchBase ? 7 : 3;
    if (plan->methods.size() < fixed) plan->methods.resize(fixed);
    plan->vtable.assign(plan->methods.size(), reinterpret_cast<void*>(&MissingSlot));
    for (size_t i = 0; i < 3; ++i) plan->vtable[i] = kProxyEntryPoints.unknown[i];
    if (plan->dispatchBase)
        for (size_t i = 0; i < 4; ++i) plan->vtable[3 + i] = kProxyEntryPoints.dispatch[i];
    for (size_t slot = fixed; slot < plan->methods.size(); ++slot) {
        MethodPlan* method = plan->methods[slot].get();
        if (!method) continue;
        void* code = nullptr;
        auto* closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &code));
        if (!closure) return nullptr;
        plan->closures.push_back(closure);
        if (ffi_prep_closure_loc(closure, &method->cif, ClosureEntry, method, code) != FFI_OK) return nullptr;
        plan->vtable[slot] = code;
    }
    return plan;
}

}  // namespace

InterfacePlan::~InterfacePlan() {
    for (ffi_closure* closure : closures) ffi_closure_free(closure);
}

const InterfacePlan* PlanFor(REFIID iid) {
    std::lock_guard lock(PlanLock());
    auto& plans = Plans();
    auto found = plans.find(iid);
    if (found != plans.end()) return found->second.get();
    // An interface that has no description now may be registered later: failures are not kept.
    std::unique_ptr<InterfacePlan> plan = Build(iid);
    if (!plan) return nullptr;
    return plans.emplace(iid, std::move(plan)).first->second.get();
}

}  // namespace zem::ole::marshal
