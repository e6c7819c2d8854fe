// Any bytes as a file for the metadata editor: opened, given one edit of every
// kind the interfaces allow, flushed, and opened again. A file the editor
// accepts must come out as a file it accepts again, with the edits in it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "metadata/header_edit.h"
#include "metadata/header_store.h"
#include "zem/asf/attributes.h"
#include "zem/asf/duplicate_objects.h"

using namespace zem::wmf;

namespace {

// The path is built once, on the first call, and then reused by every run of this process. The
// process id in the name keeps fuzzers running side by side from overwriting each other's input.
const std::filesystem::path& scratchFile() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("fuzz-editor-" + std::to_string(::getpid()) + ".wma");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& file = scratchFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    auto opened = HeaderStore::open(file);
    auto* store = std::get_if<HeaderStore>(&opened);
    if (!store) return 0;

    zem::asf::Header header = store->header();
    // As the metadata editor opens a file: duplicated description objects folded into one.
    zem::asf::mergeDuplicateObjects(header);
    HeaderEditor editor(header, DataLayout{store->packetSize(), store->simpleIndex()});
    const char16_t text[] = u"fuzz";
    const uint8_t dword[4] = {1, 2, 3, 4};
    const AttributeValue title{zem::asf::AttributeType::String, 0,
                                         std::span(reinterpret_cast<const uint8_t*>(text), sizeof text - 2)};
    (void)editor.addAttribute(0, u"Title", title);
    (void)editor.addAttribute(0, u"WM/Counter", {zem::asf::AttributeType::DWord, 0, dword});
    (void)editor.addAttribute(3, u"WM/Stream", title);
    auto attributes = zem::asf::collectAttributes(header);
    if (!attributes.empty()) {
        const auto& first = attributes.front();
        (void)editor.modifyAttribute({first.source, first.indexInSource}, {zem::asf::AttributeType::Binary, 0, dword});
    }
    attributes = zem::asf::collectAttributes(header);
    if (attributes.size() > 1) editor.deleteAttribute({attributes.back().source, attributes.back().indexInSource});
    editor.addMarker(u"m", 10'000'000);
    editor.removeMarker(0);
    // Refused where the file's own preroll leaves no room for the time.
    const bool markerAdded = !editor.addMarker(u"kept", 20'000'000);
    editor.addScript(u"URL", u"http://fuzz/", 10'000'000);
    editor.removeScript(0);
    editor.dropEmptiedLists();

    auto flushed = store->replaceHeader(header);
    if (std::holds_alternative<FlushOutcome>(flushed)) {
        opened = OpenError{};  // gives up the file and its lock
        auto again = HeaderStore::open(file);
        auto* reopened = std::get_if<HeaderStore>(&again);
        if (!reopened) std::abort();
        auto* markers = reopened->header().find<zem::asf::MarkerList>();
        if (markerAdded && (!markers || markers->markers.empty())) std::abort();
    }
    std::filesystem::remove(file);
    return 0;
}
