// Helpers for the writer tests: the runtime module loaded by name, stock profiles,
// test signals, files written through the writer, and the peers that check them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "atl/atl.h"
#include "runtime/module.h"
#include "support/peers.h"
#include "wmf/wmsdk.h"

namespace writertest {

class Runtime {
public:
    static Runtime& get();
    zem::atl::ComPtr<IWMWriter> writer() const;
    zem::atl::ComPtr<IWMSyncReader> reader() const;
    zem::atl::ComPtr<IWMProfileManager> profileManager() const;
    zem::atl::ComPtr<IWMWriterNetworkSink> networkSink() const;
    // A stock profile by name, loaded through the profile manager.
    zem::atl::ComPtr<IWMProfile> stockProfile(const std::string& name) const;
    zem::atl::ComPtr<IWMProfile> profileFromText(const std::u16string& text) const;

private:
    Runtime();
    zem::runtime::LoadedModule module_;
    PFN_WMCreateWriter createWriter_ = nullptr;
    PFN_WMCreateSyncReader createReader_ = nullptr;
    PFN_WMCreateProfileManager createManager_ = nullptr;
    PFN_WMCreateWriterNetworkSink createNetworkSink_ = nullptr;
};

// The stock profile text of that name (PRX, UTF-16).
std::u16string stockProfileText(const std::string& name);

using TempDir = zem::support::TempDir;

// Interleaved 16-bit sine, the same tone on every channel (channel c at frequency * (c + 1)).
std::vector<uint8_t> sine(uint32_t rate, uint16_t channels, uint64_t frames, double frequency, double amplitude);

// Writes `pcm` through a writer with the profile, in samples of `blockFrames`
// frames stamped at their start times. Returns the first failing HRESULT.
HRESULT writeFile(IWMProfile* profile, const std::filesystem::path& out, const std::vector<uint8_t>& pcm,
                  uint32_t blockAlign, uint32_t rate, uint32_t blockFrames);

// Every decoded byte through the runtime's synchronous reader, optionally from a start time.
std::vector<uint8_t> decodeWithReader(const std::filesystem::path& file, QWORD start = 0);
std::vector<uint8_t> decodeWithFfmpeg(const std::filesystem::path& file);

using zem::support::runText;
using zem::support::shellQuoted;
std::u16string wide(const std::filesystem::path& path);

}  // namespace writertest
