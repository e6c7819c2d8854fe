/*
 * Runs shell commands and prepares the audio files and reference PCM that the reader's output is
 * compared with. Every command goes through one function, which collects standard output and
 * records a test failure on a bad exit status. Generated files go into a temporary directory that
 * is created on first use and removed at exit. Within a run a file is built once and then found by
 * its name, so one name must always stand for the same arguments.
 */
#include "peer_tools.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "zem/asf/file_reader.h"

namespace zem::wmf::test {
namespace fs = std::filesystem;

std::vector<uint8_t> runCommand(const std::string& command) {
    std::vector<uint8_t> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    std::array<uint8_t, 1 << 16> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

std::string quote(const fs::path& path) { return "'" + path.string() + "'"; }

fs::path samplesDir() {
    const char* dir = std::getenv("ZEM_SAMPLES");
    return dir ? fs::path(dir) : fs::path("../shared/samples");
}

namespace {
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        // mkdtemp replaces the X characters in place, so it needs a writable string. If it fails,
        // path stays empty and the destructor removes nothing.
        std::string pattern = (fs::temp_directory_path() / "zem-wmf-reader-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};
}  // namespace

const fs::path& scratchDir() {
    static ScratchDir dir;
    return dir.path;
}

fs::path makeWithFfmpeg(const std::string& name, const std::string& args) {
    const fs::path out = scratchDir() / name;
    if (!fs::exists(out)) runCommand("ffmpeg -nostdin -v error -y " + args + " " + quote(out));
    return out;
}

std::vector<uint8_t> ffmpegPcm(const fs::path& file, const std::string& format) {
    return runCommand("ffmpeg -nostdin -v quiet -i " + quote(file) + " -f " + format + " -");
}

fs::path withoutIndex(const fs::path& file) {
    const fs::path out = scratchDir() / (file.stem().string() + "-noindex.wma");
    if (fs::exists(out)) return out;
    auto reader = zem::asf::FileReader::open(file);
    EXPECT_TRUE(reader.ok());
    if (!reader) return out;
    EXPECT_FALSE(reader->simpleIndexes().empty()) << "the original should have an index to cut off";
    // The packets have one fixed size, so the Data object ends at the first packet's offset plus
    // count times size. The index objects follow it, and cutting there removes them.
    const uint64_t dataEnd = reader->firstPacketOffset() + reader->packetCount() * reader->packetSize();
    fs::copy_file(file, out);
    fs::resize_file(out, dataEnd);
    auto cut = zem::asf::FileReader::open(out);
    EXPECT_TRUE(cut.ok() && cut->simpleIndexes().empty());
    return out;
}

std::string chirp(int rate, int channels, double seconds) {
    const std::string left = "0.6*sin(2*PI*(150+400*t)*t)";
    const std::string right = "0.4*sin(2*PI*(900-200*t)*t)";
    // Expressions are separated by a bar, one per channel; any count other than 1 gives two
    // channels.
    return "-f lavfi -i \"aevalsrc=" + (channels == 1 ? left : left + "|" + right) + ":d=" + std::to_string(seconds) +
           ":s=" + std::to_string(rate) + "\"";
}

}  // namespace zem::wmf::test
