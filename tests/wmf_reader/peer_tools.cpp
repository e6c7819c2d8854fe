/*
 * Supplies the reader tests with input: the sample folder, copies of ASF files with the index
 * truncated away, kept in the scratch folder for reuse, and ffmpeg arguments for a sweeping tone.
 */
#include "peer_tools.h"

#include "sample_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "zem/asf/file_reader.h"

namespace zem::wmf::test {
namespace fs = std::filesystem;

fs::path samplesDir() { return zem::test::SamplesDir(); }

fs::path withoutIndex(const fs::path& file) {
    const fs::path out = scratchDir() / (file.stem().string() + "-noindex.wma");
    if (fs::exists(out)) return out;
    auto reader = zem::asf::FileReader::open(file);
    EXPECT_TRUE(reader.ok());
    if (!reader) return out;
    EXPECT_FALSE(reader->simpleIndexes().empty()) << "the original should have an index to cut off";
    // Packets are equally long, so the data ends at the first offset plus count times size: 5000 +
    // 10 * 1000 = 15000. Truncating there drops everything behind it.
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
    return "-f lavfi -i \"aevalsrc=" + (channels == 1 ? left : left + "|" + right) + ":d=" + std::to_string(seconds) +
           ":s=" + std::to_string(rate) + "\"";
}

}  // namespace zem::wmf::test
