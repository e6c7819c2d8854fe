// Decoding as a host sees it: `zemwma decode FILE -` gives the bytes ffmpeg gives, and AudioInfo
// describes what was opened.
#include <gtest/gtest.h>

#include "peer_files.h"
#include "support/crafted_asf.h"
#include "sample_files.h"

namespace zem::file::test {
namespace {

class Decoding : public testing::TestWithParam<PeerFile> {
protected:
    void SetUp() override { prepareHost(); }
};

TEST_P(Decoding, CommandLineOutputIsByteIdenticalToFfmpeg) {
    // Entries without ffmpeg arguments depend on the sample directory; the others do not need it
    // and so run without this check.
    if (GetParam().ffmpegArgs.empty()) ZEM_NEED_SAMPLES();
    const fs::path file = pathOf(GetParam());
    // The reference is asked for at the entry's own bit depth, since the program's raw output is
    // compared byte for byte.
    const std::vector<uint8_t> expected = ffmpegPcm(file, GetParam().bits);
    // An empty reference would match an empty decode, so a failed ffmpeg run has to stop the test
    // here.
    ASSERT_FALSE(expected.empty());
    const CommandResult decoded = zemwmaDecode(file);
    EXPECT_EQ(decoded.status, 0);
    // Checking the size first reports two readable numbers when the lengths differ; the comparison
    // below then only tells whether the contents match.
    ASSERT_EQ(decoded.out.size(), expected.size());
    EXPECT_TRUE(decoded.out == expected);
}

// ffprobe's view of the stream, as the record must show it after OpenFile.
struct ProbedStream {
    long rate = 0, channels = 0;
    double seconds = 0;
};

ProbedStream probe(const fs::path& file) {
    const CommandResult r = run("ffprobe -v error -select_streams a:0 -show_entries "
                                       "stream=sample_rate,channels:format=duration -of default=nw=1 " +
                                       shellQuoted(file));
    ProbedStream s;
    const std::string text(r.out.begin(), r.out.end());
    // Returns everything after "key=", later lines included. That is enough because atol and atof
    // stop at the first character that is not part of a number: "44100\nchannels=2" gives 44100. A
    // missing key gives an empty string, which they turn into 0.
    auto field = [&](const std::string& key) {
        const size_t at = text.find(key + "=");
        return at == std::string::npos ? std::string() : text.substr(at + key.size() + 1);
    };
    s.rate = std::atol(field("sample_rate").c_str());
    s.channels = std::atol(field("channels").c_str());
    s.seconds = std::atof(field("duration").c_str());
    return s;
}

TEST_P(Decoding, AudioInfoDescribesTheOpenedStream) {
    if (GetParam().ffmpegArgs.empty()) ZEM_NEED_SAMPLES();
    const fs::path file = pathOf(GetParam());
    const ProbedStream probed = probe(file);
    auto object = createFileObject();
    ASSERT_TRUE(object);
    ASSERT_EQ(object->OpenFile(atl::Bstr(file.string()).get()), S_OK);
    // Starting at -1 makes a call that leaves the variable untouched fail the check for 1.
    LONG status = -1;
    object->get_Status(&status);
    EXPECT_EQ(status, 1);

    const InfoValues info = readInfo(object.get());
    EXPECT_EQ(info.sampleRate, probed.rate);
    EXPECT_EQ(info.channels, probed.channels);
    EXPECT_EQ(info.sampleSize, GetParam().bits);
    // Bytes per decoded frame: 16-bit stereo gives 16 / 8 * 2 = 4, and 24-bit stereo gives 6.
    EXPECT_EQ(info.blockAlign, GetParam().bits / 8 * probed.channels);
    EXPECT_EQ(info.formatTag, 354);
    EXPECT_EQ(info.compressRate, 1.0);
    EXPECT_EQ(info.size, static_cast<LONGLONG>(fs::file_size(file)));
    EXPECT_EQ(info.position, 0);
    // ffprobe reports seconds and the record holds milliseconds. The two may differ by up to 200
    // ms.
    EXPECT_NEAR(info.duration, probed.seconds * 1000.0, 200.0);
    // The sample count has to follow from the duration by integer arithmetic, not from counting
    // decoded frames: 1500 ms at 44100 Hz gives 66150.
    EXPECT_EQ(info.samples, info.duration * info.sampleRate / 1000);
    EXPECT_GT(info.bitrate, 0);
}

INSTANTIATE_TEST_SUITE_P(PeerFiles, Decoding, testing::ValuesIn(decodablePeerFiles()), peerName);

// A sound header followed by damaged bytes where the data should be.
class DamagedSample : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override { prepareHost(); }
};

// How much PCM comes out of the damaged data is left open. What is fixed is the header values, the
// behaviour at the end and the agreement between the file object and the command line.
TEST_P(DamagedSample, OpensWithItsHeaderValuesAndDecodingEndsCleanly) {
    ZEM_NEED_SAMPLES();
    const fs::path file = samplesDir() / GetParam();
    auto object = createFileObject();
    ASSERT_TRUE(object);
    ASSERT_EQ(object->OpenFile(atl::Bstr(file.string()).get()), S_OK);
    const InfoValues info = readInfo(object.get());
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.sampleSize, 16);
    EXPECT_EQ(info.bitrate, 128);
    EXPECT_EQ(info.formatTag, 354);

    const std::vector<uint8_t> pcm = readToEnd(object.get());
    // One frame of this mono 16-bit stream is 2 bytes, so an odd size would mean that a frame was
    // cut in half.
    EXPECT_EQ(pcm.size() % 2, 0u);
    // Reading on after the end is not an error: the call still returns S_OK, with no data.
    const ReadResult after = readFrames(object.get(), 100);
    EXPECT_EQ(after.hr, S_OK);
    EXPECT_TRUE(after.pcm.empty());

    // The command line says that nothing came out, and fails.
    const CommandResult decoded = zemwmaDecode(file);
    // The expected status depends on what the file object has just delivered: 1 if it gave no
    // bytes, 0 if it gave some.
    EXPECT_EQ(decoded.status, pcm.empty() ? 1 : 0);
    EXPECT_TRUE(decoded.out == pcm);
}

// Test names cannot hold the hyphen and dot of the file names, so the first ten characters choose
// between two short names. Any other file would also be called "image", so a further sample needs
// its own branch here.
INSTANTIATE_TEST_SUITE_P(Samples, DamagedSample, testing::Values("beets-full.wma", "beets-image.wma"),
                         [](const auto& info) { return std::string(info.param).substr(0, 10) == "beets-full" ? "full" : "image"; });

}  // namespace
}  // namespace zem::file::test

namespace zem::file::test {
namespace {

// Files whose first audio stream in ffmpeg's order is not the obvious one: a
// multiple-bit-rate file (the high-rate stream embedded in the Header Extension,
// both named mutually exclusive) and MP3 beside an image stream. The host hears
// what `ffmpeg -map 0:a:0` gives.
struct CraftedCase {
    std::string name;
    // A plain function pointer, so the table holds no file, only the way to make one; the file is
    // built when the test body calls it, not when the tests are registered.
    fs::path (*make)();
};

class CraftedDecoding : public testing::TestWithParam<CraftedCase> {
protected:
    void SetUp() override { prepareHost(); }
};

TEST_P(CraftedDecoding, CommandLineOutputIsFfmpegsFirstAudioStream) {
    const fs::path file = GetParam().make();
    // The explicit map matters because ffmpeg, left to itself, picks an audio stream by its own
    // preference, which need not be the first one.
    const std::vector<uint8_t> expected =
        support::runChecked("ffmpeg -v error -nostdin -i " + shellQuoted(file) + " -map 0:a:0 -f s16le -");
    ASSERT_FALSE(expected.empty());
    const CommandResult decoded = zemwmaDecode(file);
    EXPECT_EQ(decoded.status, 0);
    ASSERT_EQ(decoded.out.size(), expected.size());
    EXPECT_TRUE(decoded.out == expected);
}

// Lambdas without captures convert to the function pointer that the table stores. The two
// multiple-bit-rate cases differ only in the kind of exclusion object asked for.
INSTANTIATE_TEST_SUITE_P(
    Files, CraftedDecoding,
    testing::Values(
        CraftedCase{"mbr_bitrate_exclusion",
                    [] { return support::multipleBitrateFile(support::ExclusionObject::Bitrate); }},
        CraftedCase{"mbr_advanced_exclusion",
                    [] { return support::multipleBitrateFile(support::ExclusionObject::Advanced); }},
        CraftedCase{"mp3_beside_image", [] { return support::mp3BesideImageFile(); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zem::file::test
