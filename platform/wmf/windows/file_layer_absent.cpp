// The runtime on Windows without its file layer: the file sink and the metadata editor stand on
// POSIX file calls (byte-range locks, replacing writes, file identity) that have no Windows
// counterpart here yet. Writing a file and opening the metadata editor fail with E_NOTIMPL; a
// writer still serves its network sink, and the reader reads files.
#include "module/runtime_support.h"
#include "module/rewrite_journal.h"
#include "writer/file_sink.h"

namespace zem::wmf {

// Without the file layer the runtime rewrites no file here, so there is no interrupted rewrite of
// its own to roll back and no leftover of its own to remove.
Recovery recoverInterruptedRewrite(const std::filesystem::path&, std::string&) { return Recovery::NotMarked; }
void removeStaleLeftovers(const std::filesystem::path&) {}

HRESULT FileSink::Create(std::filesystem::path, IWMWriterSink** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

}  // namespace zem::wmf

extern "C" HRESULT WINAPI WMCreateEditor(IWMMetadataEditor** editor) noexcept {
    if (!editor) return E_POINTER;
    *editor = nullptr;
    return E_NOTIMPL;
}
