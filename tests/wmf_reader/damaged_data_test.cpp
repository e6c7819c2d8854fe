// Damaged data is read through: after bytes inserted into or lost from the data the reader finds
// the next packet and goes on, delivering what ffmpeg delivers (or more), and says what was lost.
// (A file cut inside its first packet is among decode_test's files.)
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "peer_tools.h"
#include "runtime_loader.h"
#include "sample_files.h"

namespace zem::wmf::test {
namespace {

using zem::atl::ComPtr;

struct Misalignment {
    const char* name;
    double share;  // where, as a share of the file's bytes
    int shift;     // zero bytes inserted; the file keeps its length
};

const Misalignment kMisalignments[] = {
    {"ten_at_10_percent", 0.1, 10},
    {"seven_at_50_percent", 0.5, 7},
    {"hundred_at_30_percent", 0.3, 100},
};

class MisalignedPackets : public ::testing::TestWithParam<Misalignment> {};

TEST_P(MisalignedPackets, ReadOnAsFfmpegDoesAndCountTheLoss) {
    const Misalignment& m = GetParam();
    const auto sound = makeWithFfmpeg("damage_source.wma", chirp(44100, 2, 20) + " -c:a wmav2 -b:a 128k");
    std::ifstream in(sound, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = bytes.begin() + static_cast<ptrdiff_t>(static_cast<double>(bytes.size()) * m.share);
    bytes.insert(at, static_cast<size_t>(m.shift), 0);
    bytes.resize(bytes.size() - static_cast<size_t>(m.shift));
    const auto damaged = scratchDir() / (std::string(m.name) + ".wma");
    std::ofstream(damaged, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    const std::vector<uint8_t> whole = ffmpegPcm(sound);
    const std::vector<uint8_t> theirs = ffmpegPcm(damaged);
    WORD stream = 0;
    DWORD output = 0;
    ComPtr<IWMSyncReader> reader = openForPcm(damaged, true, &stream, &output);
    ASSERT_TRUE(reader);
    const Decoded ours = readToEnd(reader.get(), stream, output);
    EXPECT_EQ(ours.end, NS_E_NO_MORE_SAMPLES);
    EXPECT_GE(ours.pcm.size(), theirs.size()) << "ffmpeg recovers more";
    EXPECT_GT(ours.pcm.size(), whole.size() * 9 / 10);

    QWORD lost = 0;
    WORD length = sizeof lost;
    WMT_ATTR_DATATYPE type{};
    ASSERT_EQ(reader->GetOutputSetting(output, g_wszZemFramesLost, &type, reinterpret_cast<BYTE*>(&lost), &length),
              S_OK);
    EXPECT_EQ(type, WMT_TYPE_QWORD);
    EXPECT_EQ(lost, (whole.size() - ours.pcm.size()) / 4) << "frames lost, against the decode of the sound file";
}

INSTANTIATE_TEST_SUITE_P(Table, MisalignedPackets, ::testing::ValuesIn(kMisalignments),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zem::wmf::test
