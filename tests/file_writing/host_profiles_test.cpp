// Profiles as hosts have them: texts the profile tools write, with their own
// block sizes, codec data, buffer windows and bit rates that count the packet
// overhead. Each is encoded at the nearest setting the encoder has; one it
// cannot meet is refused with a reason the runtime keeps for the host.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "runtime/module.h"
#include "writing_support.h"

namespace zem::file::test {
namespace {

// One profile as a tool would write it, together with the nominal rate the runtime is expected to
// settle on. The stated rate may differ a little: a row with avgBytesPerSec 16002 declares 128016
// bit/s and still has to come out as 128 kbps.
struct HostProfile {
    int formatTag;
    int rate;
    int channels;
    int kbps;            // what the profile is named for
    int avgBytesPerSec;  // as the tools state it, the bitrate attribute is 8 times this
    int blockAlign;
    // Hexadecimal text that goes into the codecdata attribute unchanged.
    const char* codecData;
    int bufferWindow;
};

// Rows shaped like the tools' own: nAvgBytesPerSec a little above the nominal rate, blocks
// of 16384 frames (8192 at 22 kHz), the tools' codec data.
const HostProfile kHostProfiles[] = {
    {0x161, 48000, 2, 192, 24000, 8192, "008800000F0000800000", -1},
    {0x161, 48000, 2, 160, 20000, 6827, "008800000F00AB6A0000", 3000},
    {0x161, 48000, 2, 128, 16000, 5462, "008800000F0058550000", -1},
    {0x161, 48000, 2, 96, 12000, 4096, "008800000F0000400000", 5000},
    {0x161, 48000, 2, 64, 8001, 2731, "008800000F00AD2A0000", -1},
    {0x161, 44100, 2, 192, 24000, 8916, "008800000F00D08B0000", -1},
    {0x161, 44100, 2, 160, 20000, 7431, "008800000F001C740000", 3000},
    {0x161, 44100, 2, 128, 16002, 5945, "008800000F0036240000", -1},
    {0x161, 44100, 2, 96, 12000, 4458, "008800000F00A8450000", 3000},
    {0x161, 44100, 2, 80, 10000, 3715, "008800000F000E3A0000", -1},
    {0x161, 44100, 2, 64, 8000, 2972, "008800000F00702E0000", 3000},
    {0x161, 44100, 2, 48, 6000, 2229, "008800000F00D4220000", -1},
    {0x161, 44100, 2, 32, 4003, 1487, "008800000F00BC170000", -1},
    {0x161, 44100, 1, 48, 6000, 2229, "008800000F00D4220000", 3000},
    {0x161, 44100, 1, 32, 4000, 1486, "008800000F00B8170000", -1},
    {0x161, 32000, 2, 48, 6000, 3072, "008800000F0000300000", -1},
    {0x161, 32000, 1, 40, 5000, 2560, "008800000F0000280000", 3000},
    {0x161, 22050, 2, 32, 4000, 1486, "004400000F00B8170000", -1},
    {0x161, 22050, 1, 32, 4000, 1486, "004400000F00B8170000", 3000},
    {0x160, 44100, 2, 64, 8000, 2972, "00020100", -1},
    {0x160, 22050, 1, 32, 4000, 1486, "00020100", 3000},
};

// Fills the template from one row. The format tag appears twice in different notations, 0x161 as
// 00000161 in the subtype GUID and as 353 in wFormatTag, and the block size appears as both
// lsamplesize and nBlockAlign. The arguments must keep the order of the placeholders, since
// snprintf matches them by position alone.
std::u16string hostProfileText(const HostProfile& p) {
    char text[2048];
    std::snprintf(text, sizeof text,
                  "<profile version=\"589824\" storageformat=\"1\" name=\"Host %d kbps\" description=\"\">\r\n"
                  "  <streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" "
                  "streamname=\"Audio Stream\" inputname=\"Audio409\" bitrate=\"%d\" bufferwindow=\"%d\" "
                  "reliabletransport=\"0\" decodercomplexity=\"\" rfc1766langid=\"en-us\">\r\n"
                  "    <wmmediatype subtype=\"{%08X-0000-0010-8000-00AA00389B71}\" bfixedsizesamples=\"1\" "
                  "btemporalcompression=\"0\" lsamplesize=\"%d\">\r\n"
                  "      <waveformatex wFormatTag=\"%d\" nChannels=\"%d\" nSamplesPerSec=\"%d\" "
                  "nAvgBytesPerSec=\"%d\" nBlockAlign=\"%d\" wBitsPerSample=\"16\" codecdata=\"%s\"/>\r\n"
                  "    </wmmediatype>\r\n"
                  "  </streamconfig>\r\n"
                  "</profile>\r\n",
                  p.kbps, p.avgBytesPerSec * 8, p.bufferWindow, p.formatTag, p.blockAlign, p.formatTag, p.channels,
                  p.rate, p.avgBytesPerSec, p.blockAlign, p.codecData);
    return std::u16string(atl::Bstr(std::string_view(text)).view());
}

class HostProfiles : public ::testing::Test {
protected:
    // Runs before each test, though registration happens only once per process. A fatal failure in
    // here makes gtest skip the test body, so no test goes on without a registered component.
    void SetUp() override { prepareHost(); }
};

TEST_F(HostProfiles, EachIsEncodedAtTheNearestSettingAndTheFileSaysSo) {
    for (const HostProfile& p : kHostProfiles) {
        const std::string label = std::to_string(p.rate) + " Hz " + std::to_string(p.channels) + " ch " +
                                  std::to_string(p.kbps) + " kbps tag " + std::to_string(p.formatTag);
        SCOPED_TRACE(label);
        auto file = createFileObject();
        ASSERT_EQ(file->SetFormat(makeFormat({0, hostProfileText(p), false}).get()), S_OK);
        const auto info = readInfo(file.get());
        EXPECT_EQ(info.sampleRate, p.rate);
        EXPECT_EQ(info.channels, p.channels);
        // The nominal rate is expected, not the declared one: for 8001 bytes per second the
        // profile says 64008 bit/s and the object must report 64.
        EXPECT_EQ(info.bitrate, p.kbps);

        const auto out = scratchDir() / "host-profile.wma";
        ASSERT_EQ(file->CreateFile(atl::Bstr(out.string()).get()), S_OK);
        // Five seconds of sound go in as a single array, already at the profile's own rate and
        // channel count, so no conversion blurs what the profile itself does.
        ASSERT_EQ(writeArray(file.get(), makeArray(WAVE_FORMAT_PCM, WORD(p.channels), DWORD(p.rate), 16,
                                                   sinePcm(DWORD(p.rate), WORD(p.channels), 5ull * p.rate, 440, 0.4))),
                  S_OK);
        // The file is closed before ffprobe looks at it, so that what is probed is the finished
        // file; the next row then writes over the same name.
        ASSERT_EQ(file->CloseFile(), S_OK);
        // The table holds only the tags 0x160 and 0x161, so everything that is not 0x160 counts as
        // wmav2. A row with another tag would need its own codec name here.
        EXPECT_EQ(ffprobeEntries(out, "stream=codec_name"), p.formatTag == 0x160 ? "wmav1" : "wmav2");
        EXPECT_EQ(ffprobeEntries(out, "stream=sample_rate"), std::to_string(p.rate));
        EXPECT_EQ(ffprobeEntries(out, "stream=channels"), std::to_string(p.channels));
        // The tolerance is 5 percent of the nominal rate: for 128 kbps, 6400 bit/s to either side.
        EXPECT_NEAR(std::stod(ffprobeEntries(out, "stream=bit_rate")), p.kbps * 1000.0, p.kbps * 50.0);
        EXPECT_NEAR(std::stod(ffprobeEntries(out, "format=duration")), 5.0, 0.2);
    }
}

TEST_F(HostProfiles, ZemwmaEncodesWithAProfileFileTheToolsWrote) {
    // The tools save profiles as UTF-16 with a byte order mark.
    const std::u16string text = u"\uFEFF" + hostProfileText(kHostProfiles[7]);
    const fs::path prx = scratchDir() / "host.prx";
    {
        // The enclosing block ends the stream's life here, so the text is flushed and the file
        // closed before zemwma opens it.
        std::ofstream out(prx, std::ios::binary);
        // Writes the char16_t units as they lie in memory, two bytes each, so the byte order mark
        // in front has the same byte order as the text that follows.
        out.write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size() * 2));
    }
    const fs::path input = makeWithFfmpeg("host-in.wav", "-f lavfi -i sine=f=440:d=5:sample_rate=44100 -ac 2");
    const fs::path output = scratchDir() / "host-out.wma";
    const auto result = run(shellQuoted(binDir() / "zemwma") + " encode " + shellQuoted(input) + " " +
                            shellQuoted(output) + " --profile " + shellQuoted(prx) + " 2>&1");
    ASSERT_EQ(result.status, 0) << result.text();
    EXPECT_EQ(ffprobeEntries(output, "stream=codec_name"), "wmav2");
    // Exactly the nominal rate, although the profile declares 16002 * 8 = 128016 bit/s.
    EXPECT_EQ(ffprobeEntries(output, "stream=bit_rate"), "128000");
}

// The Lossless profile as the tools write it: its own nominal rate and codec data, which the
// runtime replaces by its encoder's. The file decodes to exactly what was written, through
// ffmpeg and through our reader, from the start and from a seek to any frame.
TEST_F(HostProfiles, TheToolsLosslessProfileWritesWhatItIsGiven) {
    const HostProfile lossless{0x163, 44100, 2, 470, 58750, 13375, "1000030000000000000000000000E0000000", -1};
    auto file = createFileObject();
    ASSERT_EQ(file->SetFormat(makeFormat({0, hostProfileText(lossless), false}).get()), S_OK);
    const auto info = readInfo(file.get());
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleSize, 16);
    // The profile declares 58750 * 8 = 470000 bit/s, but the object reports the runtime's own
    // figure for lossless and not that rate.
    EXPECT_EQ(info.bitrate, 1152);

    // Two related channels, a few tones with a slow vibrato and a little noise.
    const uint64_t frames = 5 * 44100 + 777;
    std::vector<uint8_t> pcm(frames * 4);
    uint32_t noise = 1;
    for (uint64_t i = 0; i < frames; ++i) {
        const double t = double(i) / 44100;
        for (int c = 0; c < 2; ++c) {
            // A linear congruential generator on a 32-bit unsigned value, whose wrap-around is
            // well defined. With the fixed start of 1, each run encodes the same samples, so a
            // failure can be repeated.
            noise = noise * 1664525u + 1013904223u;
            // The amplitudes add up to at most 0.502, so the scaled value stays within about 16450
            // and cannot overflow int16_t. The channel number enters as a phase offset, which
            // makes the two channels alike but not equal.
            const double v = 0.3 * std::sin(2 * M_PI * 330 * t * (1 + 0.002 * std::sin(6 * t)) + c) +
                             0.2 * std::sin(2 * M_PI * 523 * t + 2 * c) + 0.002 * (double(noise >> 16) / 32768 - 1);
            const auto s16 = int16_t(std::lround(v * 32767));
            std::memcpy(&pcm[(i * 2 + size_t(c)) * 2], &s16, 2);
        }
    }
    const auto out = scratchDir() / "host-lossless.wma";
    ASSERT_EQ(file->CreateFile(atl::Bstr(out.string()).get()), S_OK);
    // 4410 frames of 4 bytes are 17640 bytes. The input takes 51 writes: 50 full ones and a last
    // one of 777 frames, which the min below cuts to size.
    const size_t block = 4410 * 4;
    for (size_t at = 0; at < pcm.size(); at += block) {
        const std::vector<uint8_t> part(pcm.begin() + std::ptrdiff_t(at), pcm.begin() + std::ptrdiff_t(std::min(pcm.size(), at + block)));
        ASSERT_EQ(writeArray(file.get(), makeArray(WAVE_FORMAT_PCM, 2, 44100, 16, part)), S_OK);
    }
    ASSERT_EQ(file->CloseFile(), S_OK);
    EXPECT_EQ(ffprobeEntries(out, "stream=codec_name"), "wmalossless");
    EXPECT_TRUE(ffmpegPcm(out) == pcm) << "ffmpeg's decode differs from the input";

    ASSERT_EQ(file->OpenFile(atl::Bstr(out.string()).get()), S_OK);
    // Reads in blocks of 4096 frames: 54 full blocks and then 93 frames, whose short read ends the
    // loop.
    EXPECT_TRUE(readToEnd(file.get()) == pcm) << "our reader's decode differs from the input";
    // The list has the very start, a round position, an odd one in mid-stream and one near the
    // end, 218277. Even from there 2500 frames fit before the end, so each read should come back
    // full.
    for (const LONGLONG at : {LONGLONG{0}, LONGLONG{2048}, LONGLONG{70001}, LONGLONG{frames - 3000}}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(seekSamples(file.get(), *i8(at), 0).hr, S_OK);
        const ReadResult read = readFrames(file.get(), 2500);
        ASSERT_EQ(read.hr, S_OK);
        // The expected bytes are counted from the start of the stream, so origin 0 has to mean an
        // absolute position, whatever the read before left as the current one.
        const std::vector<uint8_t> expected(pcm.begin() + std::ptrdiff_t(at * 4),
                                            pcm.begin() + std::ptrdiff_t(std::min<uint64_t>(frames, uint64_t(at) + 2500) * 4));
        EXPECT_TRUE(read.pcm == expected) << "the read after the seek differs from the input";
    }
    ASSERT_EQ(file->CloseFile(), S_OK);
}

// What the runtime's own profile manager says of a text: S_OK, or its code and the
// description it leaves in the thread's error object.
struct Loaded {
    HRESULT hr = E_FAIL;
    std::u16string reason;
};

// Asks the runtime directly instead of going through the file object, because SetFormat answers
// with a code and text of its own and the runtime's reason would not be seen.
Loaded loadWithRuntime(const std::u16string& text) {
    // Declared first and so destroyed last: the interface pointers below are released while the
    // module object still exists.
    runtime::LoadedModule module;
    EXPECT_TRUE(module.load(runtime::kMediaRuntimeModule));
    auto create = module.resolve<PFN_WMCreateProfileManager>("WMCreateProfileManager");
    EXPECT_NE(create, nullptr);
    Loaded loaded;
    if (!create) return loaded;
    ComPtr<IWMProfileManager> manager;
    EXPECT_EQ(create(manager.put()), S_OK);
    // Clears the thread's error object, so that a reason left by an earlier call cannot be taken
    // for this one's.
    SetErrorInfo(0, nullptr);
    ComPtr<IWMProfile> profile;
    loaded.hr = manager->LoadProfileByData(text.c_str(), profile.put());
    ComPtr<IErrorInfo> info;
    atl::Bstr description;
    // GetErrorInfo answers S_FALSE when nothing was left, and the reason then stays empty.
    if (GetErrorInfo(0, info.put()) == S_OK && info && SUCCEEDED(info->GetDescription(description.put())))
        loaded.reason = std::u16string(description.view());
    return loaded;
}

TEST_F(HostProfiles, OneTheEncoderCannotMeetIsRefusedWithItsReason) {
    // A profile and the part of the runtime's reason that must appear; only a part is matched, so
    // the rest of the wording is free to change.
    struct Refusal {
        const char* label;
        HostProfile profile;
        const char16_t* reasonPart;
    };
    const Refusal refusals[] = {
        {"WMA 9 Professional", {0x162, 44100, 2, 128, 16000, 5945, "1000030000000000000000000000E0000000", -1},
         u"WMA 9 Professional, which this encoder cannot make"},
        {"WMA 9 Voice", {0x00A, 16000, 1, 16, 2000, 640, "00000000", -1}, u"WMA 9 Voice"},
        {"a rate WMA 2 lacks", {0x161, 96000, 2, 128, 16000, 2731, "008800000F0000000000", -1},
         u"no WMA 2 at 96000 Hz with 2 channels"},
        {"six channels of WMA 2", {0x161, 44100, 6, 128, 16000, 5945, "008800000F0036240000", -1},
         u"no WMA 2 at 44100 Hz with 6 channels"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.label);
        const Loaded loaded = loadWithRuntime(hostProfileText(r.profile));
        EXPECT_EQ(loaded.hr, HRESULT(0xC00D0BC6));  // NS_E_INVALID_PROFILE
        EXPECT_NE(loaded.reason.find(r.reasonPart), std::u16string::npos) << atl::Bstr(loaded.reason).ToUtf8();

        auto file = createFileObject();
        // The same text through the file object gives the component's general error, whatever the
        // runtime's reason was. The error object is taken straight after the call, before another
        // call on this thread can replace it.
        EXPECT_EQ(file->SetFormat(makeFormat({0, hostProfileText(r.profile), false}).get()), HRESULT(0x80040502));
        EXPECT_EQ(takeErrorObject().description, u"ACM audio codec is not installed.");
    }
    // The counter-check: an ordinary profile from the same template loads by the same route, so
    // the refusals above come from the settings and not from the shape of the text.
    EXPECT_EQ(loadWithRuntime(hostProfileText(kHostProfiles[7])).hr, S_OK);
}

}  // namespace
}  // namespace zem::file::test
