// A host of the component module for tests: its own registry file per test,
// an apartment, and the module loaded so that its entry points can be called
// directly as well as through CoCreateInstance.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "atl/comptr.h"
#include "ole/ole.h"

namespace zem::test {

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each char becomes one UTF-16 unit, which is right for ASCII text only.
inline std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Points ZEM_REGISTRY_FILE at a file of this test's own, beside the one CTest gave the program.
class PrivateRegistry {
public:
    // Must run inside a test, because current_test_info() is null elsewhere. With the base
    // /tmp/server_tests.reg, the test ModuleHost.VersionRecord gets
    // /tmp/server_tests.reg.ModuleHost.VersionRecord.
    PrivateRegistry() {
        const char* base = std::getenv("ZEM_REGISTRY_FILE");
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        // Names of parameterized tests contain slashes, which would otherwise point into folders
        // that do not exist.
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = std::string(base && *base ? base : "/tmp/server_tests.reg") + "." + name;
        std::remove(path_.c_str());
        // Copied before setenv(), which may invalidate the pointer that getenv() returned.
        previous_ = base ? base : "";
        setenv("ZEM_REGISTRY_FILE", path_.c_str(), 1);
    }
    // A copy would delete the file and reset the variable while the other object still used them.
    PrivateRegistry(const PrivateRegistry&) = delete;
    PrivateRegistry& operator=(const PrivateRegistry&) = delete;
    ~PrivateRegistry() {
        std::remove(path_.c_str());
        std::remove((path_ + ".lock").c_str());  // left by every writer
        // A variable that was unset comes back empty, which the constructor treats the same way.
        setenv("ZEM_REGISTRY_FILE", previous_.c_str(), 1);
    }
    const std::string& Path() const { return path_; }
    std::string Bytes() const { return ReadFileBytes(path_); }

private:
    std::string path_;
    std::string previous_;
};

class ModuleHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        module_ = LoadLibraryA(ZEM_MODULE_PATH);
        ASSERT_NE(module_, nullptr) << ZEM_MODULE_PATH;
        char path[4096] = {};
        ASSERT_GT(GetModuleFileNameA(module_, path, sizeof path), 0u);
        modulePath_ = path;
        getClassObject_ = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(module_, "DllGetClassObject"));
        canUnloadNow_ = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(module_, "DllCanUnloadNow"));
        register_ = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module_, "DllRegisterServer"));
        unregister_ = reinterpret_cast<PFN_DllUnregisterServer>(GetProcAddress(module_, "DllUnregisterServer"));
        ASSERT_TRUE(getClassObject_ && canUnloadNow_ && register_ && unregister_);
    }
    // GoogleTest calls this even after a failed assertion in SetUp, so the module may be null. The
    // test body has ended by then and its local interface pointers are released, so no call goes
    // into unloaded code.
    void TearDown() override {
        if (module_) FreeLibrary(module_);
        CoUninitialize();
    }

    HRESULT Register() { return register_(); }
    HRESULT Unregister() { return unregister_(); }
    HRESULT CanUnloadNow() { return canUnloadNow_(); }
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) { return getClassObject_(clsid, riid, ppv); }
    void* Export(const char* name) { return reinterpret_cast<void*>(GetProcAddress(module_, name)); }
    const std::string& ModulePath() const { return modulePath_; }

    // As a member it is built before SetUp and destroyed after TearDown, so the variable names
    // this test's file for as long as the fixture holds the module.
    PrivateRegistry registry_;

private:
    HMODULE module_ = nullptr;
    std::string modulePath_;
    // These four pointers are valid only while module_ is loaded. SetUp checks them together, so
    // the wrappers above call them without a test for null.
    PFN_DllGetClassObject getClassObject_ = nullptr;
    PFN_DllCanUnloadNow canUnloadNow_ = nullptr;
    PFN_DllRegisterServer register_ = nullptr;
    PFN_DllUnregisterServer unregister_ = nullptr;
};

}  // namespace zem::test
