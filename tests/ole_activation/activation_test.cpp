/*
 * Checks how a class is found, loaded, created and unloaded through the OLE activation calls,
 * against a real server module on disk. The fixture points the registry at a file in a temporary
 * directory, lets the server register itself there and drops the module again, so a later
 * activation has to find it through the registry. Some tests add registrations of their own or
 * damage the file to reach the error results. Whether the server is loaded is state of the whole
 * process, so objects are released before CoFreeUnusedLibraries is expected to unload it.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "ole/ole.h"
#include "test_server_ids.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The last byte tells these three apart: 00 stays out of the registry, 01 gets a path to a file
// that is not there, and 02 gets a library that is no class server.
ZEM_DEFINE_IID(CLSID_NeverRegistered, 0x0F0E0D0C, 0x0B0A, 0x0908, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00);
ZEM_DEFINE_IID(CLSID_MissingModule, 0x0F0E0D0C, 0x0B0A, 0x0908, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x01);
ZEM_DEFINE_IID(CLSID_NotAServer, 0x0F0E0D0C, 0x0B0A, 0x0908, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x02);

// RTLD_NOLOAD gives a handle only if the module is already in the process, so asking does not load
// it. That handle is a reference too, and dlclose gives it back; otherwise the question itself
// would keep the server loaded.
bool ServerLoaded() {
    void* handle = ::dlopen(ZEM_TEST_SERVER_PATH, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

// Each byte becomes one UTF-16 unit, which holds for ASCII text only.
std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A null value name selects the key's default value, where activation looks for the module path. A
// failed ASSERT leaves this helper but not the test that called it.
void SetDefault(const std::u16string& key, const std::u16string& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: a value of 3 characters takes (3 + 1) * 2
    // = 8.
    ASSERT_EQ(RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

// A GUID in braces is 38 characters, 39 with the terminator, so 40 units hold it.
std::u16string ClsidKey(REFCLSID clsid) {
    OLECHAR text[40];
    StringFromGUID2(clsid, text, 40);
    return u"CLSID\\" + std::u16string(text);
}

// A private registry with the test server registered by its own DllRegisterServer.
class Activation : public ::testing::Test {
protected:
    // The registry file is chosen before anything registers, so that the server's entries land in
    // the temporary directory.
    void SetUp() override {
        temp_.emplace("ole-activation");
        dir_ = temp_->path();
        ::setenv("ZEM_REGISTRY_FILE", (dir_ / "registry.reg").c_str(), 1);
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        HMODULE server = LoadLibraryA(ZEM_TEST_SERVER_PATH);
        ASSERT_NE(server, nullptr);
        auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(server, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
        // This gives back the only reference. Were the module still loaded afterwards, the tests
        // of loading and unloading would prove nothing.
        FreeLibrary(server);
        ASSERT_FALSE(ServerLoaded());
    }
    // Servers are unloaded while COM is still initialised, and the directory with the registry
    // file goes last.
    void TearDown() override {
        CoFreeUnusedLibraries();
        CoUninitialize();
        temp_.reset();
    }

    // The caller owns the one reference that creation gives. A failure is recorded here and
    // returns null, so callers check before use.
    static ITestCounter* CreateCounter() {
        ITestCounter* counter = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                                   reinterpret_cast<void**>(&counter)),
                  S_OK);
        return counter;
    }

    std::optional<zem::support::TempDir> temp_;
    fs::path dir_;
};

TEST_F(Activation, CreatesRegisteredClassByClsid) {
    ITestCounter* counter = CreateCounter();
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->Add(5), S_OK);
    EXPECT_EQ(counter->Add(7), S_OK);
    LONG total = 0;
    EXPECT_EQ(counter->Get(&total), S_OK);
    // 5 + 7 = 12 shows that both calls reached one object that keeps its state.
    EXPECT_EQ(total, 12);
    EXPECT_EQ(OleRun(counter), S_OK);
    counter->Release();
}

TEST_F(Activation, CreatesRegisteredClassByProgId) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(kTestCounterProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestCounter);
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    object->Release();

    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestCounter, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), kTestCounterProgId);
    // The name was allocated for the caller by the COM task allocator, so it is freed there and
    // not with delete.
    CoTaskMemFree(progId);
}

TEST_F(Activation, ProgIdLookups) {
    struct Case {
        const char16_t* progId;
        HRESULT expected;
        CLSID clsid;
    };
    // A class id in braces is accepted as a name, in either letter case. The fourth entry lacks
    // the last two digits and is refused, as are an unknown name, one with the registry's key
    // separator and an empty one.
    const Case cases[] = {
        {u"zemtest.COUNTER.1", S_OK, CLSID_TestCounter},  // names compare without case
        {u"{6A1E0C31-52D4-4B7E-9A11-3C705E218801}", S_OK, CLSID_TestCounter},
        {u"{6a1e0c31-52d4-4b7e-9a11-3c705e218801}", S_OK, CLSID_TestCounter},
        {u"{6A1E0C31-52D4-4B7E-9A11-3C705E2188}", CO_E_CLASSSTRING, GUID_NULL},
        {u"ZemTest.NoSuchClass", CO_E_CLASSSTRING, GUID_NULL},
        {u"ZemTest\\Counter", CO_E_CLASSSTRING, GUID_NULL},
        {u"", CO_E_CLASSSTRING, GUID_NULL},
    };
    for (const auto& c : cases) {
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), c.expected) << std::string(c.progId, c.progId + 1);
        EXPECT_EQ(clsid, c.clsid);
    }
    // Starting from a non-null pointer shows that the failing call itself clears the output.
    LPOLESTR progId = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(ProgIDFromCLSID(CLSID_NeverRegistered, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
}

// The cases stop activation at successive stages: no class entry, a module that cannot be loaded,
// a module without the factory export, and an export that refuses the class. The last case asks
// for a local server and gets the same result as a class that is not registered.
TEST_F(Activation, ActivationFailures) {
    SetDefault(ClsidKey(CLSID_MissingModule) + u"\\InprocServer32", Utf16((dir_ / "missing.dll").string()));
    SetDefault(ClsidKey(CLSID_NotAServer) + u"\\InprocServer32", Utf16(ZEM_OLE_LIBRARY_PATH));
    struct Case {
        const char* name;
        CLSID clsid;
        DWORD context;
        HRESULT expected;
    };
    const Case cases[] = {
        {"not registered", CLSID_NeverRegistered, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        {"module missing", CLSID_MissingModule, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
        {"module without DllGetClassObject", CLSID_NotAServer, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
        {"server refuses the class", CLSID_TestNotServed, CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE},
        {"out of process only", CLSID_TestCounter, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
    };
    for (const auto& c : cases) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.context, IID_IUnknown, &object), c.expected) << c.name;
        EXPECT_EQ(object, nullptr) << c.name;
    }
}

TEST_F(Activation, DamagedRegistryIsReadError) {
    // Written over the registration on purpose: activation must not take it as "not registered".
    FILE* f = std::fopen((dir_ / "registry.reg").c_str(), "w");
    // The key line has no closing bracket and the line after it is no entry, so the file cannot be
    // parsed.
    std::fputs("Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\CLSID\nbroken\n", f);
    std::fclose(f);
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_READREGDB);
}

// The controlling object of an aggregation. It answers IUnknown itself and passes other interfaces
// to the inner object. It lives on the test's stack, so Release only counts and never deletes.
class Outer final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        // The inner pointer is null until creation has returned it.
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    IUnknown* inner = nullptr;
    ULONG refs = 1;
};

TEST_F(Activation, AggregationPassesTheOuterUnknown) {
    Outer outer;
    // An outer object needs the inner object's own IUnknown to control it, so asking for another
    // interface while aggregating is refused.
    void* refused = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, &outer, CLSCTX_INPROC_SERVER, IID_ITestCounter, &refused),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);

    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    ITestCounter* counter = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_ITestCounter, reinterpret_cast<void**>(&counter)), S_OK);
    // The aggregated interface counts its references on the outer object.
    EXPECT_EQ(outer.refs, 2u);
    IUnknown* back = nullptr;
    // By the identity rule of COM, IUnknown asked for through an inner interface is the outer
    // object.
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, &outer);
    back->Release();
    counter->Release();
    EXPECT_EQ(outer.refs, 1u);
    // This reference is the inner object's own and is not part of outer.refs, so it needs its own
    // release.
    outer.inner->Release();
}

TEST_F(Activation, UnusedServerIsUnloadedOnlyWhenItAgrees) {
    ITestCounter* counter = CreateCounter();
    ASSERT_NE(counter, nullptr);
    EXPECT_TRUE(ServerLoaded());
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded()) << "unloaded while an object was alive";
    counter->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());
    // And it comes back on the next activation.
    counter = CreateCounter();
    ASSERT_NE(counter, nullptr);
    // Starting at -1 means that a 0 was really written, by an object that has not counted yet.
    LONG total = -1;
    counter->Get(&total);
    EXPECT_EQ(total, 0);
    counter->Release();
}

TEST_F(Activation, ClassObjectIsTheServersFactory) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // A client's reference on the class object keeps the server.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded());
    ITestCounter* counter = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestCounter, reinterpret_cast<void**>(&counter)), S_OK);
    counter->Release();
    factory->Release();
    // Both the counter and the factory must be gone before the server agrees to unload.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());
}

}  // namespace
