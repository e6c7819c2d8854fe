// The platform library's calls and interfaces that allocate, made to fail at each of their
// allocations in turn: type information, the registry, variants, arrays, error objects and the
// streams that marshalling uses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support.h"
#include "sweep.h"

namespace zem::file::test {
namespace {

using atl::Bstr;
using atl::SafeArrayPtr;
using atl::Variant;
using oom::run;
using oom::Sweep;

// A registry call's status as an HRESULT, for the sweep.
HRESULT FromStatus(LSTATUS status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }
// Win32 has two codes for exhausted memory and either is accepted. As HRESULTs they are 0x80070008
// and 0x8007000E, the second being E_OUTOFMEMORY itself.
const std::set<HRESULT> kRegistryFailures = {HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY),
                                             HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY)};

// Holds no objects of its own: the tests keep theirs in locals that the lambdas of a sweep capture
// by reference, so those locals must be declared before the run that uses them.
class PlatformOutOfMemory : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prepareHost(); }
};

TEST_F(PlatformOutOfMemory, TypeInformation) {
    const Bstr path(std::string_view((binDir() / "ZemAudioFileWMA3.tlb").string()));
    ComPtr<ITypeLib> lib;
    ComPtr<ITypeInfo> info;
    auto none = [] {};
    // Lets go of the type information before the library it came from, and leaves both pointers
    // null for the next run.
    auto dropped = [&] {
        info = nullptr;
        lib = nullptr;
    };
    run({"LoadTypeLib", none, [&] { return LoadTypeLib(path.get(), lib.put()); }, {TYPE_E_CANTLOADLIBRARY}, dropped});
    auto loaded = [&] {
        ASSERT_EQ(LoadTypeLib(path.get(), lib.put()), S_OK);
        ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IAudioFileWMA3, info.put()), S_OK);
    };
    // Loading is part of the preparation here, so the failures land in the lookup and not in
    // LoadTypeLib, which has its own sweep above.
    run({"ITypeLib::GetTypeInfoOfGuid", [&] { ASSERT_EQ(LoadTypeLib(path.get(), lib.put()), S_OK); },
         [&] { return lib->GetTypeInfoOfGuid(IID_IAudioFileWMA3, info.put()); }, {}, dropped});
    run({"ITypeLib::GetDocumentation", [&] { ASSERT_EQ(LoadTypeLib(path.get(), lib.put()), S_OK); },
         [&] {
             Bstr name, doc, helpFile;
             DWORD context = 0;
             // The member id -1 asks for the texts of the library itself. The Bstr locals free
             // whichever texts were delivered when a later one fails.
             return lib->GetDocumentation(-1, name.put(), doc.put(), &context, helpFile.put());
         },
         {}, dropped});
    // The id is looked up once, outside any sweep, and the objects are dropped again so that the
    // runs below begin with null pointers.
    MEMBERID readFile = 0;
    {
        loaded();
        OLECHAR name[] = u"ReadFile";
        LPOLESTR names[] = {name};
        ASSERT_EQ(info->GetIDsOfNames(names, 1, &readFile), S_OK);
        dropped();
    }
    run({"ITypeInfo::GetNames", loaded,
         [&] {
             BSTR names[4] = {};
             UINT count = 0;
             const HRESULT hr = info->GetNames(readFile, names, 4, &count);
             // Runs before the result is looked at, so names delivered ahead of a failure are
             // freed too. The array starts zeroed, and SysFreeString does nothing for null.
             for (BSTR name : names) SysFreeString(name);
             if (SUCCEEDED(hr)) {
                 // GetNames lists the method's name and then its parameters: ReadFile and its two
                 // make 3.
                 EXPECT_EQ(count, 3u);
             }
             return hr;
         },
         {}, dropped});
    run({"ITypeInfo::GetTypeAttr and GetFuncDesc", loaded,
         [&] {
             TYPEATTR* attr = nullptr;
             RETURN_IF_FAILED(info->GetTypeAttr(&attr));
             // Copied out because attr is not valid after ReleaseTypeAttr, and the loop still
             // needs the count.
             const WORD functions = attr->cFuncs;
             info->ReleaseTypeAttr(attr);
             for (UINT k = 0; k < functions; ++k) {
                 FUNCDESC* desc = nullptr;
                 RETURN_IF_FAILED(info->GetFuncDesc(k, &desc));
                 // Released before the next one is asked for, so that an early return from
                 // RETURN_IF_FAILED has no descriptor left to leak.
                 info->ReleaseFuncDesc(desc);
             }
             return S_OK;
         },
         {}, dropped});
    run({"ITypeInfo::GetDocumentation", loaded,
         [&] {
             Bstr name, doc;
             return info->GetDocumentation(readFile, name.put(), doc.put(), nullptr, nullptr);
         },
         {}, dropped});
}

TEST_F(PlatformOutOfMemory, LateBoundCalls) {
    // A call through the type information into a real object: the file object's Status.
    ComPtr<IAudioFileWMA3> file = createFileObject();
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(file.As(&dispatch), S_OK);
    // The id of the property is found by name before the sweep, so the runs cover Invoke and not
    // the lookup.
    DISPID status = 0;
    {
        OLECHAR name[] = u"Status";
        LPOLESTR names[] = {name};
        ASSERT_EQ(dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &status), S_OK);
    }
    // Reading a property needs no fresh object, so one file object serves all runs and both outer
    // steps are empty. DISP_E_EXCEPTION is accepted because Invoke uses it to report a failure
    // raised by the member it called.
    run({"IDispatch::Invoke", [] {},
         [&] {
             DISPPARAMS none{};
             Variant result;
             return dispatch->Invoke(status, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.put(), nullptr, nullptr);
         },
         {DISP_E_EXCEPTION}, [] {}});
}

// The registry calls work on a file of their own, so that each run writes a few lines and not
// every registration of the component.
class RegistryOutOfMemory : public PlatformOutOfMemory {
protected:
    void SetUp() override {
        // The value is copied into a string because the pointer from getenv may stop being valid
        // once setenv changes the variable.
        if (const char* file = std::getenv("ZEM_REGISTRY_FILE")) shared_ = file;
        const fs::path own = scratchDir() / "oom-registry.reg";
        // Clears what an earlier run may have left, so the test begins with no registry file.
        fs::remove(own);
        setenv("ZEM_REGISTRY_FILE", own.c_str(), 1);
    }
    // Puts the saved path back, so that tests which run later in this process do not go on using
    // the file made here.
    void TearDown() override { setenv("ZEM_REGISTRY_FILE", shared_.c_str(), 1); }

private:
    std::string shared_;
};

TEST_F(RegistryOutOfMemory, KeysAndValues) {
    // Every text the calls take is made before the allocator is armed.
    const std::u16string key = u"ZemOutOfMemoryTest", subKey = key + u"\\Sub";
    const std::u16string text = u"a value long enough to be allocated";
    // Used before and after a run, so the key may well be absent; the status is ignored for that
    // reason.
    auto removed = [&] { RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()); };
    // Serves both as the call under test and, through present, as preparation for the other
    // sweeps. It creates the parent and Sub in one call.
    auto setValue = [&] {
        HKEY opened = nullptr;
        RETURN_IF_FAILED(FromStatus(RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, 0,
                                                    KEY_ALL_ACCESS, nullptr, &opened, nullptr)));
        // The result is kept instead of returned at once, so the key is closed on failure as well.
        // The size is in bytes and includes the terminator: 35 characters make 36 * 2 = 72.
        const HRESULT hr = FromStatus(RegSetValueExW(opened, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                                     static_cast<DWORD>((text.size() + 1) * sizeof(OLECHAR))));
        RegCloseKey(opened);
        return hr;
    };
    Sweep set{"RegCreateKeyExW and RegSetValueExW", removed, setValue, kRegistryFailures, removed};
    run(set);
    auto present = [&] {
        // Removing first makes setValue build the key anew, even when a failed run left part of it
        // behind.
        removed();
        ASSERT_EQ(setValue(), S_OK);
    };
    run({"RegGetValueW", present,
         [&] {
             OLECHAR text[64] = {};
             // RegGetValueW counts in bytes: 64 characters give 128, which has room for the 72
             // bytes stored.
             DWORD size = sizeof text;
             return FromStatus(RegGetValueW(HKEY_CLASSES_ROOT, subKey.c_str(), u"Name", RRF_RT_REG_SZ,
                                            nullptr, text, &size));
         },
         kRegistryFailures, removed});
    run({"RegEnumKeyExW", present,
         [&] {
             HKEY opened = nullptr;
             // An early return is fine here, as a failed open leaves no key to close; after this
             // point the result is held until RegCloseKey has run.
             RETURN_IF_FAILED(FromStatus(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened)));
             OLECHAR name[64] = {};
             // RegEnumKeyExW counts in characters, unlike the byte size given to RegGetValueW.
             DWORD length = 64;
             const HRESULT hr =
                 FromStatus(RegEnumKeyExW(opened, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
             RegCloseKey(opened);
             return hr;
         },
         kRegistryFailures, removed});
    // The clearing step deletes again, since a delete that failed partway may leave keys behind.
    run({"RegDeleteTreeW", present, [&] { return FromStatus(RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str())); },
         kRegistryFailures, removed});
}

TEST_F(PlatformOutOfMemory, VariantsAndArrays) {
    const Bstr text(std::string_view("a text long enough not to fit any small buffer"));
    run({"VariantCopy of a text", [] {},
         [&] {
             VARIANT source;
             VariantInit(&source);
             source.vt = VT_BSTR;
             // Borrows the string that text owns. The source is a plain VARIANT and is not
             // cleared, as clearing it would free the string a second time; the copy is a Variant
             // and owns what it receives.
             source.bstrVal = text.get();
             Variant copy;
             return VariantCopy(copy.put(), &source);
         },
         {}, [] {}});
    run({"VariantChangeType to and from text", [] {},
         [&] {
             VARIANT number;
             VariantInit(&number);
             number.vt = VT_R8;
             number.dblVal = 1234.5678;
             Variant asText, back;
             // Two conversions in one call: the number into an allocated text, then that text into
             // an integer. Both results sit in owning variants, so a failure of the second still
             // frees the first.
             RETURN_IF_FAILED(VariantChangeType(asText.put(), &number, 0, VT_BSTR));
             return VariantChangeType(back.put(), asText.get(), 0, VT_I4);
         },
         {}, [] {}});
    // Builds a filled array or returns null, with nothing left allocated when any step fails.
    auto textArray = [&]() -> SAFEARRAY* {
        // A bound is a count followed by a lower limit, so the indexes run 0 to 2 and 1 to 2,
        // giving 3 * 2 = 6 elements. The loops below must match these limits.
        SAFEARRAYBOUND bounds[2] = {{3, 0}, {2, 1}};
        SAFEARRAY* array = SafeArrayCreate(VT_BSTR, 2, bounds);
        if (!array) return nullptr;
        for (LONG i = 0; i < 3; ++i)
            for (LONG j = 1; j < 3; ++j) {
                LONG at[2] = {i, j};
                // Storing a BSTR element copies the string, so text stays with its owner and each
                // of the six stores is a further allocation that can fail.
                if (FAILED(SafeArrayPutElement(array, at, text.get()))) {
                    // Destroying the array also frees the strings stored in it so far.
                    SafeArrayDestroy(array);
                    return nullptr;
                }
            }
        return array;
    };
    run({"SafeArrayCreate and SafeArrayPutElement", [] {},
         [&] {
             SafeArrayPtr array(textArray());
             // textArray reports failure as null and has no HRESULT, so null is turned into
             // E_OUTOFMEMORY for the sweep.
             return array ? S_OK : E_OUTOFMEMORY;
         },
         {}, [] {}});
    SafeArrayPtr made;
    // The source array is built in preparation and freed by Reset, so the failures fall on the
    // copying, which has to undo a half-copied set of strings.
    run({"SafeArrayCopy", [&] { made.Attach(textArray()); },
         [&] {
             SAFEARRAY* copy = nullptr;
             const HRESULT hr = SafeArrayCopy(made.get(), &copy);
             SafeArrayPtr owner(copy);
             return hr;
         },
         {}, [&] { made.Reset(); }});
    run({"VariantCopy of an array", [&] { made.Attach(textArray()); },
         [&] {
             VARIANT source;
             VariantInit(&source);
             source.vt = VT_ARRAY | VT_BSTR;
             // Lent in the same way as the text above: made keeps ownership, and source is not
             // cleared.
             source.parray = made.get();
             Variant copy;
             return VariantCopy(copy.put(), &source);
         },
         {}, [&] { made.Reset(); }});
}

TEST_F(PlatformOutOfMemory, ErrorObjects) {
    const Bstr text(std::string_view("a description long enough not to fit any small buffer"));
    run({"CreateErrorInfo, SetErrorInfo and GetErrorInfo", [] {},
         [&] {
             ComPtr<ICreateErrorInfo> made;
             RETURN_IF_FAILED(CreateErrorInfo(made.put()));
             RETURN_IF_FAILED(made->SetDescription(text.get()));
             RETURN_IF_FAILED(made->SetSource(text.get()));
             ComPtr<IErrorInfo> info;
             RETURN_IF_FAILED(made.As(&info));
             // Hands the error object to the current thread. A run that fails between this call
             // and GetErrorInfo would leave it there, so the clearing step sets the thread's error
             // to null.
             RETURN_IF_FAILED(SetErrorInfo(0, info.get()));
             ComPtr<IErrorInfo> taken;
             RETURN_IF_FAILED(GetErrorInfo(0, taken.put()));
             Bstr description;
             // GetErrorInfo answers S_FALSE, a success code, when the thread has no error object,
             // so the pointer itself is tested before use and a lost object shows as E_FAIL.
             return taken ? taken->GetDescription(description.put()) : E_FAIL;
         },
         {}, [] { SetErrorInfo(0, nullptr); }});
}

TEST_F(PlatformOutOfMemory, MarshallingStreams) {
    std::vector<uint8_t> bytes(10000, 0x5A);
    run({"CreateStreamOnHGlobal, Write, Clone and CopyTo", [] {},
         [&] {
             ComPtr<IStream> stream;
             // TRUE makes the stream free its memory when the last reference goes, so an early
             // return needs no further step.
             RETURN_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()));
             ULONG written = 0;
             RETURN_IF_FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
             ComPtr<IStream> clone;
             RETURN_IF_FAILED(stream->Clone(clone.put()));
             ComPtr<IStream> target;
             RETURN_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, target.put()));
             LARGE_INTEGER start{};
             // A clone shares the bytes but has its own position, which starts where the original
             // stood. After the write that is the end, so without this seek CopyTo would find
             // nothing to copy.
             RETURN_IF_FAILED(clone->Seek(start, STREAM_SEEK_SET, nullptr));
             ULARGE_INTEGER all{};
             all.QuadPart = bytes.size();
             return clone->CopyTo(target.get(), all, nullptr, nullptr);
         },
         // A stream that cannot grow says so as a full medium.
         {STG_E_MEDIUMFULL}, [] {}});
    ComPtr<IAudioFileWMA3> file = createFileObject();
    run({"CoMarshalInterThreadInterfaceInStream and CoGetInterfaceAndReleaseStream", [] {},
         [&] {
             // A raw pointer, because CoGetInterfaceAndReleaseStream releases the stream itself;
             // an owning pointer would release it twice.
             IStream* stream = nullptr;
             RETURN_IF_FAILED(CoMarshalInterThreadInterfaceInStream(IID_IAudioFileWMA3, file.get(), &stream));
             ComPtr<IAudioFileWMA3> unmarshalled;
             return CoGetInterfaceAndReleaseStream(stream, IID_IAudioFileWMA3, unmarshalled.put_void());
         },
         // The marshalled data that the stream cannot take, as a write does.
         {STG_E_MEDIUMFULL}, [] {}});
}

}  // namespace
}  // namespace zem::file::test
