// The component module's registration of its library and late binding to its
// objects through it.
#include <filesystem>

#include "ZemAudioFileWMA3.h"
#include "support.h"
#include "sample_files.h"

namespace zem::typelib_test {
namespace {

const std::string kLibId = "{49297B60-FA59-4AD9-89CB-5B3FBDD2E330}";
const std::string kMarshaller = "{00020424-0000-0000-C000-000000000046}";

// The interfaces the library registers, with their names.
const std::pair<const char*, const char*> kInterfaces[] = {
    {"{B2516621-1A80-447B-B090-EBC4DD7BA753}", "IAudioFileWMA3"},
    {"{CDB2B58C-A03E-440F-857C-E91E560AA1B3}", "IAudioInfo"},
    {"{8F8A2046-6831-4AB6-B094-582D967D2B5A}", "IAudioFormatWMA"},
    {"{3F751AEE-B933-4E7A-9CB5-2DF0D2E12FBA}", "IAudioFormat"},
    {"{8CF08A28-7220-4DAF-84A6-C9CC94245EA0}", "_IAudioBroadcastServiceWMA3Events"},
    {"{0DA8256B-3FC5-45B1-936F-39888B6C3619}", "IAudioBroadcastServiceWMA3"},
    {"{16239412-AED8-4FC0-8823-AE15431A6C01}", "IAudioFileWMAInformation3"},
};

// Expected rows in the form RegistryRows produces: 12 for the library and the root keys, then nine
// for each of the seven interfaces, 75 in all. An empty default value still has a row, so the one
// for HELPDIR ends in a bare equals sign.
std::set<std::string> TypeLibraryRows(const std::string& modulePath) {
    const std::string version = "TypeLib\\" + kLibId + "\\1.0";
    std::set<std::string> rows = {
        "[TypeLib]",
        "[TypeLib\\" + kLibId + "]",
        "[" + version + "]",
        version + "|@=ZemAudioFileWMA 3.0 Type Library",
        "[" + version + "\\0]",
        "[" + version + "\\0\\win32]",
        version + "\\0\\win32|@=" + modulePath,
        "[" + version + "\\FLAGS]",
        version + "\\FLAGS|@=0",
        "[" + version + "\\HELPDIR]",
        version + "\\HELPDIR|@=",
        "[Interface]",
    };
    for (const auto& [iid, name] : kInterfaces) {
        const std::string key = std::string("Interface\\") + iid;
        rows.insert({"[" + key + "]", key + "|@=" + name, "[" + key + "\\ProxyStubClsid]",
                     key + "\\ProxyStubClsid|@=" + kMarshaller, "[" + key + "\\ProxyStubClsid32]",
                     key + "\\ProxyStubClsid32|@=" + kMarshaller, "[" + key + "\\TypeLib]",
                     key + "\\TypeLib|@=" + kLibId, key + "\\TypeLib|Version=1.0"});
    }
    return rows;
}

std::set<std::string> RowsUnder(const char* root) {
    std::set<std::string> rows = RegistryRows(Wide(root));
    return rows;
}

// Sets up the private registry before loading the module and takes both down in reverse, so the
// module is released while that registry is still there. Registration is left to the tests, as one
// of them works without it.
class Component : public PrivateRegistry {
protected:
    void SetUp() override {
        PrivateRegistry::SetUp();
        module_ = LoadLibraryA(ModulePath().c_str());
        ASSERT_NE(module_, nullptr);
        char path[4096] = {};
        // The path is asked back from the loaded module because the win32 row is compared with it
        // letter for letter.
        ASSERT_GT(GetModuleFileNameA(module_, path, sizeof path), 0u);
        modulePath_ = path;
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
        PrivateRegistry::TearDown();
    }
    HRESULT Register() {
        return reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module_, "DllRegisterServer"))();
    }
    HRESULT Unregister() {
        return reinterpret_cast<PFN_DllUnregisterServer>(GetProcAddress(module_, "DllUnregisterServer"))();
    }

    HMODULE module_ = nullptr;
    std::string modulePath_;
};

// Runs first in this program, while no type information of the module has been
// fetched: what is learnt once is kept for the life of the module.
TEST_F(Component, LateBindingNeedsTheRegisteredLibraryAndTheVtableDoesNot) {
    ASSERT_EQ(Register(), S_OK);
    // Taking out just the type library leaves the class registration in place, so the object can
    // be made while its type information cannot be found.
    ASSERT_EQ(UnRegisterTypeLib(LIBID_ZemAudioFileWMA3Lib, 1, 0, 0, SYS_WIN32), S_OK);
    ComPtr<IAudioInfo> info;
    ASSERT_EQ(CoCreateInstance(CLSID_AudioInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioInfo, info.put_void()), S_OK);
    LONG rate = -1;
    EXPECT_EQ(info->get_SampleRate(&rate), S_OK);

    LPOLESTR names[] = {const_cast<LPOLESTR>(u"SampleRate")};
    DISPID id = 0;
    EXPECT_EQ(info->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), TYPE_E_LIBNOTREGISTERED);
    CallResult failed;
    // Identifier 1 is passed directly because the name lookup above has just failed; Invoke has to
    // fail for the same reason.
    Call(info.get(), 1, DISPATCH_PROPERTYGET, {}, failed);
    EXPECT_EQ(failed.hr, TYPE_E_LIBNOTREGISTERED);
    ComPtr<ITypeInfo> none;
    EXPECT_EQ(info->GetTypeInfo(0, LOCALE_USER_DEFAULT, none.put()), TYPE_E_LIBNOTREGISTERED);

    // The same object is used again after registering: a failed lookup must not be remembered, or
    // these calls would go on failing.
    ASSERT_EQ(Register(), S_OK);
    EXPECT_EQ(info->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, 1);
    CallResult works;
    Call(info.get(), id, DISPATCH_PROPERTYGET, {}, works);
    EXPECT_EQ(works.hr, S_OK);
    EXPECT_EQ(works.value.vt(), VT_I4);
    // The late-bound value is checked against the one read through the vtable, so the test needs
    // no fixed sample rate.
    EXPECT_EQ(works.value->lVal, rate);
    UINT count = 0;
    EXPECT_EQ(info->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
}

TEST_F(Component, RegistrationWritesTheLibraryAndItsInterfacesAndNothingElse) {
    ASSERT_EQ(Register(), S_OK);
    std::set<std::string> typelib = RowsUnder("TypeLib");
    const std::set<std::string> interfaces = RowsUnder("Interface");
    typelib.insert(interfaces.begin(), interfaces.end());
    // Equality of the sets catches missing rows and extra ones alike.
    EXPECT_EQ(typelib, TypeLibraryRows(modulePath_));
    // Beyond these and the class scripts' keys nothing is written.
    for (const std::string& row : RegistryRows()) {
        // rfind with position 0 is a prefix test. Key rows start with a bracket and value rows do
        // not, hence the two forms of each root.
        const bool ours = row.rfind("[AppID", 0) == 0 || row.rfind("AppID", 0) == 0 || row.rfind("[CLSID", 0) == 0 ||
                          row.rfind("CLSID", 0) == 0 || row.find("ZemAudioFileWMA3.") != std::string::npos ||
                          typelib.count(row);
        EXPECT_TRUE(ours) << row;
    }
    const std::set<std::string> once = RegistryRows();
    ASSERT_EQ(Register(), S_OK);
    EXPECT_EQ(RegistryRows(), once);

    ASSERT_EQ(Unregister(), S_OK);
    // The AppID and CLSID root keys stay behind empty, while TypeLib and Interface go altogether.
    EXPECT_EQ(RegistryRows(), (std::set<std::string>{"[AppID]", "[CLSID]"}));
}

TEST_F(Component, ARegisteredLibraryIsFoundByIdentifierAndVersion) {
    const std::string tlb = std::filesystem::path(modulePath_).replace_extension(".tlb").string();
    ComPtr<ITypeLib> fromFile;
    const std::u16string path = Wide(tlb);
    ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, fromFile.put()), S_OK);
    ComPtr<ITypeLib> byId;
    // Loading with REGKIND_NONE leaves the registry alone, so looking the library up by identifier
    // must still fail here.
    EXPECT_EQ(LoadRegTypeLib(LIBID_ZemAudioFileWMA3Lib, 1, 0, 0, byId.put()), TYPE_E_LIBNOTREGISTERED);
    ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, fromFile.put()), S_OK);
    BSTR registered = nullptr;
    // This lookup names language 0x409 and the later ones 0; the one registration has to answer
    // both. The returned string belongs to the caller, who frees it.
    ASSERT_EQ(QueryPathOfRegTypeLib(LIBID_ZemAudioFileWMA3Lib, 1, 0, 0x409, &registered), S_OK);
    EXPECT_EQ(Bstr::CopyOf(registered).ToUtf8(), tlb);
    SysFreeString(registered);
    EXPECT_EQ(LoadRegTypeLib(LIBID_ZemAudioFileWMA3Lib, 1, 0, 0, byId.put()), S_OK);
    // The major version has to match exactly, and a minor version above the registered one is
    // refused: with 1.0 registered, 2.0 and 1.1 both fail.
    EXPECT_EQ(LoadRegTypeLib(LIBID_ZemAudioFileWMA3Lib, 2, 0, 0, byId.put()), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(LoadRegTypeLib(LIBID_ZemAudioFileWMA3Lib, 1, 1, 0, byId.put()), TYPE_E_LIBNOTREGISTERED);
}

std::string FirstSample() { return (zem::test::SamplesDir() / "mutagen-silence-1.wma").string(); }

TEST_F(Component, TheFileClassAnswersLateBoundCalls) {
    ZEM_NEED_SAMPLES();
    ASSERT_EQ(Register(), S_OK);
    // The file class makes its converter through the registry.
    HMODULE converter = LoadLibraryA((BinFolder() + "/ZemAudioCompress3.so").c_str());
    ASSERT_NE(converter, nullptr);
    // Just the converter's registry entries are needed here, so the library is released once they
    // are written.
    EXPECT_EQ(reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(converter, "DllRegisterServer"))(), S_OK);
    FreeLibrary(converter);
    ComPtr<IDispatch> file;
    const HRESULT made =
        CoCreateInstance(CLSID_AudioFileWMA3, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, file.put_void());
    ASSERT_EQ(made, S_OK);
    // Both pointers lead to one object: file takes the late-bound calls, early the vtable calls
    // they are compared with.
    ComPtr<IAudioFileWMA3> early;
    ASSERT_EQ(file->QueryInterface(IID_IAudioFileWMA3, early.put_void()), S_OK);

    CallResult missing;
    Call(file.get(), IdOf(file.get(), u"OpenFile"), DISPATCH_METHOD, {Text("/no/such/file.wma")}, missing);
    // Invoke reports a failing method as DISP_E_EXCEPTION; the method's own error code and message
    // travel in the exception record.
    EXPECT_EQ(missing.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(static_cast<uint32_t>(missing.excep.scode), 0x80040303u);
    EXPECT_EQ(Bstr::CopyOf(missing.excep.bstrDescription).ToUtf8(), "File access error.");

    CallResult opened;
    Call(file.get(), 1, DISPATCH_METHOD, {Text(FirstSample().c_str())}, opened);
    ASSERT_EQ(opened.hr, S_OK);
    CallResult status;
    Call(file.get(), IdOf(file.get(), u"Status"), DISPATCH_PROPERTYGET, {}, status);
    EXPECT_EQ(status.hr, S_OK);
    EXPECT_EQ(status.value->lVal, 1);

    // Each seek with the position alone runs as the vtable call with Origin 3.
    using Seek = HRESULT (STDMETHODCALLTYPE IAudioFileWMA3::*)(VARIANT, LONG, VARIANT*);
    struct SeekCase {
        const char16_t* name;
        Seek early;
        LONGLONG position;
    };
    const SeekCase seeks[] = {{u"SeekFile", &IAudioFileWMA3::SeekFile, 4096},
                              {u"SeekFileToMs", &IAudioFileWMA3::SeekFileToMs, 1000},
                              {u"SeekFileToSample", &IAudioFileWMA3::SeekFileToSample, 48000}};
    for (const SeekCase& c : seeks) {
        CallResult late;
        // The late call leaves out the origin. Both calls move the same open file, so the results
        // agree only if the second does not depend on where the first left it.
        Call(file.get(), IdOf(file.get(), c.name), DISPATCH_METHOD, {I8(c.position)}, late);
        ASSERT_EQ(late.hr, S_OK) << Bstr(c.name).ToUtf8();
        Variant direct;
        ASSERT_EQ((early.get()->*c.early)(*Variant::MakeI8(c.position), 3, direct.put()), S_OK);
        EXPECT_EQ(TextOf(*late.value), TextOf(*direct)) << Bstr(c.name).ToUtf8();
    }

    CallResult put;
    // A property put passes its new value as an argument named DISPID_PROPERTYPUT, which Invoke
    // requires.
    Call(file.get(), 100, DISPATCH_PROPERTYPUT, {I4(1)}, put, {DISPID_PROPERTYPUT});
    EXPECT_EQ(put.hr, S_OK);
    CallResult seekAsI4;
    // The position goes in as text and has to be converted on the way; with property 100 set to 1
    // above, the result is expected as VT_I4.
    Call(file.get(), 7, DISPATCH_METHOD, {Text("500")}, seekAsI4);
    ASSERT_EQ(seekAsI4.hr, S_OK);
    EXPECT_EQ(seekAsI4.value.vt(), VT_I4);
}

}  // namespace
}  // namespace zem::typelib_test
