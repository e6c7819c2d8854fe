// zemwma profiles, encode and demo, as a user runs them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "writing_support.h"

namespace zem::file::test {
namespace {

std::string zemwma(const std::string& args, int* status) {
    auto result = run(shellQuoted(binDir() / "zemwma") + " " + args + " 2>&1");
    *status = result.status;
    return std::string(result.out.begin(), result.out.end());
}

TEST(WritingCommands, ProfilesListsTheStockProfilesWithTheDefaultFirst) {
    int status = -1;
    const std::string out = zemwma("profiles", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("0\tWindows Media Audio 2 128 kbps, 44 kHz, stereo CBR  (default)"), std::string::npos) << out;
    EXPECT_NE(out.find("PCM 44 kHz, 16 bit, stereo"), std::string::npos);
}

struct EncodeCase {
    const char* name;
    const char* source;   // ffmpeg arguments that make the input file
    const char* profile;  // empty: the default
    const char* rate;
    const char* channels;
    const char* codec;
};

const EncodeCase kEncodes[] = {
    {"wav 48000 mono, default profile", "-f lavfi -i sine=f=1000:d=2:sample_rate=48000 -ac 1 in.wav", "", "44100", "2",
     "wmav2"},
    {"flac 44100 stereo, WMA 1", "-f lavfi -i sine=f=1000:d=2:sample_rate=44100 -ac 2 in.flac",
     "--profile 'Windows Media Audio 1 64 kbps, 44 kHz, stereo CBR'", "44100", "2", "wmav1"},
    {"24-bit wav, 22 kHz mono profile", "-f lavfi -i sine=f=1000:d=2:sample_rate=44100 -ac 2 -c:a pcm_s24le in24.wav",
     "--profile 'Windows Media Audio 2 32 kbps, 22 kHz, mono CBR'", "22050", "1", "wmav2"},
};

TEST(WritingCommands, EncodeTakesWhatLibsndfileReads) {
    for (const auto& c : kEncodes) {
        SCOPED_TRACE(c.name);
        const std::string source = c.source;
        const fs::path input = scratchDir() / source.substr(source.rfind(' ') + 1);
        const std::string make = source.substr(0, source.rfind(' '));
        ASSERT_EQ(run("ffmpeg -v error -nostdin -y " + make + " " + shellQuoted(input)).status, 0);
        const fs::path output = scratchDir() / "cli-encoded.wma";
        int status = -1;
        const std::string out = zemwma("encode " + shellQuoted(input) + " " + shellQuoted(output) + " " + c.profile, &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_EQ(ffprobeEntries(output, "stream=codec_name"), c.codec);
        EXPECT_EQ(ffprobeEntries(output, "stream=sample_rate"), c.rate);
        EXPECT_EQ(ffprobeEntries(output, "stream=channels"), c.channels);
        EXPECT_NEAR(std::stod(ffprobeEntries(output, "format=duration")), 2.0, 0.1);
        const Tone tone = measure(ffmpegPcm(output), static_cast<WORD>(std::stoi(c.channels)),
                                  static_cast<DWORD>(std::stoi(c.rate)));
        EXPECT_NEAR(tone.frequency, 1000.0, 2.0);
    }
}

TEST(WritingCommands, EncodeRefusals) {
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"encode /no/such/input.wav out.wma", "cannot read"},
        {"encode in.wav out.wma --profile 'No such profile'", "no stock profile"},
        {"encode in.wav /no/such/folder/out.wma", "File access error."},
    };
    ASSERT_EQ(run("ffmpeg -v error -nostdin -y -f lavfi -i sine=d=1 " + shellQuoted(scratchDir() / "in.wav")).status, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string command = "cd " + shellQuoted(scratchDir()) + " && " + shellQuoted(binDir() / "zemwma") + " " + c.args + " 2>&1";
        auto result = run(command);
        const std::string text(result.out.begin(), result.out.end());
        EXPECT_NE(result.status, 0);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
}

TEST(WritingCommands, DemoEncodesDecodesAndChecks) {
    int status = -1;
    const std::string out = zemwma("demo --out " + shellQuoted(scratchDir()), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR"), std::string::npos) << out;
    EXPECT_NE(out.find("SampleRate    44100"), std::string::npos) << out;
    EXPECT_NE(out.find("demo: the tones came back as written"), std::string::npos) << out;
    EXPECT_EQ(ffprobeEntries(scratchDir() / "demo.wma", "stream=codec_name"), "wmav2");
}

}  // namespace
}  // namespace zem::file::test
