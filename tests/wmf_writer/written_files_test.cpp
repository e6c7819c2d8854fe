// Files the writer makes at several profiles, checked by the peers: ffprobe sees
// the profile's codec, rate, channels and bit rate and the length written; ffmpeg
// decodes them without a complaint and to the same bytes as our reader; mutagen
// opens them; the header holds the true counts, room for tags, and an index by
// which seeks land exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "support.h"
#include "zem/asf/file_reader.h"
#include "zem/asf/header.h"

using namespace writertest;

namespace {

// What the peers should report for a file written with the profile; codecName is spelled as
// ffprobe prints it.
struct ProfileCase {
    const char* profile;
    const char* codecName;
    uint32_t rate;
    uint16_t channels;
    uint32_t bitrate;
    uint32_t frameSamples;  // one codec frame: the tolerance on the length
};

// The bit rate of the PCM row is 44100 * 2 * 16 = 1411200. Its tolerance of 4096 is the number of
// frames that SetUp puts in one sample, as PCM has no codec frame of its own.
const ProfileCase kProfiles[] = {
    {"Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR", "wmav2", 44100, 2, 128000, 2048},
    {"Windows Media Audio 2 32 kbps, 22 kHz, mono CBR", "wmav2", 22050, 1, 32000, 2048},
    {"Windows Media Audio 2 192 kbps, 48 kHz, stereo CBR", "wmav2", 48000, 2, 192000, 2048},
    {"Windows Media Audio 1 64 kbps, 44 kHz, stereo CBR", "wmav1", 44100, 2, 64000, 2048},
    {"PCM 44 kHz, 16 bit, stereo", "pcm_s16le", 44100, 2, 1411200, 4096},
};

// Finds the first line that starts with the key and an equals sign: bit_rate=128000 gives 128000.
// A missing key gives an empty string, which fails a text comparison and makes std::stod throw.
std::string field(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

// Each test writes its own file into its own temporary folder, so no test depends on what another
// one left or on their order.
class WrittenFile : public ::testing::TestWithParam<ProfileCase> {
protected:
    // Long enough for the last seek in SeeksLandExactly, at 3.1 s, to fall inside the file.
    static constexpr double kSeconds = 3.3;
    void SetUp() override {
        const auto& c = GetParam();
        frames_ = static_cast<uint64_t>(kSeconds * c.rate);
        pcm_ = sine(c.rate, c.channels, frames_, 440.0, 0.5);
        file_ = dir_ / "out.wma";
        auto profile = Runtime::get().stockProfile(c.profile);
        // ASSERT ends SetUp at the first failure, and gtest then skips the test body, so no test
        // looks at a file that was not written.
        ASSERT_EQ(writeFile(profile.get(), file_, pcm_, 2u * c.channels, c.rate, 4096), S_OK);
        ASSERT_TRUE(std::filesystem::exists(file_));
        // Nothing but the file is left in the folder.
        ASSERT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
    }
    TempDir dir_;
    std::filesystem::path file_;
    uint64_t frames_ = 0;
    std::vector<uint8_t> pcm_;
};

// Codec, rate, channels and bit rate are compared as text and must match exactly; only the length
// may be off, by one frameSamples.
TEST_P(WrittenFile, FfprobeSeesTheProfile) {
    const auto& c = GetParam();
    const std::string probe = runText("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate:"
                                  "format=duration -of default=nw=1 " + shellQuoted(file_));
    EXPECT_EQ(field(probe, "codec_name"), c.codecName) << probe;
    EXPECT_EQ(field(probe, "sample_rate"), std::to_string(c.rate));
    EXPECT_EQ(field(probe, "channels"), std::to_string(c.channels));
    EXPECT_EQ(field(probe, "bit_rate"), std::to_string(c.bitrate));
    const double duration = std::stod(field(probe, "duration"));
    EXPECT_NEAR(duration, static_cast<double>(frames_) / c.rate, static_cast<double>(c.frameSamples) / c.rate) << probe;
}

TEST_P(WrittenFile, FfmpegDecodesWithoutComplaint) {
    int status = -1;
    const std::string complaints = runText("ffmpeg -nostdin -v error -i " + shellQuoted(file_) + " -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(complaints, "");
}

// Both sides round the length to one decimal, so the expected line reads like 44100 2 3.3.
// Python's errors go into the same output, so a failed import or open shows up in the comparison.
TEST_P(WrittenFile, MutagenOpensIt) {
    const auto& c = GetParam();
    const std::string out = runText("/usr/bin/python3 -c \"import mutagen.asf,sys; f=mutagen.asf.ASF(sys.argv[1]); "
                                "print(f.info.sample_rate, f.info.channels, round(f.info.length, 1))\" " +
                                shellQuoted(file_) + " 2>&1");
    std::ostringstream expected;
    expected << c.rate << " " << c.channels << " " << std::round(kSeconds * 10) / 10 << "\n";
    EXPECT_EQ(out, expected.str());
}

TEST_P(WrittenFile, OurDecodeEqualsFfmpegs) {
    const auto ours = decodeWithReader(file_);
    const auto theirs = decodeWithFfmpeg(file_);
    // Two empty results would be equal, so the comparison counts only if ffmpeg produced
    // something.
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs);
    // PCM is stored without loss, so here the decode must also give back the input itself.
    if (std::string(GetParam().codecName) == "pcm_s16le") {
        EXPECT_TRUE(ours == pcm_);
    }
}

TEST_P(WrittenFile, HeaderHoldsTheTrueValues) {
    const auto& c = GetParam();
    auto reader = zem::asf::FileReader::open(file_);
    ASSERT_TRUE(reader) << reader.error().message;
    const auto& header = reader->header();
    EXPECT_TRUE(header.warnings.empty());
    const auto& props = header.fileProperties();
    EXPECT_EQ(props.fileSize, std::filesystem::file_size(file_));
    EXPECT_TRUE(props.isSeekable());
    EXPECT_FALSE(props.isBroadcast());
    // ASF data packets have one fixed size, which the header states as both minimum and maximum.
    EXPECT_EQ(props.minPacketSize, props.maxPacketSize);
    // The duration is in units of 100 ns, so 1e7 turns it into seconds.
    EXPECT_NEAR(static_cast<double>(props.durationWithoutPreroll()) / 1e7, static_cast<double>(frames_) / c.rate,
                static_cast<double>(c.frameSamples) / c.rate);
    EXPECT_GT(props.sendDuration, 0u);
    const auto* padding = header.find<zem::asf::Padding>();
    ASSERT_NE(padding, nullptr);
    EXPECT_GE(padding->bytes.size(), 8192u);
    EXPECT_NE(header.find<zem::asf::CodecList>(), nullptr);
    EXPECT_NE(header.find<zem::asf::StreamBitrateProperties>(), nullptr);
    EXPECT_NE(header.find<zem::asf::HeaderExtension>(), nullptr);

    uint64_t lastPacket = 0;
    size_t objects = 0;
    // Reads the objects to the end first; the way the data ended and the index that follows it are
    // checked after that.
    while (auto object = reader->next()) {
        lastPacket = object->packetNumber;
        ++objects;
    }
    EXPECT_GT(objects, 0u);
    // Packets count from 0, so the last number stays below the count in the header.
    EXPECT_LT(lastPacket, props.dataPacketsCount);
    EXPECT_EQ(reader->dataEnd(), zem::asf::DataEnd::Complete);
    ASSERT_EQ(reader->simpleIndexes().size(), 1u);
    EXPECT_GE(reader->simpleIndexes()[0].entries.size(), 3u);
}

// A decode from a start time must equal the tail of the whole decode, byte for byte, also where
// the start falls between two frames.
TEST_P(WrittenFile, SeeksLandExactly) {
    const auto& c = GetParam();
    const uint32_t blockAlign = 2u * c.channels;
    const auto whole = decodeWithReader(file_);
    for (QWORD start : {QWORD{0}, QWORD{250'000}, QWORD{12'345'678}, QWORD{31'000'000}}) {
        // Rounds down to the frame playing at that time: 12345678 at 44100 Hz gives 54444.4, so
        // frame 54444, which in stereo is byte 217776.
        const uint64_t firstFrame = start * c.rate / 10'000'000;
        const auto slice = decodeWithReader(file_, start);
        // Without this stop, a decode that came out too short would put the iterator below past
        // the end.
        ASSERT_LE(firstFrame * blockAlign, whole.size());
        const std::vector<uint8_t> expected(whole.begin() + static_cast<ptrdiff_t>(firstFrame * blockAlign), whole.end());
        EXPECT_EQ(slice.size(), expected.size()) << "start " << start;
        EXPECT_TRUE(slice == expected) << "start " << start;
    }
}

// gtest allows only letters, digits and underscores in these names, so the profile names with
// their spaces and commas cannot serve. The parts make each row unique: wmav2_44100_2ch_128, or
// pcm_s16le_44100_2ch_1411, where the division drops the 200.
INSTANTIATE_TEST_SUITE_P(Profiles, WrittenFile, ::testing::ValuesIn(kProfiles), [](const auto& info) {
    std::string name = info.param.codecName + std::string("_") + std::to_string(info.param.rate) + "_" +
                       std::to_string(info.param.channels) + "ch_" + std::to_string(info.param.bitrate / 1000);
    return name;
});

}  // namespace
