// zemwma info and decode as a user runs them: the JSON keys and values, WAV output that ffmpeg
// reads back, and the start, length and block options against slices of the whole decode.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "peer_files.h"
#include "sample_files.h"

namespace zem::file::test {
namespace {

// Every test in this fixture goes through a shell: zemwma() gives the program's path already
// quoted, and each test appends its arguments as text, so file paths have to be quoted as well.
class CommandLine : public testing::Test {
protected:
    void SetUp() override { prepareHost(); }
    static std::string zemwma() { return shellQuoted(binDir() / "zemwma"); }
};

TEST_F(CommandLine, InfoJsonCarriesTheThirteenPropertiesOfTheOpenedFile) {
    ZEM_NEED_SAMPLES();
    const fs::path file = samplesDir() / "mutagen-silence-1.wma";
    const CommandResult r = run(zemwma() + " info --json " + shellQuoted(file));
    ASSERT_EQ(r.status, 0);
    // The captured output has to be one JSON document and nothing else, because parse throws on
    // stray text and the test then fails.
    const auto json = nlohmann::json::parse(std::string(r.out.begin(), r.out.end()));
    const char* keys[] = {"SampleRate", "Bitrate",   "Duration",     "Samples", "Channels", "SampleSize",  "FormatTag",
                          "FormatString", "BlockAlign", "CompressRate", "Size",    "Position", "ChannelsMask"};
    for (const char* key : keys) EXPECT_TRUE(json.contains(key)) << key;

    // The same file is opened in this process too. Most expected values come from readInfo, so
    // those lines check that the program and the file object agree; only the literals below are
    // fixed for this sample.
    auto object = createFileObject();
    ASSERT_EQ(object->OpenFile(atl::Bstr(file.string()).get()), S_OK);
    const InfoValues info = readInfo(object.get());
    EXPECT_EQ(json["SampleRate"], info.sampleRate);
    EXPECT_EQ(json["Bitrate"], info.bitrate);
    EXPECT_EQ(json["Duration"], info.duration);
    EXPECT_EQ(json["Samples"], info.samples);
    EXPECT_EQ(json["Channels"], info.channels);
    EXPECT_EQ(json["SampleSize"], info.sampleSize);
    EXPECT_EQ(json["FormatTag"], 354);
    EXPECT_EQ(json["BlockAlign"], info.blockAlign);
    EXPECT_EQ(json["CompressRate"], 1.0);
    EXPECT_EQ(json["Size"], info.size);
    EXPECT_EQ(json["Position"], 0);
    // The comparison is exact, including the two spaces before Stereo and the comma and space at
    // the end.
    EXPECT_EQ(json["FormatString"], "WMA: 64 kbps, 48000 Hz,  Stereo, 16 bits, ");
}

TEST_F(CommandLine, InfoOnAMissingFileSaysWhy) {
    // The redirection puts stderr into the captured text, so the message is found whichever stream
    // it is written to. Both the hexadecimal code and the readable sentence must be there.
    const CommandResult r = run(zemwma() + " info " + shellQuoted(scratchDir() / "absent.wma") + " 2>&1");
    const std::string text(r.out.begin(), r.out.end());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(text.find("0x80040303"), std::string::npos) << text;
    EXPECT_NE(text.find("File access error."), std::string::npos) << text;
}

TEST_F(CommandLine, WavOutputHoldsThePcmOfTheRawOutput) {
    ZEM_NEED_SAMPLES();
    const fs::path file = samplesDir() / "mutagen-silence-1.wma";
    const fs::path wav = scratchDir() / "decoded.wav";
    ASSERT_EQ(run(zemwma() + " decode " + shellQuoted(file) + " " + shellQuoted(wav)).status, 0);
    // With nw=1 ffprobe leaves out its section wrapper lines, so the output is bare key=value
    // lines that can be compared as one string.
    const CommandResult probe = run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
                                           "-of default=nw=1 " + shellQuoted(wav));
    EXPECT_EQ(std::string(probe.out.begin(), probe.out.end()), "codec_name=pcm_s16le\nsample_rate=48000\nchannels=2\n");
    // ffmpeg decodes both sides, so equality means that the WAV file holds the samples ffmpeg
    // itself gets from the source. Wrapping the comparison in EXPECT_TRUE keeps a failure from
    // printing the vectors.
    EXPECT_TRUE(ffmpegPcm(wav) == ffmpegPcm(file));
}

// One row of the table: the option text for the command line, and the slice of the whole decode
// that it must produce.
struct DecodeOptions {
    const char* name;
    std::string options;
    LONGLONG firstFrame;  // of the whole decode, at 48000 Hz
    LONGLONG frames;      // -1: to the end
    int status = 0;       // 1: nothing decoded, which is a failure
};

class DecodeOptionTable : public CommandLine, public testing::WithParamInterface<DecodeOptions> {};

TEST_P(DecodeOptionTable, GiveTheMatchingSliceOfTheWholeDecode) {
    ZEM_NEED_SAMPLES();
    const fs::path file = samplesDir() / "mutagen-silence-1.wma";
    const std::vector<uint8_t> whole = ffmpegPcm(file);
    const CommandResult r = zemwmaDecode(file, GetParam().options);
    ASSERT_EQ(r.status, GetParam().status);
    // A frame takes 4 bytes here, two channels of 16 bits, so frame 72000 starts at byte 288000.
    const size_t from = static_cast<size_t>(GetParam().firstFrame) * 4;
    // A count of -1 runs to the end, and a larger count is cut off there. The row's firstFrame
    // must lie inside the whole decode, since to - from is unsigned.
    const size_t to = GetParam().frames < 0 ? whole.size() : std::min(whole.size(), from + GetParam().frames * 4);
    EXPECT_EQ(r.out.size(), to - from);
    EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), whole.begin() + static_cast<std::ptrdiff_t>(from)));
}

// At 48 frames per millisecond, 1500 ms is frame 72000. Sample 1001 lies at 20.85 ms, so that row
// expects output from 20 ms, which is frame 960. Asking for zero frames is a success with empty
// output, while a start past the end gives no output and status 1.
INSTANTIATE_TEST_SUITE_P(
    Options, DecodeOptionTable,
    testing::Values(DecodeOptions{"Block1", "--block 1 --frames 5000", 0, 5000},
                    DecodeOptions{"Block333", "--block 333", 0, -1},
                    DecodeOptions{"StartMs", "--start-ms 1500", 72000, -1},
                    DecodeOptions{"StartSample", "--start-sample 100000 --frames 777", 100000, 777},
                    // A sample seek starts at the whole millisecond below the frame.
                    DecodeOptions{"StartSampleBetweenMs", "--start-sample 1001 --frames 10", 960, 10},
                    DecodeOptions{"FramesZero", "--frames 0", 0, 0},
                    DecodeOptions{"StartBeyondEnd", "--start-ms 60000", 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandLine, StartOptionsExcludeEachOther) {
    ZEM_NEED_SAMPLES();
    // The redirection travels inside the option text and drops the error message. The test accepts
    // any non-zero status, but no output may have been produced before the refusal.
    const CommandResult r = zemwmaDecode(samplesDir() / "mutagen-silence-1.wma", "--start-ms 1 --start-sample 1 2>/dev/null");
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.out.empty());
}

}  // namespace
}  // namespace zem::file::test
