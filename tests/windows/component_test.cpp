// The DLL as a Windows host meets it, under Wine's own COM and OLE Automation:
// regsvr32 writes and removes the registry rows the Linux registration test
// expects, AudioInfo answers alike through its vtable and through IDispatch,
// a class that cannot be set up fails with the component's error object, and
// the type library the DLL carries shows every member as published.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ZemAudioFileWMA3.h"
#include "published_members.h"
#include "registration_table.h"
#include "registry_rows.h"

namespace {

using zem::test::CollectRows;
using zem::test::Narrow;
std::string Narrow(const wchar_t* text, size_t length) { return Narrow(OleStringView(text, length)); }
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring ModulePath() {
    const char* path = std::getenv("ZEM_MODULE");
    return path ? Wide(path) : L"ZemAudioFileWMA3.dll";
}

// The DLL's full Windows path, as registration writes it.
std::string FullModulePath() {
    wchar_t full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameW(ModulePath().c_str(), MAX_PATH, full, nullptr);
    return Narrow(full, length);
}

// The rows under the keys the module's registration owns: its AppID keys, its
// classes' ProgIDs and CLSID keys.
Rows OwnRows() {
    std::vector<std::string> roots = {"AppID\\" + kAppId, "AppID\\ZemAudioFileWMA3.DLL"};
    for (const ClassRows& c : kClasses) {
        roots.push_back(c.progId);
        roots.push_back(c.versionIndependentProgId);
        roots.push_back("CLSID\\" + c.clsidText);
    }
    Rows rows;
    for (const std::string& root : roots) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, Wide(root).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        CollectRows(key, root, rows);
        RegCloseKey(key);
    }
    return rows;
}

bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, Wide(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The type library's registration key for this build's bitness.
#ifdef _WIN64
constexpr const char* kSysKind = "win64";
#else
constexpr const char* kSysKind = "win32";
#endif

std::string FullPathOf(const std::wstring& path) {
    wchar_t full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return Narrow(full, length);
}

// The converter component's DLL, when the build has one.
std::wstring ConverterPath() {
    const char* path = std::getenv("ZEM_CONVERTER");
    return path ? Wide(path) : std::wstring();
}

// Runs the system's regsvr32 on a DLL (the component's unless named); its exit status.
DWORD RunRegsvr32(const std::wstring& options, const std::string& module = FullModulePath()) {
    std::wstring command = L"regsvr32.exe /s " + options + L" \"" + Wide(module) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return GetLastError() | 0x80000000u;
    WaitForSingleObject(process.hProcess, 120000);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

class Component : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(RunRegsvr32(L""), 0u);
        if (!ConverterPath().empty()) {
            ASSERT_EQ(RunRegsvr32(L"", FullPathOf(ConverterPath())), 0u);
        }
    }
    static void TearDownTestSuite() {
        RunRegsvr32(L"/u");
        if (!ConverterPath().empty()) RunRegsvr32(L"/u", FullPathOf(ConverterPath()));
    }
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(Component, Regsvr32WritesTheRowsOfEveryClassServedAndRemovesThem) {
    Rows expected = AppIdRows();
    for (const ClassRows& c : kClasses) AddClassRows(c, FullModulePath(), expected);
    EXPECT_EQ(OwnRows(), expected);
    EXPECT_TRUE(KeyExists("TypeLib\\" + kLibId + "\\1.0\\0\\" + kSysKind));

    ASSERT_EQ(RunRegsvr32(L"/u"), 0u);
    EXPECT_EQ(OwnRows(), Rows{});
    EXPECT_FALSE(KeyExists("TypeLib\\" + kLibId));
    ASSERT_EQ(RunRegsvr32(L""), 0u);
    EXPECT_FALSE(OwnRows().empty());
}

// Each property of a new AudioInfo read through its slot and through Invoke by name.
TEST_F(Component, AudioInfoAnswersAlikeThroughItsVtableAndIDispatch) {
    IAudioInfo* info = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AudioInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioInfo,
                               reinterpret_cast<void**>(&info)),
              S_OK);
    LONG sampleRate = -1, channels = -1, sampleSize = -1;
    ASSERT_EQ(info->get_SampleRate(&sampleRate), S_OK);
    ASSERT_EQ(info->get_Channels(&channels), S_OK);
    ASSERT_EQ(info->get_SampleSize(&sampleSize), S_OK);
    BSTR format = nullptr;
    ASSERT_EQ(info->get_FormatString(&format), S_OK);

    struct Property {
        const wchar_t* name;
        DISPID dispid;
        VARTYPE type;
        LONG viaVtable;
    };
    const Property properties[] = {
        {L"SampleRate", 1, VT_I4, sampleRate},
        {L"Channels", 5, VT_I4, channels},
        {L"SampleSize", 6, VT_I4, sampleSize},
        {L"FormatString", 8, VT_BSTR, 0},
    };
    for (const Property& p : properties) {
        SCOPED_TRACE(Narrow(p.name));
        DISPID dispid = DISPID_UNKNOWN;
        LPOLESTR name = const_cast<LPOLESTR>(p.name);
        ASSERT_EQ(info->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &dispid), S_OK);
        EXPECT_EQ(dispid, p.dispid);
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        ASSERT_EQ(info->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                               nullptr),
                  S_OK);
        ASSERT_EQ(V_VT(&result), p.type);
        if (p.type == VT_I4) {
            EXPECT_EQ(V_I4(&result), p.viaVtable);
        } else {
            EXPECT_EQ(std::wstring(V_BSTR(&result)), std::wstring(format));
        }
        VariantClear(&result);
    }
    SysFreeString(format);
    // AudioInfo has no ISupportErrorInfo.
    ISupportErrorInfo* support = nullptr;
    EXPECT_EQ(info->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), E_NOINTERFACE);
    info->Release();
}

// Without the converter component registered, the file object's set-up fails with the
// component's code and error object.
TEST_F(Component, AClassThatCannotBeSetUpFailsWithTheErrorObject) {
    if (!ConverterPath().empty()) {
        ASSERT_EQ(RunRegsvr32(L"/u", FullPathOf(ConverterPath())), 0u);
    }
    IAudioFileWMA3* file = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_AudioFileWMA3, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMA3,
                                        reinterpret_cast<void**>(&file));
    IErrorInfo* error = nullptr;
    const HRESULT got = GetErrorInfo(0, &error);
    if (!ConverterPath().empty()) {
        ASSERT_EQ(RunRegsvr32(L"", FullPathOf(ConverterPath())), 0u);
    }
    if (file) file->Release();
    EXPECT_EQ(hr, static_cast<HRESULT>(0x80040309));
    ASSERT_EQ(got, S_OK);
    ASSERT_NE(error, nullptr);
    BSTR description = nullptr;
    ASSERT_EQ(error->GetDescription(&description), S_OK);
    EXPECT_EQ(std::wstring(description), L"Control not installed.");
    SysFreeString(description);
    error->Release();
}

// The converter's own registration, and the file object's error support once it can be made.
TEST_F(Component, TheConverterRegistersAndTheFileObjectReportsErrors) {
    if (ConverterPath().empty()) GTEST_SKIP() << "no converter DLL in this build";
    EXPECT_TRUE(KeyExists("CLSID\\{A68E77B9-9924-4038-861E-4D4F98055238}\\InprocServer32"));
    EXPECT_TRUE(KeyExists("ZemAudioCompress3.ZemAudioCompress3.1"));
    EXPECT_TRUE(KeyExists("TypeLib\\{374D72DB-1CA7-49FA-9F9A-CA7F67A19580}\\1.0\\0\\" + std::string(kSysKind)));
    IAudioFileWMA3* file = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AudioFileWMA3, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMA3,
                               reinterpret_cast<void**>(&file)),
              S_OK);
    ISupportErrorInfo* support = nullptr;
    ASSERT_EQ(file->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IAudioFileWMA3), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IAudioInfo), S_FALSE);
    support->Release();
    file->Release();
}

// What each class does at creation over the system's media runtime, here Wine's: it has a reader
// but no metadata editor (WMCreateEditor answers E_NOTIMPL) and declares a network sink factory
// it does not implement. No creation may end the process.
TEST_F(Component, OverTheSystemRuntimeEachClassCreatesOrFailsWithItsCode) {
    if (ConverterPath().empty()) GTEST_SKIP() << "no converter DLL in this build";
    const char* runtime = std::getenv("ZEM_RUNTIME");
    if (runtime && std::string(runtime) == "bundled") GTEST_SKIP() << "ZEM_RUNTIME=bundled";
    struct Creation {
        const char* name;
        CLSID clsid;
        IID iid;
        HRESULT expected;
        const wchar_t* description;  // of the error object, for a failure that sets one
    };
    const Creation creations[] = {
        {"AudioInfo", CLSID_AudioInfo, IID_IAudioInfo, S_OK, nullptr},
        {"AudioFileWMA3", CLSID_AudioFileWMA3, IID_IAudioFileWMA3, S_OK, nullptr},
        // The editor factory's own failure, passed on unchanged and without an error object.
        {"AudioFileWMAInformation3", CLSID_AudioFileWMAInformation3, IID_IAudioFileWMAInformation3, E_NOTIMPL,
         nullptr},
        // The network sink factory is not called where it would end the process; the construction fails.
        {"AudioBroadcastServiceWMA3", CLSID_AudioBroadcastServiceWMA3, IID_IAudioBroadcastServiceWMA3,
         static_cast<HRESULT>(0x80040502), L"ACM audio codec is not installed."},
    };
    for (const Creation& c : creations) {
        SCOPED_TRACE(c.name);
        IUnknown* object = nullptr;
        SetErrorInfo(0, nullptr);
        const HRESULT hr = CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, c.iid,
                                            reinterpret_cast<void**>(&object));
        EXPECT_EQ(hr, c.expected);
        if (SUCCEEDED(hr)) object->Release();
        IErrorInfo* error = nullptr;
        const HRESULT got = GetErrorInfo(0, &error);
        if (!c.description) {
            EXPECT_EQ(got, S_FALSE);
            if (error) error->Release();
            continue;
        }
        ASSERT_EQ(got, S_OK);
        ASSERT_NE(error, nullptr);
        BSTR description = nullptr;
        ASSERT_EQ(error->GetDescription(&description), S_OK);
        EXPECT_EQ(std::wstring(description), c.description);
        SysFreeString(description);
        error->Release();
    }
}

std::string Kind(const FUNCDESC& f) {
    switch (f.invkind) {
    case INVOKE_PROPERTYGET: return "property get";
    case INVOKE_PROPERTYPUT: return "property put";
    case INVOKE_PROPERTYPUTREF: return "property putref";
    default: return "method";
    }
}

// Every member of the carried type library, read through the system's
// ITypeInfo: name, kind, dispatch identifier and slot as published.
TEST_F(Component, CarriedTypeLibraryShowsEveryMemberAsPublished) {
    ITypeLib* lib = nullptr;
    ASSERT_EQ(LoadTypeLibEx(Wide(FullModulePath()).c_str(), REGKIND_NONE, &lib), S_OK);
    std::set<std::string> shown, published;
    for (const auto& m : zem::typelib_test::kPublished)
        published.insert(m.iface + " " + std::to_string(m.slot) + " " + m.name + " " + m.kind + " " +
                         std::to_string(m.dispid));
    for (UINT t = 0; t < lib->GetTypeInfoCount(); ++t) {
        ITypeInfo* type = nullptr;
        ASSERT_EQ(lib->GetTypeInfo(t, &type), S_OK);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(type->GetTypeAttr(&attr), S_OK);
        BSTR typeName = nullptr;
        type->GetDocumentation(MEMBERID_NIL, &typeName, nullptr, nullptr, nullptr);
        const std::string iface = Narrow(typeName, SysStringLen(typeName));
        SysFreeString(typeName);
        if (attr->typekind == TKIND_INTERFACE || attr->typekind == TKIND_DISPATCH) {
            const bool dispatchOnly = attr->typekind == TKIND_DISPATCH && !(attr->wTypeFlags & TYPEFLAG_FDUAL);
            for (UINT i = 0; i < attr->cFuncs; ++i) {
                FUNCDESC* f = nullptr;
                ASSERT_EQ(type->GetFuncDesc(i, &f), S_OK);
                BSTR name = nullptr;
                UINT count = 0;
                type->GetNames(f->memid, &name, 1, &count);
                std::string kind = Kind(*f);
                if (f->wFuncFlags & FUNCFLAG_FHIDDEN) kind += " hidden";
                const int slot = dispatchOnly ? -1 : f->oVft / static_cast<int>(sizeof(void*));
                // The IDispatch members a dual interface's dispatch view lists are not its own.
                if (slot < 0 || slot >= 7)
                    shown.insert(iface + " " + std::to_string(slot) + " " + Narrow(name, SysStringLen(name)) + " " +
                                 kind + " " + std::to_string(f->memid));
                SysFreeString(name);
                type->ReleaseFuncDesc(f);
            }
        }
        type->ReleaseTypeAttr(attr);
        type->Release();
    }
    lib->Release();
    EXPECT_EQ(shown, published);
}

}  // namespace
