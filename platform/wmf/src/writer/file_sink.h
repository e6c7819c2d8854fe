// The writer's file sink: writes the header, the data packets and a Simple Index
// into a file. It writes a replacement beside the target (an unpredictable name,
// created exclusively, never through a link) and renames it over the target only
// when every byte is in place, so that a file that could not be finished (disk
// full, directory gone) never looks complete, and two writers of one name never
// share a file: the last to finish leaves its whole file. A target that is a
// symbolic link is written through (the file it leads to is replaced).
//
// From the writer it takes the header at the start of writing, every data packet,
// and — being no real-time sink — the finished header once more before
// OnEndWriting; it fills in the file size itself, since only it knows the index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "atl/atl.h"
#include "module/replacement_file.h"
#include "writer/file_sink_index.h"
#include "wmf/wmsdk.h"
#include "zem/asf/guid.h"

namespace zem::wmf {

class FileSink : public zem::atl::ObjectRoot, public IWMWriterSink {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();
    static HRESULT Create(std::filesystem::path target, IWMWriterSink** out);

    void FinalRelease();

    HRESULT STDMETHODCALLTYPE OnHeader(INSSBuffer* header) override;
    HRESULT STDMETHODCALLTYPE IsRealTime(BOOL* realTime) override;
    HRESULT STDMETHODCALLTYPE AllocateDataUnit(DWORD size, INSSBuffer** unit) override;
    HRESULT STDMETHODCALLTYPE OnDataUnit(INSSBuffer* unit) override;
    HRESULT STDMETHODCALLTYPE OnEndWriting() override;

private:
    HRESULT Begin(std::vector<uint8_t> header);
    HRESULT Finish();
    HRESULT Append(std::span<const uint8_t> bytes);
    HRESULT FlushBuffer();
    HRESULT WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
    // Gives up the file: nothing is left under either name.
    void Abandon() noexcept;
    HRESULT Fail(HRESULT hr) noexcept;

    std::filesystem::path target_;
    std::filesystem::path replaced_;  // the file the target names, links followed
    ReplacementFile file_;
    files::Fd fd_ = files::kNoFile;  // file_'s while writing
    uint64_t written_ = 0;           // what of the file was handed to it
    HRESULT failure_ = S_OK;
    std::vector<uint8_t> header_;  // the latest header the writer gave
    size_t headerSize_ = 0;
    zem::asf::Guid fileId_;
    uint32_t packetSize_ = 0;
    uint64_t prerollMs_ = 0;
    std::optional<PacketIndexer> indexer_;
    uint64_t packets_ = 0;
    std::vector<uint8_t> pending_;  // packets not yet handed to the file
};

}  // namespace zem::wmf
