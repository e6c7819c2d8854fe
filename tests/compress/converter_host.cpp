/*
 * Gives the converter tests their module, their COM apartment and their object. The module is
 * loaded once per process, while SetUp registers it and creates a new converter for each test.
 * Convert then carries bytes through that object as SAFEARRAYs and checks on the way that the
 * input pointer is unchanged and that a failure returns no array.
 */
#include "converter_host.h"

namespace zem::compress::test {

namespace {

class ApartmentEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
};

// Static initialisation puts this in place before the tests run. Googletest takes ownership of the
// environment and deletes it.
const auto* const kApartment = ::testing::AddGlobalTestEnvironment(new ApartmentEnvironment);

template <class F>
F Export(HMODULE module, const char* name) {
    return reinterpret_cast<F>(GetProcAddress(module, name));
}

}  // namespace

const ConverterModule& LoadedModule() {
    static const ConverterModule module = [] {
        ConverterModule m;
        m.handle = LoadLibraryA(ZEM_COMPRESS_MODULE_PATH);
        // A failed load leaves the entry points null, and the assertion on the handle in SetUp
        // reports it before any of them is called.
        if (!m.handle) return m;
        m.registerServer = Export<PFN_DllRegisterServer>(m.handle, "DllRegisterServer");
        m.unregisterServer = Export<PFN_DllUnregisterServer>(m.handle, "DllUnregisterServer");
        m.canUnloadNow = Export<PFN_DllCanUnloadNow>(m.handle, "DllCanUnloadNow");
        OLECHAR path[4096] = {};
        const DWORD length = GetModuleFileNameW(m.handle, path, 4096);
        m.path.assign(path, length);
        return m;
    }();
    return module;
}

HRESULT CreateConverter(atl::ComPtr<IZemAudioCompress3>& out) {
    // As the file class does for a context that names servers outside the
    // process: IUnknown first, running, then the converter interface.
    atl::ComPtr<IUnknown> object;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_ZemAudioCompress3, nullptr, kFileClassContext, IID_IUnknown,
                                      object.put_void()));
    RETURN_IF_FAILED(OleRun(object.get()));
    return object->QueryInterface(IID_IZemAudioCompress3, out.put_void());
}

void ConverterTest::SetUp() {
    const ConverterModule& module = LoadedModule();
    ASSERT_NE(module.handle, nullptr) << ZEM_COMPRESS_MODULE_PATH;
    ASSERT_NE(module.registerServer, nullptr);
    ASSERT_EQ(module.registerServer(), S_OK);
    ASSERT_EQ(CreateConverter(converter_), S_OK);
}

std::vector<uint8_t> ConverterTest::Convert(std::span<const uint8_t> array, HRESULT* hr) {
    atl::SafeArrayPtr source = atl::MakeByteVector(array);
    SAFEARRAY* in = source.get();
    SAFEARRAY* out = reinterpret_cast<SAFEARRAY*>(0x1);  // must be reset on every path
    const HRESULT result = converter_->ConvertArray(&in, &out);
    if (hr) *hr = result;
    EXPECT_EQ(in, source.get()) << "the caller's array belongs to the caller";
    if (FAILED(result)) {
        EXPECT_EQ(out, nullptr) << "a refusal hands out no array";
        return {};
    }
    atl::SafeArrayPtr owned(out);
    if (!owned) {
        ADD_FAILURE() << "S_OK without an array";
        return {};
    }
    LONG lower = -1;
    EXPECT_EQ(SafeArrayGetLBound(out, 1, &lower), S_OK);
    EXPECT_EQ(lower, 0);
    // The lock is declared after the owner, so it is released before the array is destroyed. The
    // returned vector is copied while both still exist.
    atl::SafeArrayDataLock lock(out);
    return {lock.bytes().begin(), lock.bytes().end()};
}

std::string LastErrorDescription() {
    atl::ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the error object off the thread, so a second call without a new error
    // gives an empty string.
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return {};
    atl::Bstr text;
    info->GetDescription(text.put());
    return text.ToUtf8();
}

}  // namespace zem::compress::test
