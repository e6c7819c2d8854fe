// Header and data packet parsing over arbitrary bytes. The input is taken as
// the start of a file (header, Data object, packets), as a whole file opened by
// the streaming reader, and on its own as one packet. Besides not crashing, a header that parses must render to the bytes
// it came from (object count aside) and parse again to the same rendering.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "zem/asf/attributes.h"
#include "zem/asf/data_object.h"
#include "zem/asf/data_packet.h"
#include "zem/asf/duplicate_objects.h"
#include "zem/asf/file_reader.h"
#include "zem/asf/header.h"
#include "zem/asf/reassembler.h"

using namespace zem::asf;

namespace {

constexpr uint32_t kMaxFuzzPacketSize = 1u << 16;

void readPackets(std::span<const uint8_t> data, uint32_t packetSize) {
    Reassembler reassembler(1u << 20);
    std::vector<MediaObject> objects;
    uint64_t number = 0;
    while (data.size() >= packetSize) {
        auto packet = parseDataPacket(data.first(packetSize));
        if (packet) {
            for (const auto& fragment : packet->fragments) reassembler.add(fragment, number, objects);
        } else {
            reassembler.abandonPartials();
        }
        objects.clear();
        data = data.subspan(packetSize);
        ++number;
    }
}

void fuzzFile(std::span<const uint8_t> data) {
    auto header = Header::parse(data);
    if (!header) return;
    auto size = Header::declaredSize(data);
    auto rendered = header->render();
    // The object count is the one field rendered from the objects rather than
    // kept: a header that miscounts them is put right.
    std::vector<uint8_t> expected(data.begin(), data.begin() + static_cast<ptrdiff_t>(*size));
    uint32_t count = static_cast<uint32_t>(header->objects.size());
    for (size_t i = 0; i < 4; ++i) expected[24 + i] = static_cast<uint8_t>(count >> (8 * i));
    if (rendered != expected) std::abort();
    auto again = Header::parse(rendered);
    if (!again || again->render() != rendered) std::abort();
    (void)collectAttributes(*header);
    // Folding duplicated description objects gives a header that still renders and parses back.
    Header folded = *again;
    if (mergeDuplicateObjects(folded) > 0) {
        auto foldedBytes = folded.render();
        auto foldedAgain = Header::parse(foldedBytes);
        if (!foldedAgain || foldedAgain->render() != foldedBytes) std::abort();
    }
    (void)header->isProtected();
    for (auto* stream : header->streams()) {
        (void)stream->waveFormat();
        (void)stream->audioSpread();
    }

    auto rest = data.subspan(static_cast<size_t>(*size));
    auto dataObject = DataObjectHeader::parse(rest);
    if (!dataObject) return;
    uint32_t packetSize = header->fileProperties().maxPacketSize;
    if (packetSize == 0 || packetSize > kMaxFuzzPacketSize) return;
    readPackets(rest.subspan(DataObjectHeader::kSize), packetSize);
}

// The reader opens files by path: the input goes into an in-memory file.
void fuzzReader(std::span<const uint8_t> data) {
    static const int fd = memfd_create("fuzz_asf", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0) return;
    if (pwrite(fd, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size())) return;
    ReaderOptions options;
    options.maxPacketSize = kMaxFuzzPacketSize;
    options.maxObjectSize = 1u << 20;
    auto reader = FileReader::open("/proc/self/fd/" + std::to_string(fd), options);
    if (!reader) return;
    while (reader->next()) {
    }
    if (reader->packetCount() > 1 && reader->seekToPacket(reader->packetCount() / 2)) (void)reader->next();
    for (const auto& index : reader->simpleIndexes()) (void)index.entryFor(UINT64_MAX);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::span<const uint8_t> data(bytes, size);
    fuzzFile(data);
    fuzzReader(data);
    if (auto packet = parseDataPacket(data)) {
        Reassembler reassembler(1u << 20);
        std::vector<MediaObject> objects;
        for (const auto& fragment : packet->fragments) reassembler.add(fragment, 0, objects);
    }
    return 0;
}
