/*
 * Reads and writes the bytes the ASF tests compare, either with the library or through ffmpeg and
 * ffprobe run as shell commands. probePackets and crc32 belong together: ffprobe prints a CRC-32
 * of a packet's data, and crc32 computes the same checksum for bytes held in memory. writeAsf lays
 * out a file from a header and finished packets and passes the result to writeFile, while
 * readAllObjects goes the other way through FileReader.
 */
#include "support.h"

#include "sample_files.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "zem/asf/byte_writer.h"
#include "zem/asf/data_object.h"
#include "zem/asf/file_reader.h"

namespace asftest {

std::filesystem::path samplesDir() { return zem::test::SamplesDir(); }

std::filesystem::path sample(const std::string& name) { return samplesDir() / name; }

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<ProbedPacket> probePackets(const std::filesystem::path& file) {
    // With p=0 the csv lines carry no section name, so a line reads like 1234,743,CRC32:0a1b2c3d,
    // the order sscanf expects.
    std::string out = runText("ffprobe -v error -show_data_hash CRC32 -show_entries packet=pts,size,data_hash -of csv=p=0 " +
                          shellQuoted(file));
    std::vector<ProbedPacket> packets;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        ProbedPacket p;
        char crc[16] = {};
        long long pts = 0;
        size_t size = 0;
        // A line lacking one of the three values, such as one whose pts is N/A, is dropped, so the
        // result can be shorter than the file's packet list.
        if (std::sscanf(line.c_str(), "%lld,%zu,CRC32:%8s", &pts, &size, crc) != 3) continue;
        p.pts = pts;
        p.size = size;
        p.crc = static_cast<uint32_t>(std::strtoul(crc, nullptr, 16));
        packets.push_back(p);
    }
    return packets;
}

bool makeWma(const std::filesystem::path& out, const std::string& codec, int rate, int channels, int bitrate,
             double seconds) {
    std::ostringstream cmd;
    cmd << "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=1000:d=" << seconds << ":sample_rate=" << rate
        << " -ac " << channels << " -c:a " << codec << " -b:a " << bitrate << " " << shellQuoted(out);
    int status = 0;
    runText(cmd.str(), &status);
    return status == 0 && std::filesystem::exists(out);
}

uint32_t crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in for a 1 bit without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFu;
}

std::vector<zem::asf::MediaObject> readAllObjects(const std::filesystem::path& file) {
    auto reader = zem::asf::FileReader::open(file);
    if (!reader) throw std::runtime_error(reader.error().message);
    std::vector<zem::asf::MediaObject> objects;
    while (auto object = reader->next()) objects.push_back(std::move(*object));
    return objects;
}

void writeAsf(const std::filesystem::path& path, zem::asf::Header header, uint32_t packetSize,
              const std::vector<uint8_t>& packets, uint64_t packetCount, uint64_t playDurationMs,
              const zem::asf::SimpleIndex* index) {
    using namespace zem::asf;
    // The header must contain a FileProperties, since find's result is dereferenced at once; props
    // refers into that header, so later edits show up in the next render.
    auto& props = *header.find<FileProperties>();
    props.minPacketSize = props.maxPacketSize = packetSize;
    props.dataPacketsCount = packetCount;
    // Times here are in 100 ns units and the play duration includes the preroll: 3000 ms with a
    // 3100 ms preroll gives 61000000, while the send duration is 30000000.
    props.playDuration = (playDurationMs + props.prerollMs) * 10000;
    props.sendDuration = playDurationMs * 10000;
    props.flags = FileProperties::kSeekableFlag;
    ByteWriter indexBytes;
    if (index) index->render(indexBytes);
    // The header size does not depend on the file size field, so render twice.
    uint64_t headerSize = header.render().size();
    props.fileSize = headerSize + DataObjectHeader::kSize + packets.size() + indexBytes.size();
    ByteWriter out;
    out.bytes(header.render());
    DataObjectHeader data;
    data.objectSize = DataObjectHeader::kSize + packets.size();
    data.fileId = props.fileId;
    data.totalDataPackets = packetCount;
    data.render(out);
    out.bytes(packets);
    out.bytes(indexBytes.data());
    writeFile(path, out.data());
}

}  // namespace asftest
