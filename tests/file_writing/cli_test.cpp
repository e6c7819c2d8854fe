// zemwma profiles, encode and demo, as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "writing_support.h"

namespace zem::file::test {
namespace {

// Standard error is merged into the returned text, so messages of a failed command can be searched
// and shown. args goes to the shell as it stands: callers quote paths and profile names
// themselves.
std::string zemwma(const std::string& args, int* status) {
    auto result = run(shellQuoted(binDir() / "zemwma") + " " + args + " 2>&1");
    *status = result.status;
    return std::string(result.out.begin(), result.out.end());
}

TEST(WritingCommands, ProfilesListsTheStockProfilesWithTheDefaultFirst) {
    int status = -1;
    const std::string out = zemwma("profiles", &status);
    EXPECT_EQ(status, 0) << out;
    // The index 0, the tab and the trailing mark are matched as one piece, which ties the default
    // mark to the entry numbered 0. The PCM profile below only has to appear somewhere in the
    // list.
    EXPECT_NE(out.find("0\tWindows Media Audio 2 128 kbps, 44 kHz, stereo CBR  (default)"), std::string::npos) << out;
    EXPECT_NE(out.find("PCM 44 kHz, 16 bit, stereo"), std::string::npos);
}

// One input and what ffprobe must say of the encoded file. The expected values are text because
// they are compared with ffprobe's output as text; rate and channels are turned into numbers only
// for the tone measurement.
struct EncodeCase {
    const char* name;
    const char* source;   // ffmpeg arguments that make the input file
    const char* profile;  // empty: the default
    const char* rate;
    const char* channels;
    const char* codec;
};

// The first row makes the encoder turn 48000 Hz mono into 44100 Hz stereo, and the third 44100 Hz
// stereo into 22050 Hz mono. The lossless rows keep the rate and channel count of their input,
// without which the sample-for-sample comparison could not hold.
const EncodeCase kEncodes[] = {
    {"wav 48000 mono, default profile", "-f lavfi -i sine=f=1000:d=2:sample_rate=48000 -ac 1 in.wav", "", "44100", "2",
     "wmav2"},
    {"flac 44100 stereo, WMA 1", "-f lavfi -i sine=f=1000:d=2:sample_rate=44100 -ac 2 in.flac",
     "--profile 'Windows Media Audio 1 64 kbps, 44 kHz, stereo CBR'", "44100", "2", "wmav1"},
    {"24-bit wav, 22 kHz mono profile", "-f lavfi -i sine=f=1000:d=2:sample_rate=44100 -ac 2 -c:a pcm_s24le in24.wav",
     "--profile 'Windows Media Audio 2 32 kbps, 22 kHz, mono CBR'", "22050", "1", "wmav2"},
    {"wav 44100 stereo, lossless", "-f lavfi -i sine=f=1000:d=2:sample_rate=44100 -ac 2 in.wav", "--profile lossless",
     "44100", "2", "wmalossless"},
    {"24-bit wav 48000, 24-bit lossless",
     "-f lavfi -i sine=f=1000:d=2:sample_rate=48000 -ac 2 -c:a pcm_s24le in48.wav",
     "--profile 'Lossless 48 kHz, 24 bit, stereo'", "48000", "2", "wmalossless"},
};

TEST(WritingCommands, EncodeTakesWhatLibsndfileReads) {
    for (const auto& c : kEncodes) {
        SCOPED_TRACE(c.name);
        const std::string source = c.source;
        // The last word of source is the file name and the rest are the ffmpeg arguments: "... -ac
        // 1 in.wav" splits into "... -ac 1" and "in.wav". A new row must therefore end in a name
        // without spaces.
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
        // The pitch shows that samples and stated rate agree: 48000 Hz samples merely labelled
        // 44100 would sound at 1000 * 44100 / 48000 = 918.75 Hz, far outside the 2 Hz allowed.
        EXPECT_NEAR(tone.frequency, 1000.0, 2.0);
        if (std::string(c.codec) == "wmalossless") {
            // Both files are decoded at the depth of the input, since a 16-bit decode would hide
            // differences in the low 8 bits of a 24-bit one. The vectors are compared inside
            // EXPECT_TRUE so that a mismatch does not print their contents.
            const int bits = source.find("s24le") != std::string::npos ? 24 : 16;
            EXPECT_TRUE(ffmpegPcm(output, bits) == ffmpegPcm(input, bits)) << "not every sample came back";
        }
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
    // in.wav has to exist, or the second and third cases would fail for their input and never
    // reach the profile or the output folder.
    ASSERT_EQ(run("ffmpeg -v error -nostdin -y -f lavfi -i sine=d=1 " + shellQuoted(scratchDir() / "in.wav")).status, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The cases name their files relative to the scratch directory, hence the cd; && keeps the
        // command from running elsewhere if that fails.
        const std::string command = "cd " + shellQuoted(scratchDir()) + " && " + shellQuoted(binDir() / "zemwma") + " " + c.args + " 2>&1";
        auto result = run(command);
        const std::string text(result.out.begin(), result.out.end());
        EXPECT_NE(result.status, 0);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
}

// A 16-bit WAV of one impulse every 4410 frames, `frames` long.
void writeImpulseWav(const fs::path& file, uint32_t rate, uint16_t channels, uint32_t frames) {
    // Zero-filled, so everything between the impulses is silence. The first impulse is at frame 0
    // and the last at the highest multiple of 4410 below frames.
    std::vector<uint8_t> data(size_t{frames} * channels * 2);
    for (size_t at = 0; at < frames; at += 4410)
        for (uint16_t c = 0; c < channels; ++c) {
            // 20000 is 0x4E20, stored low byte first. For frame 4410, channel 1 of a stereo file,
            // the sample starts at byte (4410 * 2 + 1) * 2 = 17642.
            data[(at * channels + c) * 2] = 0x20;  // 20000
            data[(at * channels + c) * 2 + 1] = 0x4E;
        }
    std::vector<uint8_t> wav;
    // Appends exactly four characters, which is why the "fmt " tag needs its trailing space.
    auto text = [&](const char* s) {
        for (int i = 0; i < 4; ++i) wav.push_back(static_cast<uint8_t>(s[i]));
    };
    // Appends the low bytes of v, least significant first: 44100 is 0xAC44, so four bytes come out
    // as 44 AC 00 00.
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    text("RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 4 for "WAVE", 24 for the fmt chunk
    // and 8 for the data chunk's head make 36, plus the samples.
    le(static_cast<uint32_t>(36 + data.size()), 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(1, 2);
    le(channels, 2);
    le(rate, 4);
    le(rate * channels * 2, 4);
    le(channels * 2, 2);
    le(16, 2);
    text("data");
    le(static_cast<uint32_t>(data.size()), 4);
    // writeBytes truncates the file and puts down the 44-byte header; the samples are then
    // appended, so the order of the two writes matters.
    writeBytes(file, wav);
    std::ofstream(file, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(data.data()),
                                                               static_cast<std::streamsize>(data.size()));
}

// Frame of the loudest sample of channel 0 within 2205 frames of each impulse that went in.
std::vector<size_t> impulsesAt(const std::vector<uint8_t>& pcm, uint16_t channels, uint32_t inputFrames) {
    const size_t frames = pcm.size() / 2 / channels;
    auto sample = [&](size_t i) {
        // abs works on int here, so a sample of -32768 gives 32768 without overflow.
        return std::abs(static_cast<int16_t>(pcm[i * channels * 2] | (pcm[i * channels * 2 + 1] << 8)));
    };
    std::vector<size_t> found;
    for (size_t at = 0; at < inputFrames; at += 4410) {
        size_t loudest = at;
        // The window is half the impulse spacing to each side, so neighbouring windows meet
        // without overlapping: around 4410 it covers frames 2205 to 6614. At frame 0 it starts at
        // 0, since the unsigned subtraction would wrap.
        for (size_t i = at >= 2205 ? at - 2205 : 0; i < std::min(frames, at + 2205); ++i)
            if (sample(i) > sample(loudest)) loudest = i;
        found.push_back(loudest);
    }
    return found;
}

TEST(WritingCommands, EncodeAndDecodeKeepEveryImpulseAtItsFrameAndTheLength) {
    const struct {
        const char* profile;
        uint32_t rate;
        uint16_t channels;
    } cases[] = {
        {"Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR", 44100, 2},
        {"Windows Media Audio 1 64 kbps, 44 kHz, stereo CBR", 44100, 2},
        {"Windows Media Audio 2 128 kbps, 48 kHz, stereo CBR", 48000, 2},
        {"Windows Media Audio 2 64 kbps, 22 kHz, mono CBR", 22050, 1},
        {"PCM 44 kHz, 16 bit, stereo", 44100, 2},
    };
    prepareHost();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        // Three seconds and a part of a codec frame.
        const uint32_t inputFrames = 3 * c.rate + 123;
        const fs::path input = scratchDir() / "impulses.wav";
        const fs::path output = scratchDir() / "impulses.wma";
        writeImpulseWav(input, c.rate, c.channels, inputFrames);
        int status = -1;
        const std::string out = zemwma("encode " + shellQuoted(input) + " " + shellQuoted(output) + " --profile " +
                                           shellQuoted(c.profile) + " --block 1000",
                                       &status);
        ASSERT_EQ(status, 0) << out;

        std::vector<size_t> expected;
        for (size_t at = 0; at < inputFrames; at += 4410) expected.push_back(at);
        const CommandResult ours = zemwmaDecode(output);
        ASSERT_EQ(ours.status, 0);
        // ffmpeg gives an independent decode: an offset that the project's writer and reader both
        // made, and so cancelled out, would still show there.
        for (const auto& [who, pcm] : {std::pair{"zemwma decode", ours.out}, std::pair{"ffmpeg", ffmpegPcm(output)}}) {
            SCOPED_TRACE(who);
            // A decoder may return more than went in, because the last codec frame is padded; it
            // may not return less. The exact length is checked below through the file object.
            EXPECT_GE(pcm.size() / 2 / c.channels, inputFrames);
            EXPECT_EQ(impulsesAt(pcm, c.channels, inputFrames), expected);
        }
        const ComPtr<IAudioFileWMA3> file = createFileObject();
        ASSERT_EQ(file->OpenFile(atl::Bstr(output.string()).get()), S_OK);
        const InfoValues info = readInfo(file.get());
        EXPECT_EQ(info.samples, inputFrames);
        // Whole milliseconds, rounded down: 132423 frames at 44100 Hz give 3002, not 3003.
        EXPECT_EQ(info.duration, LONGLONG{inputFrames} * 1000 / c.rate);
        EXPECT_EQ(file->CloseFile(), S_OK);
        // The tag editor describes the same length.
        CLSID editorClass{};
        ASSERT_EQ(CLSIDFromProgID(u"ZemAudioFileWMA3.AudioFileWMAInformatio", &editorClass), S_OK);
        ComPtr<IAudioFileWMAInformation3> editor;
        ASSERT_EQ(CoCreateInstance(editorClass, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMAInformation3,
                                   editor.put_void()),
                  S_OK);
        ASSERT_EQ(editor->GetAudioInformation(atl::Bstr(output.string()).get()), S_OK);
        ComPtr<IAudioInfo> editorInfo;
        ASSERT_EQ(editor->get_AudioInfo(editorInfo.put()), S_OK);
        atl::Variant samples;
        ASSERT_EQ(editorInfo->get_Samples(samples.put()), S_OK);
        EXPECT_EQ(samples->llVal, inputFrames);
    }
}

// A 48 kHz input into a 44.1 kHz profile: what the resampler still holds when the input
// ends goes into the file, so that the whole length comes back.
TEST(WritingCommands, AResampledEncodeKeepsTheEndOfTheInput) {
    prepareHost();
    const uint32_t inputFrames = 3 * 48000 + 123;
    const fs::path input = scratchDir() / "impulses-48k.wav";
    const fs::path output = scratchDir() / "impulses-48k.wma";
    writeImpulseWav(input, 48000, 2, inputFrames);
    int status = -1;
    const std::string out = zemwma("encode " + shellQuoted(input) + " " + shellQuoted(output) +
                                       " --profile \"Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR\" --block 1000",
                                   &status);
    ASSERT_EQ(status, 0) << out;
    // 144123 input frames become 132413.006 at 44.1 kHz, so the sample count may fall on either
    // side by rounding; hence the tolerance of one frame below.
    const double expectedFrames = inputFrames * 44100.0 / 48000.0;
    const ComPtr<IAudioFileWMA3> file = createFileObject();
    ASSERT_EQ(file->OpenFile(atl::Bstr(output.string()).get()), S_OK);
    EXPECT_NEAR(double(readInfo(file.get()).samples), expectedFrames, 1.0);
    EXPECT_EQ(file->CloseFile(), S_OK);
    const CommandResult ours = zemwmaDecode(output);
    ASSERT_EQ(ours.status, 0);
    EXPECT_GE(double(ours.out.size() / 4), expectedFrames - 1.0);
    // The last impulse is still there, at its resampled frame.
    const double lastAt = double((inputFrames - 1) / 4410 * 4410) * 44100.0 / 48000.0;
    auto level = [&](size_t frame) { return std::abs(static_cast<int16_t>(ours.out[frame * 4] | (ours.out[frame * 4 + 1] << 8))); };
    // Searches 200 frames to each side. The impulse before is about 4052 frames away after
    // resampling, so it cannot be picked up by mistake.
    size_t loudest = size_t(lastAt) - 200;
    for (size_t i = loudest; i < size_t(lastAt) + 200 && i < ours.out.size() / 4; ++i)
        if (level(i) > level(loudest)) loudest = i;
    EXPECT_NEAR(double(loudest), lastAt, 2.0);
    // Resampling spreads an impulse and changes its height, so the test asks for well over silence
    // and not for the 20000 that went in.
    EXPECT_GT(level(loudest), 8000);
}

TEST(WritingCommands, DemoEncodesDecodesAndChecks) {
    int status = -1;
    const std::string out = zemwma("demo --out " + shellQuoted(scratchDir()), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR"), std::string::npos) << out;
    EXPECT_NE(out.find("SampleRate    44100"), std::string::npos) << out;
    EXPECT_NE(out.find("demo: the tones came back as written"), std::string::npos) << out;
    // The demo leaves demo.wma in the --out folder, and this check reads that file independently
    // of the text the command printed.
    EXPECT_EQ(ffprobeEntries(scratchDir() / "demo.wma", "stream=codec_name"), "wmav2");
}

}  // namespace
}  // namespace zem::file::test
