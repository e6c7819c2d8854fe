// A minimal in-process server for the activation tests: one class (a counter)
// with a plain class factory, aggregation through a non-delegating unknown,
// and registration that finds the module's own path.
#include <atomic>
#include <string>

#include "test_server_ids.h"

// C linkage keeps the exported names unmangled for GetProcAddress, and default visibility exports
// them even when the build hides symbols.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// References to the factory are counted here as well. DllCanUnloadNow agrees to unloading just
// when the sum is zero.
std::atomic<LONG> g_locks{0};    // objects alive plus LockServer(TRUE) calls
// Counts the Counter objects alone, so that TestServerObjectCount is not disturbed by factory
// references or locks.
std::atomic<LONG> g_objects{0};

// Has two sets of IUnknown methods. Those of inner_ keep the reference count and delete the
// object; those of ITestCounter forward to outer_. Without an outer object outer_ points at
// inner_, so both ways reach the same count.
class Counter final : public ITestCounter {
public:
    // outer is stored without AddRef: the outer object owns this one, and a reference back would
    // keep both alive for ever.
    explicit Counter(IUnknown* outer) : inner_(this), outer_(outer ? outer : &inner_) { ++g_locks, ++g_objects; }
    ~Counter() { --g_locks, --g_objects; }

    // Returns a borrowed pointer; the caller adds or takes over a reference itself.
    IUnknown* Inner() { return &inner_; }

    // ITestCounter: IUnknown goes to whoever controls the object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
    ULONG STDMETHODCALLTYPE AddRef() override { return outer_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return outer_->Release(); }
    HRESULT STDMETHODCALLTYPE Add(LONG amount) override {
        total_ += amount;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Get(LONG* total) override {
        if (!total) return E_POINTER;
        *total = total_;
        return S_OK;
    }

private:
    // The non-delegating unknown. It answers for the Counter itself, whereas a query through
    // ITestCounter reaches the outer object first when there is one.
    struct InnerUnknown final : IUnknown {
        explicit InnerUnknown(Counter* owner) : owner(owner) {}
        Counter& self() { return *owner; }
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            if (IsEqualIID(riid, IID_IUnknown)) {
                *ppv = static_cast<IUnknown*>(this);
            } else if (IsEqualIID(riid, IID_ITestCounter)) {
                *ppv = static_cast<ITestCounter*>(&self());
            } else {
                *ppv = nullptr;
                return E_NOINTERFACE;
            }
            // The call goes through the returned pointer on purpose. For IUnknown it raises refs
            // here; for ITestCounter it goes to outer_, so in an aggregate the outer object's
            // count rises.
            static_cast<IUnknown*>(*ppv)->AddRef();
            return S_OK;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
        ULONG STDMETHODCALLTYPE Release() override {
            // The count is copied first because refs lies inside the Counter that is about to be
            // deleted.
            ULONG left = --refs;
            if (left == 0) delete &self();
            return left;
        }
        Counter* owner;
        // Starts at 1: this reference belongs to whoever created the object, here CreateInstance.
        ULONG refs = 1;
    };

    InnerUnknown inner_;
    IUnknown* outer_;
    LONG total_ = 0;
};

class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is static; a reference held by a client keeps the module loaded.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++g_locks); }
    // Nothing is deleted at zero, since g_factory is a static object.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--g_locks); }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // An outer object must ask for IUnknown, because the non-delegating unknown is the one
        // pointer through which it can control the inner object's lifetime.
        if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        auto* counter = new Counter(outer);
        // The creation reference passes to the outer object, so there is neither AddRef nor
        // Release here.
        if (outer) {
            *ppv = counter->Inner();
            return S_OK;
        }
        // The query takes refs from 1 to 2 and the Release below back to 1, which is the client's.
        // If the interface is unknown, refs goes from 1 to 0, the object is deleted and the caller
        // gets null with E_NOINTERFACE.
        HRESULT hr = counter->Inner()->QueryInterface(riid, ppv);
        counter->Inner()->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }
};

Factory g_factory;

std::u16string ClsidKey(REFCLSID clsid) {
    // The braced text takes 38 characters and a terminator, so 40 is enough.
    OLECHAR text[40];
    StringFromGUID2(clsid, text, 40);
    return std::u16string(u"CLSID\\") + text;
}

HRESULT SetDefault(const std::u16string& key, const std::u16string& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return E_FAIL;
    // A null value name sets the key's default value. The size is in bytes and includes the
    // terminator: a text of 2 characters gives (2 + 1) * 2 = 6.
    LSTATUS status = RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    // Closed before the status is looked at, so that a failed write does not leak the handle.
    RegCloseKey(handle);
    return status == ERROR_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace

TEST_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // CLSID_TestNotServed ends here too: it is registered to this module, but the module has no
    // factory for it.
    if (!IsEqualCLSID(clsid, CLSID_TestCounter)) return CLASS_E_CLASSNOTAVAILABLE;
    // The query adds the client's reference, which goes into g_locks and holds off unloading.
    return g_factory.QueryInterface(riid, ppv);
}

TEST_EXPORT HRESULT DllCanUnloadNow() { return g_locks == 0 ? S_OK : S_FALSE; }

TEST_EXPORT HRESULT DllRegisterServer() {
    OLECHAR path[4096];
    // The address of a function in this module finds the module itself; a null handle would give
    // the executable's path instead.
    HMODULE self = ZemModuleFromAddress(reinterpret_cast<const void*>(&DllRegisterServer));
    if (!self || GetModuleFileNameW(self, path, 4096) == 0) return E_FAIL;
    OLECHAR clsid[40];
    StringFromGUID2(CLSID_TestCounter, clsid, 40);
    // The ProgID and the CLSID point at each other, so either can be looked up from the other. The
    // loop stops at the first key that cannot be written.
    for (const auto& [key, value] : {std::pair<std::u16string, std::u16string>{ClsidKey(CLSID_TestCounter), u"TestCounter Class"},
                                     {ClsidKey(CLSID_TestCounter) + u"\\InprocServer32", path},
                                     {ClsidKey(CLSID_TestCounter) + u"\\ProgID", kTestCounterProgId},
                                     {ClsidKey(CLSID_TestNotServed) + u"\\InprocServer32", path},
                                     {kTestCounterProgId, u"TestCounter Class"},
                                     {std::u16string(kTestCounterProgId) + u"\\CLSID", clsid}})
        if (HRESULT hr = SetDefault(key, value); FAILED(hr)) return hr;
    return S_OK;
}

// Results are ignored, so removing keys that do not exist still gives S_OK. Deleting a tree takes
// its InprocServer32, ProgID or CLSID subkeys along.
TEST_EXPORT HRESULT DllUnregisterServer() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, ClsidKey(CLSID_TestCounter).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, ClsidKey(CLSID_TestNotServed).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kTestCounterProgId);
    return S_OK;
}

TEST_EXPORT HMODULE TestServerLoadLibrary(const char* name) {
    // If the compiler turned this into a jump, the return address would lie in the test executable
    // and its folder would be searched in place of the server's.
    HMODULE module = LoadLibraryA(name);
    // Not a tail call: the loader must see this module as the caller.
    asm volatile("" ::: "memory");
    return module;
}

TEST_EXPORT LONG TestServerObjectCount() { return g_objects; }
