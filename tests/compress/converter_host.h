// What every converter test starts from: the module registered into the test's
// private registry, an apartment, and a fresh object made as the file class
// makes it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ZemAudioCompress3.h"
#include "atl/atl.h"

namespace zem::compress::test {

// CLSCTX_INPROC_SERVER | INPROC_HANDLER | LOCAL_SERVER | REMOTE_SERVER.
inline constexpr DWORD kFileClassContext = 23;

// The conversion modes: each array on its own, or arrays as one stream.
inline constexpr LONG kSingleArrayMode = 10;
inline constexpr LONG kStreamMode = 20;

// The loaded module (loaded once per process) and its registration entry points.
struct ConverterModule {
    HMODULE handle = nullptr;
    PFN_DllRegisterServer registerServer = nullptr;
    PFN_DllUnregisterServer unregisterServer = nullptr;
    PFN_DllCanUnloadNow canUnloadNow = nullptr;
    std::u16string path;  // as the module reports its own file
};
const ConverterModule& LoadedModule();

HRESULT CreateConverter(atl::ComPtr<IZemAudioCompress3>& out);

class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Converts `array` through ConvertArray. On success the result's bytes; on
    // failure `hr` says why and the result must have stayed null.
    std::vector<uint8_t> Convert(std::span<const uint8_t> array, HRESULT* hr = nullptr);

    atl::ComPtr<IZemAudioCompress3> converter_;
};

// The description of this thread's error object, "" when there is none.
std::string LastErrorDescription();

}  // namespace zem::compress::test
