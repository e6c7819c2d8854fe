// Proxies: one manager per object and importing apartment, holding the stub references,
// with one face (a vtable of the interface's plan) per interface asked for. AddRef and
// Release are local; the last Release sends the references home.
#include <atomic>
#include <map>
#include <utility>

#include "marshal/wire.h"
#include "catch_all.h"
#include "ole/owners.h"

namespace zem::ole::marshal {
namespace {

// Answered by a proxy's faces only: gives its manager.
constexpr IID kProxyManagerSelf{0x3B9F0C21, 0x6D4E, 0x4A57, {0x9C, 0x18, 0xE2, 0x40, 0x7B, 0x55, 0x0A, 0x6F}};

struct Manager;

struct Face {
    const void* const* vtable;
    Manager* manager;
    const InterfacePlan* plan;  // null for the error-support face
};

struct Manager {
    uint64_t stub = 0;
    uint64_t owner = 0;
    uint64_t importer = 0;
    DWORD importerThread = 0;  // 0 in the multi-threaded apartment
    // Under MarshalLock():
    ULONG refs = 0;
    uint64_t stubRefs = 0;
    std::vector<std::unique_ptr<Face>> faces;
    std::unique_ptr<Face> errorSupport;
};

std::map<std::pair<uint64_t, uint64_t>, Manager*>& Managers() {
    static auto* managers = new std::map<std::pair<uint64_t, uint64_t>, Manager*>;
    return *managers;
}

ULONG AddRefManager(Manager* m) {
    std::lock_guard lock(MarshalLock());
    return ++m->refs;
}

ULONG ReleaseManager(Manager* m) {
    Stub* toFree = nullptr;
    {
        std::lock_guard lock(MarshalLock());
        if (--m->refs) return m->refs;
        Managers().erase({m->importer, m->stub});
        toFree = ReleaseStubRefs(m->stub, m->stubRefs);
    }
    if (toFree) FreeStub(toFree);
    delete m;
    return 0;
}

bool WrongThread(const Manager* m) { return m->importerThread && m->importerThread != GetCurrentThreadId(); }

HRESULT Request(Manager* m, Frame::Kind kind, REFIID iid) {
    Frame frame;
    frame.kind = kind;
    frame.stub = m->stub;
    frame.iid = iid;
    const HRESULT hr = Send(m->owner, frame);
    return FAILED(hr) ? hr : frame.hr;
}

HRESULT STDMETHODCALLTYPE SupportsErrorInfo(Face* self, REFIID iid) try {
    if (WrongThread(self->manager)) return RPC_E_WRONG_THREAD;
    return Request(self->manager, Frame::Kind::SupportsErrorInfo, iid);
} ZEM_OLE_CATCH_RETURN()

HRESULT QueryManager(Manager* m, REFIID iid, void** ppv, bool known = false);

HRESULT STDMETHODCALLTYPE FaceQueryInterface(Face* self, REFIID iid, void** ppv) try {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(iid, kProxyManagerSelf)) {
        *ppv = self->manager;
        return S_OK;
    }
    return QueryManager(self->manager, iid, ppv);
} ZEM_OLE_CATCH_RETURN()
ULONG STDMETHODCALLTYPE FaceAddRef(Face* self) try {
    return AddRefManager(self->manager);
} ZEM_OLE_CATCH_RETURN_VALUE(0)
ULONG STDMETHODCALLTYPE FaceRelease(Face* self) try {
    return ReleaseManager(self->manager);
} ZEM_OLE_CATCH_RETURN_VALUE(0)

const void* const kErrorSupportVtable[] = {reinterpret_cast<const void*>(&FaceQueryInterface),
                                           reinterpret_cast<const void*>(&FaceAddRef),
                                           reinterpret_cast<const void*>(&FaceRelease),
                                           reinterpret_cast<const void*>(&SupportsErrorInfo)};

// `known`: the stub already holds that interface, so the owner need not be asked.
HRESULT QueryManager(Manager* m, REFIID iid, void** ppv, bool known) {
    *ppv = nullptr;
    auto existing = [&]() -> Face* {
        if (IsEqualIID(iid, IID_ISupportErrorInfo)) return m->errorSupport.get();
        for (auto& face : m->faces)
            if (IsEqualIID(face->plan->iid, iid)) return face.get();
        // A dual interface's face answers for IDispatch.
        if (IsEqualIID(iid, IID_IDispatch))
            for (auto& face : m->faces)
                if (face->plan->dispatchInfo) return face.get();
        return nullptr;
    };
    {
        std::lock_guard lock(MarshalLock());
        if (Face* face = existing()) {
            ++m->refs;
            *ppv = face;
            return S_OK;
        }
    }
    const InterfacePlan* plan = nullptr;
    if (!IsEqualIID(iid, IID_ISupportErrorInfo)) {
        plan = PlanFor(iid);
        if (!plan) return E_NOINTERFACE;
    }
    if (WrongThread(m)) return RPC_E_WRONG_THREAD;
    // The identity needs no question: the object is there as long as the stub is.
    if (!known && !IsEqualIID(iid, IID_IUnknown)) {
        const HRESULT hr = Request(m, Frame::Kind::QueryInterface, iid);
        if (FAILED(hr)) return hr == RPC_E_DISCONNECTED ? hr : E_NOINTERFACE;
    }
    std::lock_guard lock(MarshalLock());
    Face* face = existing();
    if (!face) {
        if (plan) {
            m->faces.push_back(std::make_unique<Face>(Face{plan->vtable.data(), m, plan}));
            face = m->faces.back().get();
        } else {
            m->errorSupport = std::make_unique<Face>(Face{kErrorSupportVtable, m, nullptr});
            face = m->errorSupport.get();
        }
    }
    ++m->refs;
    *ppv = face;
    return S_OK;
}

// IDispatch on a proxy of a dual interface is answered here from the type description;
// Invoke calls the proxy's own vtable, so each call still crosses once.
HRESULT STDMETHODCALLTYPE FaceGetTypeInfoCount(Face*, UINT* count) try {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
} ZEM_OLE_CATCH_RETURN()
HRESULT STDMETHODCALLTYPE FaceGetTypeInfo(Face* self, UINT index, LCID, ITypeInfo** info) try {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return self->plan->dispatchInfo.CopyTo(info);
} ZEM_OLE_CATCH_RETURN()
HRESULT STDMETHODCALLTYPE FaceGetIDsOfNames(Face* self, REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) try {
    return DispGetIDsOfNames(self->plan->dispatchInfo.get(), names, count, ids);
} ZEM_OLE_CATCH_RETURN()
HRESULT STDMETHODCALLTYPE FaceInvoke(Face* self, DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excep, UINT* argErr) try {
    return self->plan->dispatchInfo->Invoke(self, id, flags, params, result, excep, argErr);
} ZEM_OLE_CATCH_RETURN()

void FaceCall(const MethodPlan& method, void* self, void* result, void** args) {
    auto* face = static_cast<Face*>(self);
    Manager* m = face->manager;
    if (WrongThread(m)) {
        if (method.result == VT_HRESULT)
            *static_cast<ffi_arg*>(result) = static_cast<ffi_arg>(static_cast<ffi_sarg>(RPC_E_WRONG_THREAD));
        else if (method.result != VT_VOID)
            std::memset(result, 0, sizeof(ffi_arg));
        return;
    }
    CallThroughProxy(m->stub, m->owner, face->plan->iid, method, args, result);
}

// The dual interface an IDispatch describes itself with, when a proxy can be made for it.
bool DualInterfaceOf(IDispatch* dispatch, IID& dual) {
    zem::ole::ComPtr<ITypeInfo> info;
    if (FAILED(dispatch->GetTypeInfo(0, 0, info.put())) || !info) return false;
    TYPEATTR* attr = nullptr;
    bool found = false;
    if (SUCCEEDED(info->GetTypeAttr(&attr))) {
        found = PlanFor(attr->guid) != nullptr;  // only dual and oleautomation interfaces have one
        if (found) dual = attr->guid;
        info->ReleaseTypeAttr(attr);
    }
    return found;
}

Manager* ManagerOf(IUnknown* object) {
    void* manager = nullptr;
    if (FAILED(object->QueryInterface(kProxyManagerSelf, &manager))) return nullptr;
    return static_cast<Manager*>(manager);
}

template <class T>
void* Entry(T function) {
    return reinterpret_cast<void*>(function);
}

}  // namespace

const ProxyEntryPoints kProxyEntryPoints = {
    {Entry(&FaceQueryInterface), Entry(&FaceAddRef), Entry(&FaceRelease)},
    {Entry(&FaceGetTypeInfoCount), Entry(&FaceGetTypeInfo), Entry(&FaceGetIDsOfNames), Entry(&FaceInvoke)},
    &FaceCall,
};

HRESULT MarshalToRecord(REFIID iid, IUnknown* object, DWORD flags, Record& record) {
    if (!object) return E_INVALIDARG;
    if (flags != MSHLFLAGS_NORMAL && flags != MSHLFLAGS_TABLESTRONG) return E_INVALIDARG;
    std::shared_ptr<Apartment> here = CurrentApartment();
    if (!here) return CO_E_NOTINITIALIZED;
    zem::ole::ComPtr<IUnknown> face;
    HRESULT hr = object->QueryInterface(iid, face.put_void());
    if (FAILED(hr)) return hr;
    record = Record{kRecordMagic, flags, iid, 0, 0};

    if (Manager* m = ManagerOf(object)) {
        // A proxy hands on the object it stands for.
        std::lock_guard lock(MarshalLock());
        Stub* stub = FindStub(m->stub);
        if (!stub) return RPC_E_DISCONNECTED;
        AddStubRefs(stub, 1);
        record.stub = m->stub;
        record.apartment = m->owner;
        // IDispatch was answered by a dual interface's face: that interface is what goes.
        const auto* answered = reinterpret_cast<const Face*>(face.get());
        if (answered->plan && !IsEqualIID(answered->plan->iid, iid) && IsEqualIID(iid, IID_IDispatch))
            record.iid = answered->plan->iid;
        return S_OK;
    }
    // Another apartment reaches it through a proxy, which needs the interface's description.
    // Asked for as IDispatch, an object goes as the dual interface its type information names.
    if (!here->multi && !PlanFor(iid)) {
        if (!IsEqualIID(iid, IID_IDispatch) || !DualInterfaceOf(static_cast<IDispatch*>(face.get()), record.iid))
            return E_NOINTERFACE;
        hr = object->QueryInterface(record.iid, face.put_void());
        if (FAILED(hr)) return E_NOINTERFACE;
    }
    const IID& held = record.iid;
    zem::ole::ComPtr<IUnknown> identity;
    hr = object->QueryInterface(IID_IUnknown, identity.put_void());
    if (FAILED(hr)) return hr;
    std::lock_guard lock(MarshalLock());
    auto found = here->byIdentity.find(identity.get());
    Stub* stub = found == here->byIdentity.end() ? nullptr : found->second;
    if (!stub) {
        // Everything that allocates comes first: the stub is in both tables or in neither.
        auto made = std::make_unique<Stub>();
        made->id = NewStubId();
        made->apartment = here.get();
        made->faces.reserve(1);
        here->byIdentity.emplace(identity.get(), made.get());
        try {
            RegisterStub(made.get());
        } catch (...) {
            here->byIdentity.erase(identity.get());
            throw;
        }
        made->identity = std::move(identity);
        stub = made.release();
    }
    // The interface marshalled is held from here on, so that unmarshalling needs no question.
    bool holds = false;
    for (auto& entry : stub->faces) holds = holds || IsEqualIID(entry.first, held);
    if (!holds) stub->faces.emplace_back(held, std::move(face));
    AddStubRefs(stub, 1);
    record.stub = stub->id;
    record.apartment = here->id;
    return S_OK;
}

HRESULT UnmarshalRecord(const Record& record, REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (record.magic != kRecordMagic) return E_INVALIDARG;
    const bool normal = record.flags == MSHLFLAGS_NORMAL;
    std::shared_ptr<Apartment> here = CurrentApartment();
    if (!here) {
        if (normal) ReleaseStubRefsNow(record.stub, 1);
        return CO_E_NOTINITIALIZED;
    }
    zem::ole::ComPtr<IUnknown> direct;
    Manager* manager = nullptr;
    Stub* toFree = nullptr;
    bool known = false;
    {
        std::lock_guard lock(MarshalLock());
        Stub* stub = FindStub(record.stub);
        if (!stub) return RPC_E_DISCONNECTED;
        if (stub->apartment == here.get() || stub->apartment->multi) {
            direct = stub->identity;
            if (normal) toFree = ReleaseStubRefs(record.stub, 1);
        } else {
            auto found = Managers().find({here->id, record.stub});
            Manager* m = found == Managers().end() ? nullptr : found->second;
            if (!m) {
                // Made whole before it is entered: a failed allocation leaves no empty entry.
                auto made = std::make_unique<Manager>();
                made->stub = record.stub;
                made->owner = record.apartment;
                made->importer = here->id;
                made->importerThread = here->multi ? 0 : here->threadId;
                Managers().emplace(std::pair{here->id, record.stub}, made.get());
                m = made.release();  // the proxy's, until its last release
            }
            if (!normal) AddStubRefs(stub, 1);
            ++m->stubRefs;
            ++m->refs;  // held while the face is made
            for (auto& entry : stub->faces) known = known || IsEqualIID(entry.first, record.iid);
            manager = m;
        }
    }
    if (direct) {
        const HRESULT hr = direct->QueryInterface(iid, ppv);
        direct.Reset();
        if (toFree) FreeStub(toFree);
        return hr;
    }
    void* face = nullptr;
    HRESULT hr = QueryManager(manager, record.iid, &face, known);
    if (SUCCEEDED(hr)) {
        if (IsEqualIID(iid, record.iid)) {
            *ppv = face;
        } else {
            hr = zem::ole::ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(face))->QueryInterface(iid, ppv);
        }
    }
    ReleaseManager(manager);
    return hr;
}

void ReleaseRecord(const Record& record) {
    if (record.magic != kRecordMagic) return;
    ReleaseStubRefsNow(record.stub, 1);
}

}  // namespace zem::ole::marshal
