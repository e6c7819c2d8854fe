// ITypeLib and ITypeInfo over a loaded library. A dual interface is stored in
// its vtable form; it is shown as Windows shows it: the library hands out its
// dispatch face, and GetRefTypeOfImplType(-1) leads to the vtable face.
#include <atomic>
#include <new>

#include "typelib/model.h"
#include "catch_all.h"
#include "ole/owners.h"

namespace zem::ole::typelib {

namespace {

constexpr HRESULT TYPE_E_BADMODULEKIND = ZEM_HR(0x800288BD);

BSTR Allocate(const std::u16string& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// Fills the optional text outputs of GetDocumentation; all or nothing.
HRESULT GiveDocumentation(const std::u16string& name, const std::u16string& doc, DWORD context,
                          const std::u16string& helpFile, BSTR* outName, BSTR* outDoc, DWORD* outContext,
                          BSTR* outHelpFile) {
    BSTR n = nullptr, d = nullptr, h = nullptr;
    if ((outName && !(n = Allocate(name))) || (outDoc && !(d = Allocate(doc))) ||
        (outHelpFile && !(h = Allocate(helpFile)))) {
        SysFreeString(n);
        SysFreeString(d);
        SysFreeString(h);
        return E_OUTOFMEMORY;
    }
    if (outName) *outName = n;
    if (outDoc) *outDoc = d;
    if (outHelpFile) *outHelpFile = h;
    if (outContext) *outContext = context;
    return S_OK;
}

class RefCounted {
protected:
    ULONG AddRefImpl() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    template <class Self>
    ULONG ReleaseImpl(Self* self) noexcept {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete self;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

class TypeLibObject final : public ITypeLib, private RefCounted {
public:
    explicit TypeLibObject(std::shared_ptr<const LibraryModel> model) : model_(std::move(model)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ITypeLib)) return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<ITypeLib*>(this);
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return ReleaseImpl(this); }

    UINT STDMETHODCALLTYPE GetTypeInfoCount() noexcept override { return static_cast<UINT>(model_->types.size()); }

    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** info) override try {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        if (index >= model_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
        const Face face = model_->types[index].IsDual() ? Face::DualDispatch : Face::Declared;
        return CreateTypeInfoObject(this, model_, index, face, info);
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* kind) override try {
        if (!kind) return E_INVALIDARG;
        if (index >= model_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
        const TypeModel& type = model_->types[index];
        *kind = type.IsDual() ? TKIND_DISPATCH : type.kind;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override try {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        for (UINT i = 0; i < model_->types.size(); ++i) {
            if (IsEqualGUID(model_->types[i].guid, guid)) return GetTypeInfo(i, info);
        }
        return TYPE_E_ELEMENTNOTFOUND;
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** attr) override try {
        if (!attr) return E_INVALIDARG;
        *attr = new (std::nothrow) TLIBATTR(model_->attr);
        return *attr ? S_OK : E_OUTOFMEMORY;
    } ZEM_OLE_CATCH_RETURN()
    void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* attr) noexcept override { delete attr; }

    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** comp) override try {
        if (comp) *comp = nullptr;
        return E_NOTIMPL;
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* context,
                                               BSTR* helpFile) override try {
        if (index == -1) {
            return GiveDocumentation(model_->name, model_->helpString, model_->helpContext, model_->helpFile, name,
                                     doc, context, helpFile);
        }
        if (index < 0 || static_cast<size_t>(index) >= model_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
        const TypeModel& type = model_->types[index];
        return GiveDocumentation(type.name, type.helpString, type.helpContext, model_->helpFile, name, doc, context,
                                 helpFile);
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE IsName(LPOLESTR name, ULONG, BOOL* found) override try {
        if (!name || !found) return E_INVALIDARG;
        *found = FALSE;
        const std::u16string_view wanted(name);
        auto match = [&](const std::u16string& candidate) {
            if (candidate.size() != wanted.size() || !EqualsNoCase(candidate, wanted)) return false;
            // As on Windows, the caller's buffer gets the library's spelling.
            std::copy(candidate.begin(), candidate.end(), name);
            *found = TRUE;
            return true;
        };
        for (const TypeModel& type : model_->types) {
            if (match(type.name)) return S_OK;
            for (const auto& func : type.funcs) {
                if (match(func->name)) return S_OK;
                for (const ParamModel& param : func->params) {
                    if (!param.name.empty() && match(param.name)) return S_OK;
                }
            }
        }
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE FindName(LPOLESTR name, ULONG, ITypeInfo** infos, MEMBERID* ids,
                                       USHORT* found) override try {
        if (!name || !infos || !ids || !found) return E_INVALIDARG;
        const USHORT capacity = *found;
        USHORT count = 0;
        const std::u16string_view wanted(name);
        for (UINT i = 0; i < model_->types.size() && count < capacity; ++i) {
            const TypeModel& type = model_->types[i];
            MEMBERID memid = MEMBERID_NIL;
            bool hit = EqualsNoCase(type.name, wanted);
            for (size_t f = 0; !hit && f < type.funcs.size(); ++f) {
                if (EqualsNoCase(type.funcs[f]->name, wanted)) {
                    hit = true;
                    memid = type.funcs[f]->memid;
                }
            }
            if (!hit) continue;
            ITypeInfo* info = nullptr;
            const HRESULT hr = GetTypeInfo(i, &info);
            if (FAILED(hr)) {
                // What was handed out so far is taken back: the caller's slots hold nothing.
                for (USHORT k = 0; k < count; ++k) std::exchange(infos[k], nullptr)->Release();
                return hr;
            }
            infos[count] = info;
            ids[count] = memid;
            ++count;
        }
        *found = count;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()

private:
    std::shared_ptr<const LibraryModel> model_;
};

class TypeInfoObject final : public ITypeInfo, private RefCounted {
public:
    TypeInfoObject(ITypeLib* lib, std::shared_ptr<const LibraryModel> model, UINT index, Face face)
        : lib_(lib), model_(std::move(model)), index_(index), face_(face) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ITypeInfo)) return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<ITypeInfo*>(this);
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return ReleaseImpl(this); }

    HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** out) override try {
        if (!out) return E_INVALIDARG;
        auto* attr = new (std::nothrow) TYPEATTR{};
        if (!attr) return E_OUTOFMEMORY;
        const TypeModel& type = Type();
        attr->guid = type.guid;
        attr->lcid = model_->attr.lcid;
        attr->memidConstructor = MEMBERID_NIL;
        attr->memidDestructor = MEMBERID_NIL;
        attr->cbSizeInstance = kPointerSize;
        attr->typekind = Kind();
        attr->cFuncs = static_cast<WORD>(type.funcs.size());
        attr->cImplTypes = static_cast<WORD>(face_ == Face::DualDispatch ? 1 : type.impls.size());
        if (attr->typekind == TKIND_DISPATCH)
            attr->cbSizeVft = kDispatchSlots * kPointerSize;
        else if (attr->typekind == TKIND_INTERFACE)
            attr->cbSizeVft = static_cast<WORD>(type.vtableSlots * kPointerSize);
        attr->cbAlignment = kPointerSize;
        attr->wTypeFlags = type.flags;
        if (type.IsDual() || attr->typekind == TKIND_DISPATCH) attr->wTypeFlags |= TYPEFLAG_FDISPATCHABLE;
        attr->wMajorVerNum = type.major;
        attr->wMinorVerNum = type.minor;
        attr->tdescAlias.vt = VT_EMPTY;
        *out = attr;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()
    void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* attr) noexcept override { delete attr; }

    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** comp) override try {
        if (comp) *comp = nullptr;
        return E_NOTIMPL;
    } ZEM_OLE_CATCH_RETURN()

    // The descriptions live as long as the library; Release has nothing to free.
    HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** desc) override try {
        if (!desc) return E_INVALIDARG;
        *desc = nullptr;
        const TypeModel& type = Type();
        if (index >= type.funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
        FuncModel& func = *type.funcs[index];
        *desc = face_ == Face::DualDispatch ? &func.dispatch : &func.declared;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()
    void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC*) noexcept override {}

    HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC** desc) override try {
        if (!desc) return E_INVALIDARG;
        *desc = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    } ZEM_OLE_CATCH_RETURN()
    void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) noexcept override {}

    HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) override try {
        if (!names || !count) return E_INVALIDARG;
        *count = 0;
        const FuncModel* func = FindFunc(memid);
        if (!func) return TYPE_E_ELEMENTNOTFOUND;
        const FUNCDESC& desc = face_ == Face::DualDispatch ? func->dispatch : func->declared;
        std::vector<const std::u16string*> all{&func->name};
        for (SHORT p = 0; p < desc.cParams; ++p) {
            if (func->params[p].name.empty()) break;  // the value of a put has no name
            all.push_back(&func->params[p].name);
        }
        UINT given = 0;
        for (; given < all.size() && given < maxNames; ++given) {
            names[given] = Allocate(*all[given]);
            if (!names[given]) {
                // Nothing is handed out: the caller's slots hold no freed text.
                for (UINT k = 0; k < given; ++k) {
                    SysFreeString(names[k]);
                    names[k] = nullptr;
                }
                return E_OUTOFMEMORY;
            }
        }
        *count = given;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override try {
        if (!ref) return E_INVALIDARG;
        const TypeModel& type = Type();
        if (index == static_cast<UINT>(-1)) {
            if (!type.IsDual()) return TYPE_E_ELEMENTNOTFOUND;
            *ref = face_ == Face::DualDispatch ? (kVtableFaceRef | index_) : index_;
            return S_OK;
        }
        if (face_ == Face::DualDispatch) {
            if (index != 0) return TYPE_E_ELEMENTNOTFOUND;
            return DispatchBase(ref);
        }
        if (index >= type.impls.size()) return TYPE_E_ELEMENTNOTFOUND;
        *ref = type.impls[index].ref;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* flags) override try {
        if (!flags) return E_INVALIDARG;
        const TypeModel& type = Type();
        if (face_ == Face::DualDispatch) {
            if (index != 0) return TYPE_E_ELEMENTNOTFOUND;
            *flags = 0;
            return S_OK;
        }
        if (index >= type.impls.size()) return TYPE_E_ELEMENTNOTFOUND;
        *flags = type.impls[index].flags;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override try {
        if (count == 0) return S_OK;
        if (!names || !ids) return E_INVALIDARG;
        for (UINT i = 0; i < count; ++i) ids[i] = MEMBERID_NIL;
        if (!names[0]) return E_INVALIDARG;
        const FuncModel* func = nullptr;
        for (const auto& candidate : Type().funcs) {
            if (EqualsNoCase(candidate->name, names[0])) {
                func = candidate.get();
                break;
            }
        }
        if (!func) return DISP_E_UNKNOWNNAME;
        ids[0] = func->memid;
        HRESULT hr = S_OK;
        for (UINT i = 1; i < count; ++i) {
            bool known = false;
            for (size_t p = 0; names[i] && p < func->params.size(); ++p) {
                if (!func->params[p].name.empty() && EqualsNoCase(func->params[p].name, names[i])) {
                    ids[i] = static_cast<MEMBERID>(p);
                    known = true;
                    break;
                }
            }
            if (!known) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE Invoke(PVOID instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excep, UINT* argErr) override try {
        if (!instance) return E_INVALIDARG;
        const TypeModel& type = Type();
        if (type.kind == TKIND_DISPATCH) {
            // A pure dispinterface has no vtable of its own: the object's IDispatch answers.
            return static_cast<IDispatch*>(instance)->Invoke(memid, GUID_NULL, LOCALE_USER_DEFAULT, flags, params,
                                                             result, excep, argErr);
        }
        if (type.kind != TKIND_INTERFACE) return DISP_E_MEMBERNOTFOUND;
        try {
            return InvokeMember(this, *model_, type, instance, memid, flags, params, result, excep, argErr);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context,
                                               BSTR* helpFile) override try {
        const TypeModel& type = Type();
        if (memid == MEMBERID_NIL) {
            return GiveDocumentation(type.name, type.helpString, type.helpContext, model_->helpFile, name, doc,
                                     context, helpFile);
        }
        const FuncModel* func = FindFunc(memid);
        if (!func) return TYPE_E_ELEMENTNOTFOUND;
        return GiveDocumentation(func->name, func->helpString, func->helpContext, model_->helpFile, name, doc,
                                 context, helpFile);
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override try {
        return TYPE_E_BADMODULEKIND;
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override try {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        if (ref & kExternalRef) {
            const UINT index = ref & ~kExternalRef;
            if (index >= model_->externals.size()) return TYPE_E_ELEMENTNOTFOUND;
            return StandardTypeInfo(model_->externals[index].guid, info);
        }
        const UINT index = ref & kRefIndexMask;
        if (index >= model_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
        if (ref & kVtableFaceRef) {
            if (!model_->types[index].IsDual()) return TYPE_E_ELEMENTNOTFOUND;
            return CreateTypeInfoObject(lib_.get(), model_, index, Face::Declared, info);
        }
        if (ref != index) return TYPE_E_ELEMENTNOTFOUND;
        return lib_->GetTypeInfo(index, info);
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, PVOID* address) override try {
        if (address) *address = nullptr;
        return TYPE_E_BADMODULEKIND;
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, PVOID* object) override try {
        if (!object) return E_INVALIDARG;
        *object = nullptr;
        if (Type().kind != TKIND_COCLASS) return TYPE_E_BADMODULEKIND;
        return CoCreateInstance(Type().guid, outer, CLSCTX_ALL, riid, object);
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR* mops) override try {
        if (!mops) return E_INVALIDARG;
        *mops = nullptr;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()

    HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** lib, UINT* index) override try {
        if (lib) lib_.CopyTo(lib);
        if (index) *index = index_;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()

private:
    ~TypeInfoObject() = default;
    friend class RefCounted;

    const TypeModel& Type() const noexcept { return model_->types[index_]; }
    TYPEKIND Kind() const noexcept { return face_ == Face::DualDispatch ? TKIND_DISPATCH : Type().kind; }

    const FuncModel* FindFunc(MEMBERID memid) const noexcept {
        for (const auto& func : Type().funcs) {
            if (func->memid == memid) return func.get();
        }
        return nullptr;
    }

    // The dispatch face derives from IDispatch, whatever the vtable face derives from.
    HRESULT DispatchBase(HREFTYPE* ref) const noexcept {
        for (size_t i = 0; i < model_->externals.size(); ++i) {
            if (IsEqualGUID(model_->externals[i].guid, IID_IDispatch)) {
                *ref = kExternalRef | static_cast<HREFTYPE>(i);
                return S_OK;
            }
        }
        const TypeModel& type = Type();
        if (type.impls.empty()) return TYPE_E_ELEMENTNOTFOUND;
        *ref = type.impls.front().ref;
        return S_OK;
    }

    static HRESULT StandardTypeInfo(REFGUID guid, ITypeInfo** info) {
        const auto standard = StandardLibrary();
        for (UINT i = 0; i < standard->types.size(); ++i) {
            if (!IsEqualGUID(standard->types[i].guid, guid)) continue;
            zem::ole::ComPtr<ITypeLib> lib;
            const HRESULT hr = CreateTypeLibObject(standard, lib.put());
            if (FAILED(hr)) return hr;
            return lib->GetTypeInfo(i, info);
        }
        return TYPE_E_CANTLOADLIBRARY;
    }

    zem::ole::ComPtr<ITypeLib> lib_;
    std::shared_ptr<const LibraryModel> model_;
    UINT index_;
    Face face_;
};

}  // namespace

HRESULT CreateTypeLibObject(std::shared_ptr<const LibraryModel> model, ITypeLib** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) TypeLibObject(std::move(model));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateTypeInfoObject(ITypeLib* lib, std::shared_ptr<const LibraryModel> model, UINT index, Face face,
                             ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) TypeInfoObject(lib, std::move(model), index, face);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace zem::ole::typelib
