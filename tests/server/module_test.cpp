/*
 * Checks what the module offers its clients: creation by ProgID, class objects, aggregation,
 * exported symbols, the version record and unloading. Most tests use ModuleHost, which loads the
 * module and calls its entry points directly; those that go through COM activation by ProgID must
 * call Register() first, since activation looks the class up in the registry. The unload test
 * stands apart from that fixture, because the fixture's own handle would keep the module in
 * memory. Objects and class objects have to be released before a test expects the module to be
 * idle.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "ZemAudioFileWMA3.h"
#include "audio_info_reading.h"
#include "module_host.h"
#include "server/version_info.h"
#include "support/commands.h"

namespace {

using zem::atl::ComPtr;
using zem::test::ModuleHost;

// An outer object that only counts what its inner object delegates to it.
class CountingOuter final : public IUnknown {
public:
    // Only IUnknown is answered, so an inner object gets no other interface from its outer. A
    // refused request still adds to queries, but leaves a null pointer and no reference.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        ++queries;
        if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Reaching zero deletes nothing, since the tests keep the object on the stack. A count back at
    // zero shows that each AddRef was matched by a Release.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 0;
    int queries = 0;
};

TEST_F(ModuleHost, CreatesAudioInfoByEitherProgIdAndReadsEveryProperty) {
    ASSERT_EQ(Register(), S_OK);
    // The versioned and the version-independent name must lead to the same class, so both go
    // through the same checks.
    for (const char16_t* progId : {u"ZemAudioFileWMA3.AudioInfo.1", u"ZemAudioFileWMA3.AudioInfo"}) {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_AudioInfo));
        ComPtr<IAudioInfo> info;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioInfo, info.put_void()), S_OK);
        zem::test::AudioInfoReading reading;
        ASSERT_TRUE(zem::test::ReadAudioInfo(info.get(), &reading));
        EXPECT_EQ(reading, zem::test::ZeroReading(VT_I8));

        ComPtr<IUnknown> none;
        EXPECT_EQ(info->QueryInterface(IID_ISupportErrorInfo, none.put_void()), E_NOINTERFACE);
        ComPtr<IDispatch> dispatch;
        EXPECT_EQ(info->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
        UINT typeInfos = 0;
        EXPECT_EQ(dispatch->GetTypeInfoCount(&typeInfos), S_OK);
        // A count of 1 is how IDispatch says that it has type information; 0 would mean none.
        EXPECT_EQ(typeInfos, 1u);
    }
}

// The fixture has the module loaded, yet creation must still fail: activation goes by the
// registry, which is empty here, and not by what is in memory.
TEST_F(ModuleHost, CreationFailsUntilRegistered) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"ZemAudioFileWMA3.AudioInfo.1", &clsid), CO_E_CLASSSTRING);
    ComPtr<IAudioInfo> info;
    EXPECT_EQ(CoCreateInstance(CLSID_AudioInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioInfo, info.put_void()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ModuleHost, LockCountAndCanUnloadNowFollowObjectsFactoriesAndServerLocks) {
    // The steps below only mean something if the module starts idle, with nothing held from
    // before.
    ASSERT_EQ(CanUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory;
    ComPtr<IAudioInfo> object;
    ComPtr<IUnknown> aggregated;
    CountingOuter outer;
    // The steps share the pointers above and depend on their order. Three things are held after
    // the third step; letting go of the class object and the plain object still leaves the
    // aggregated one, so S_OK comes only at the sixth step.
    const struct Step {
        const char* what;
        std::function<void()> run;
        HRESULT canUnload;
    } steps[] = {
        {"client holds the class object", [&] { ASSERT_EQ(GetClassObject(CLSID_AudioInfo, IID_IClassFactory, factory.put_void()), S_OK); }, S_FALSE},
        {"an object is made", [&] { ASSERT_EQ(factory->CreateInstance(nullptr, IID_IAudioInfo, object.put_void()), S_OK); }, S_FALSE},
        {"an aggregated object is made", [&] { ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, aggregated.put_void()), S_OK); }, S_FALSE},
        {"the class object is let go", [&] { factory.Reset(); }, S_FALSE},
        {"the plain object is let go", [&] { object.Reset(); }, S_FALSE},
        {"the aggregated object is let go", [&] { aggregated.Reset(); }, S_OK},
        {"the class object is asked for again", [&] { ASSERT_EQ(GetClassObject(CLSID_AudioInfo, IID_IClassFactory, factory.put_void()), S_OK); }, S_FALSE},
        {"LockServer(TRUE) and the class object let go", [&] { ASSERT_EQ(factory->LockServer(TRUE), S_OK); factory.Reset(); }, S_FALSE},
        {"LockServer(FALSE)", [&] {
             // The previous step released the class object, so it is fetched again to undo the
             // lock. The lock thus belongs to the module and not to the pointer it was made
             // through, and S_OK needs both the unlock and the Reset.
             ASSERT_EQ(GetClassObject(CLSID_AudioInfo, IID_IClassFactory, factory.put_void()), S_OK);
             ASSERT_EQ(factory->LockServer(FALSE), S_OK);
             factory.Reset();
         }, S_OK},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(CanUnloadNow(), step.canUnload) << step.what;
    }
    // The outer's references must balance once the aggregated object is gone.
    EXPECT_EQ(outer.refs, 0u);
}

// COM lets an outer object ask only for IUnknown at creation, because it needs the inner object's
// own IUnknown, the one that does not delegate, to control its lifetime.
TEST_F(ModuleHost, AggregationAcceptsOnlyIUnknownAndDelegatesToTheOuter) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(GetClassObject(CLSID_AudioInfo, IID_IClassFactory, factory.put_void()), S_OK);
    const struct {
        const char* what;
        const IID* iid;
        HRESULT hr;
    } cases[] = {
        {"IUnknown", &IID_IUnknown, S_OK},
        {"IAudioInfo", &IID_IAudioInfo, CLASS_E_NOAGGREGATION},
        {"IDispatch", &IID_IDispatch, CLASS_E_NOAGGREGATION},
        {"IObjectWithSite", &IID_IObjectWithSite, CLASS_E_NOAGGREGATION},
    };
    for (const auto& c : cases) {
        CountingOuter outer;
        // The pointer starts as a non-null marker, so finding null after a refusal proves that
        // CreateInstance cleared it.
        void* made = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->CreateInstance(&outer, *c.iid, &made), c.hr) << c.what;
        // A refused creation must leave nothing behind: no object and no reference on the outer.
        if (FAILED(c.hr)) {
            EXPECT_EQ(made, nullptr) << c.what;
            EXPECT_EQ(outer.refs, 0u) << c.what;
            continue;
        }
        ComPtr<IUnknown> inner;
        // Attach takes over the reference that CreateInstance handed out, so it is released once,
        // when inner goes out of scope.
        inner.Attach(static_cast<IUnknown*>(made));
        // The inner object's interfaces count on the outer, which owns the identity.
        ComPtr<IAudioInfo> info;
        ASSERT_EQ(inner->QueryInterface(IID_IAudioInfo, info.put_void()), S_OK);
        // The single reference is the one info holds. The inner IUnknown keeps its own count and
        // adds none, otherwise the two objects would keep each other alive.
        EXPECT_EQ(outer.refs, 1u);
        ComPtr<IUnknown> identity;
        EXPECT_EQ(info->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
        // Asking any interface of the aggregate for IUnknown has to give the outer's pointer,
        // since COM compares those pointers to tell whether two interfaces belong to one object.
        EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
        // Released here because it counts on the outer too; kept, it would leave the count at 1 in
        // the last check.
        identity.Reset();
        // Starting from -1 shows that the getter really wrote the 0.
        LONG rate = -1;
        EXPECT_EQ(info->get_SampleRate(&rate), S_OK);
        EXPECT_EQ(rate, 0);
        info.Reset();
        EXPECT_EQ(outer.refs, 0u);
    }
}

TEST_F(ModuleHost, ClassObjectRequests) {
    const CLSID unknownClass{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
    const struct {
        const char* what;
        const CLSID* clsid;
        const IID* iid;
        bool nullOut;
        HRESULT hr;
    } cases[] = {
        {"IClassFactory of AudioInfo", &CLSID_AudioInfo, &IID_IClassFactory, false, S_OK},
        {"IUnknown of AudioInfo", &CLSID_AudioInfo, &IID_IUnknown, false, S_OK},
        {"an interface the class object lacks", &CLSID_AudioInfo, &IID_IAudioInfo, false, E_NOINTERFACE},
        {"a class the module does not serve", &unknownClass, &IID_IClassFactory, false, CLASS_E_CLASSNOTAVAILABLE},
        {"the type library's identifier", &LIBID_ZemAudioFileWMA3Lib, &IID_IClassFactory, false, CLASS_E_CLASSNOTAVAILABLE},
        {"no out pointer", &CLSID_AudioInfo, &IID_IClassFactory, true, E_POINTER},
    };
    for (const auto& c : cases) {
        ComPtr<IUnknown> got;
        // An IUnknown pointer can receive any of these interfaces, as every COM interface begins
        // with the IUnknown methods. In the row without an out pointer, got is not passed at all
        // and stays null.
        EXPECT_EQ(GetClassObject(*c.clsid, *c.iid, c.nullOut ? nullptr : got.put_void()), c.hr) << c.what;
        if (FAILED(c.hr)) {
            EXPECT_EQ(got.get(), nullptr) << c.what;
        }
    }

    ComPtr<IClassFactory> first, second;
    ASSERT_EQ(GetClassObject(CLSID_AudioInfo, IID_IClassFactory, first.put_void()), S_OK);
    ASSERT_EQ(GetClassObject(CLSID_AudioInfo, IID_IClassFactory, second.put_void()), S_OK);
    // The first pointer is still held during the second request, so equal addresses mean one
    // shared class object and not memory used again.
    EXPECT_EQ(first.get(), second.get());
}

// The symbols the dynamic loader can see, as the platform's binutils list them.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::set<std::string> symbols;
    // The posix format puts the symbol's name first on its line, followed by type, value and size,
    // so the first field is all that is read. The path is quoted because the command is passed as
    // one text.
    std::istringstream lines(zem::support::runText("nm -D --defined-only --format=posix " + zem::support::shellQuoted(path)));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (!name.empty()) symbols.insert(name);
    }
    return symbols;
}

TEST_F(ModuleHost, ExportsTheEntryPointsAndNothingOfTheClasses) {
    const std::set<std::string> expected = {
        "DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer",
        // The version record and the carried type library, which stand for a Windows module's resources.
        "ZemGetVersionInfo", "zem_typelib_1", "zem_typelib_1_size"};
    // Comparing whole sets fails on an extra symbol as well as on a missing one, so a class that
    // becomes visible by accident is caught.
    EXPECT_EQ(DefinedDynamicSymbols(ModulePath()), expected);
}

TEST_F(ModuleHost, VersionRecord) {
    auto get = reinterpret_cast<ZemGetVersionInfoFunction>(Export(kZemGetVersionInfoExport));
    ASSERT_NE(get, nullptr);
    const ZemVersionInfo* v = get();
    ASSERT_NE(v, nullptr);
    // The last number of each version is taken from the record itself, so a new build needs no
    // change here but text and number must agree: a fileVersion[3] of 7 requires the text 3.0.0.7.
    const struct {
        const char* field;
        const OLECHAR* value;
        std::u16string expected;
    } texts[] = {
        {"ProductName", v->productName, u"ZemAudioFileWMA3 Module"},
        {"FileDescription", v->fileDescription, u"ZemAudioFileWMA3   ActiveX DLL"},
        {"InternalName", v->internalName, u"ZemAudioFileWMA3.dll"},
        {"OriginalFilename", v->originalFilename, u"ZemAudioFileWMA3.dll"},
        {"FileVersion", v->fileVersionText, u"3.0.0." + zem::test::Wide(std::to_string(v->fileVersion[3]))},
        {"ProductVersion", v->productVersionText, u"3.0.0." + zem::test::Wide(std::to_string(v->productVersion[3]))},
    };
    for (const auto& t : texts) {
        // Stops before a null pointer is made into a string, which would be undefined behaviour.
        ASSERT_NE(t.value, nullptr) << t.field;
        EXPECT_EQ(std::u16string(t.value), t.expected) << t.field;
    }
    EXPECT_EQ(v->fileVersion[0], 3);
    EXPECT_EQ(v->fileVersion[1], 0);
    EXPECT_EQ(v->fileVersion[2], 0);
    EXPECT_EQ(v->language, 0x0409);
    EXPECT_EQ(v->codePage, 1200);
}

}  // namespace

namespace {

// RTLD_NOLOAD gives a handle only when the library is already in memory. That handle counts as a
// use, so it is closed again or the question itself would keep the module loaded.
bool IsLoaded(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// Frees its handle after registering, so the caller starts without a hold on the module. A failed
// load or a missing export gives E_FAIL.
HRESULT RegisterModuleOnce() {
    HMODULE module = LoadLibraryA(ZEM_MODULE_PATH);
    if (!module) return E_FAIL;
    auto run = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module, "DllRegisterServer"));
    const HRESULT hr = run ? run() : E_FAIL;
    FreeLibrary(module);
    return hr;
}

// Without a handle of the test's own, the module's life is the activation's:
// it goes when it agrees to, and a new request sets it up afresh.
TEST(ModuleUnload, GoesWhenIdleAndComesBackSetUpAfresh) {
    zem::test::PrivateRegistry registry;
    // The destructor leaves the apartment even when a failed ASSERT returns early. The constructor
    // uses EXPECT because ASSERT contains a return, which a constructor does not allow.
    struct Apartment {
        Apartment() { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
        ~Apartment() { CoUninitialize(); }
    } apartment;
    // Earlier tests of this program may have left the module loaded by the activation.
    CoFreeUnusedLibraries();
    ASSERT_EQ(RegisterModuleOnce(), S_OK);
    // If the module were still loaded here, the rounds below could not show that activation loads
    // it.
    ASSERT_FALSE(IsLoaded(ZEM_MODULE_PATH));
    // The second round can only succeed if the module was loaded and set up again after the first
    // one unloaded it.
    for (int round = 0; round < 2; ++round) {
        ComPtr<IAudioInfo> info;
        ASSERT_EQ(CoCreateInstance(CLSID_AudioInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioInfo, info.put_void()),
                  S_OK)
            << round;
        // Asked while info is alive, the module has to refuse, and the call on info that follows
        // would crash if it had gone.
        CoFreeUnusedLibraries();
        EXPECT_TRUE(IsLoaded(ZEM_MODULE_PATH)) << "an object is alive, round " << round;
        LONG align = 0;
        EXPECT_EQ(info->get_BlockAlign(&align), S_OK);
        EXPECT_EQ(align, 1);
        // The last reference must go first; only then may the next CoFreeUnusedLibraries() call
        // unload the module.
        info.Reset();
        CoFreeUnusedLibraries();
        EXPECT_FALSE(IsLoaded(ZEM_MODULE_PATH)) << "idle, round " << round;
    }
}

}  // namespace
