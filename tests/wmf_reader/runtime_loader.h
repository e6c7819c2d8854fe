// The runtime module loaded by name, as the component loads it, and what the
// tests do with a reader over and over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "atl/comptr.h"
#include "wmf/wmsdk.h"

namespace zem::wmf::test {

struct Runtime {
    PFN_WMCreateSyncReader createSyncReader = nullptr;
    PFN_WMCreateWriter createWriter = nullptr;
    PFN_WMCreateProfileManager createProfileManager = nullptr;
    PFN_WMCreateEditor createEditor = nullptr;
    PFN_WMCreateWriterNetworkSink createWriterNetworkSink = nullptr;
};

// Loaded once per process from ZEMWMA_BIN; a test fails if it is missing.
const Runtime& runtime();

zem::atl::ComPtr<IWMSyncReader> newReader();
std::u16string wide(const std::filesystem::path& path);

struct Decoded {
    std::vector<uint8_t> pcm;
    std::vector<uint8_t> format;  // the output's WAVEFORMATEX with its extension
    size_t samples = 0;
    HRESULT end = S_OK;           // what GetNextSample said last
    QWORD firstTime = 0;          // of the first sample
    bool timesContiguous = true;  // each sample starts where the one before ended
};

// Opens the file, selects its first audio output as the component does
// (discrete output, decoded samples of that stream alone) and returns the reader.
zem::atl::ComPtr<IWMSyncReader> openForPcm(const std::filesystem::path& file, bool discrete = true,
                                           WORD* streamNumber = nullptr, DWORD* output = nullptr);
// Every sample from the reader's position to the end.
Decoded readToEnd(IWMSyncReader* reader, WORD streamNumber, DWORD output);
Decoded decodeFile(const std::filesystem::path& file, bool discrete = true);

// The output's media type block (WM_MEDIA_TYPE followed by its format).
std::vector<uint8_t> waveFormatOf(IWMOutputMediaProps* props);

}  // namespace zem::wmf::test
