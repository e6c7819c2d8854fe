// WMA 9 Lossless files as a host writes them through SetFormat and WriteFile: every signal and
// shape comes back byte for byte through ffmpeg and through our own reader, which also seeks
// into them exactly, and ffprobe names the codec.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "writing_support.h"

namespace zem::file::test {
namespace {

// The PCM format a case feeds in: bits is the full sample width, 16 or 24 in this file, and sets
// both the sample size in the profile and the bytes per sample in render.
struct Shape {
    DWORD rate;
    WORD channels;
    WORD bits;
};

// A profile text as the tools write one for WMA 9 Lossless, with their nominal rate and codec data.
std::u16string losslessProfile(const Shape& s) {
    // The filled-in text must stay under 2048 bytes, because snprintf would cut a longer one short
    // and leave broken XML. The sample width goes in twice, as a decimal attribute and as the
    // first byte of codecdata: 16 gives "10" there and 24 gives "18".
    char text[2048];
    std::snprintf(text, sizeof text,
                  "<profile version=\"589824\" storageformat=\"1\" name=\"Lossless\" description=\"\">\r\n"
                  "  <streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" "
                  "streamname=\"Audio Stream\" inputname=\"Audio409\" bitrate=\"470000\" bufferwindow=\"-1\" "
                  "reliabletransport=\"0\" decodercomplexity=\"\" rfc1766langid=\"en-us\">\r\n"
                  "    <wmmediatype subtype=\"{00000163-0000-0010-8000-00AA00389B71}\" bfixedsizesamples=\"1\" "
                  "btemporalcompression=\"0\" lsamplesize=\"13375\">\r\n"
                  "      <waveformatex wFormatTag=\"355\" nChannels=\"%u\" nSamplesPerSec=\"%u\" "
                  "nAvgBytesPerSec=\"58750\" nBlockAlign=\"13375\" wBitsPerSample=\"%u\" "
                  "codecdata=\"%02X000300000000000000000000E0000000\"/>\r\n"
                  "    </wmmediatype>\r\n"
                  "  </streamconfig>\r\n"
                  "</profile>\r\n",
                  unsigned(s.channels), unsigned(s.rate), unsigned(s.bits), unsigned(s.bits));
    return std::u16string(atl::Bstr(std::string_view(text)).view());
}

using Signal = std::function<double(uint64_t i, int c, const Shape& s)>;  // -1 .. 1

// Turns a signal into interleaved, signed, little-endian PCM, which is the byte order both decodes
// are compared in. The signal is called once per channel of each frame and must depend on nothing
// but its arguments.
std::vector<uint8_t> render(const Shape& s, uint64_t frames, const Signal& signal) {
    const int bytes = s.bits / 8;
    // Full scale is 32768 at 16 bits and 8388608 at 24.
    const double full = std::ldexp(1.0, s.bits - 1);
    std::vector<uint8_t> pcm(frames * s.channels * bytes);
    uint8_t* p = pcm.data();
    for (uint64_t i = 0; i < frames; ++i)
        for (int c = 0; c < s.channels; ++c) {
            // Positive full scale has no integer of its own: at 16 bits 1.0 becomes 32768 and is
            // clamped to 32767, while -1.0 stays -32768. Without the clamp, loud signals would
            // wrap to the opposite sign.
            const double v = std::clamp(signal(i, c, s) * full, -full, full - 1);
            // Going through uint32_t keeps the two's complement bits, so the shifts below take
            // plain bytes: -2 at 16 bits is written as FE FF.
            const auto x = static_cast<uint32_t>(static_cast<int32_t>(std::lround(v)));
            for (int b = 0; b < bytes; ++b) *p++ = static_cast<uint8_t>(x >> (8 * b));
        }
    return pcm;
}

// The generator is seeded afresh from frame and channel, so a sample has the same value whenever
// it is asked for, in whatever order. The factor 8 keeps the seeds of up to eight channels apart.
// The result runs from -1 to just under 1.
double noise(uint64_t i, int c) {
    std::mt19937 gen(static_cast<uint32_t>(i * 8 + uint64_t(c)));
    return double(gen()) / 2147483648.0 - 1;
}

// Five harmonics of 196 Hz with a slight vibrato, under a decay that restarts every 0.4 s. The
// weights 1/2 to 1/6 add up to 1.45, so the tone stays within 0.58 and the noise adds at most
// 0.001: it never reaches the clamp in render. The phase depends on the channel, so channels
// differ unless the caller passes a fixed c.
double music(uint64_t i, int c, const Shape& s) {
    const double t = double(i) / s.rate;
    double v = 0;
    for (int k = 1; k <= 5; ++k) v += std::sin(2 * M_PI * 196 * k * (1 + 0.003 * std::sin(30 * t)) * t + c * 0.5 * k) / (k + 1);
    return 0.4 * v * (0.4 + 0.6 * std::exp(-std::fmod(t, 0.4) * 6)) + 1e-3 * noise(i, c);
}

struct Case {
    // Becomes both the test's name and part of the output file's name, so it must be unique and
    // hold just letters, digits and underscores, as googletest demands.
    const char* name;
    Shape shape;
    double seconds;
    Signal signal;
};

// The rows go from trivial to hard input. noise / 4096 at 24 bits stays within 2048 steps of zero,
// so just the low bits move, and the single -1.0 sample is -32768 in the second channel at frame
// 22050. A new row runs through the whole round trip without further code.
const Case kCases[] = {
    {"silence", {44100, 2, 16}, 1.0, [](uint64_t, int, const Shape&) { return 0.0; }},
    {"one_full_scale_sample", {44100, 2, 16}, 1.0, [](uint64_t i, int c, const Shape&) { return i == 22050 && c == 1 ? -1.0 : 0.0; }},
    {"white_noise_full_scale", {44100, 2, 16}, 0.5, [](uint64_t i, int c, const Shape&) { return noise(i, c); }},
    {"sines", {44100, 2, 16}, 1.5,
     [](uint64_t i, int c, const Shape& s) { return 0.8 * std::sin(2 * M_PI * (440 + 110 * c) * double(i) / s.rate); }},
    {"clipping_square", {44100, 2, 16}, 1.0,
     [](uint64_t i, int, const Shape& s) { return std::clamp(3 * std::sin(2 * M_PI * 100 * double(i) / s.rate), -1.0, 1.0); }},
    {"impulse_train", {44100, 2, 16}, 1.0, [](uint64_t i, int, const Shape&) { return i % 1000 == 0 ? 0.9 : 0.0; }},
    {"noise_in_low_bits_24", {48000, 2, 24}, 1.0, [](uint64_t i, int c, const Shape&) { return noise(i, c) / 4096; }},
    {"mono", {44100, 1, 16}, 1.5, music},
    {"identical_channels", {44100, 2, 16}, 1.5, [](uint64_t i, int, const Shape& s) { return music(i, 0, s); }},
    {"opposite_channels", {44100, 2, 16}, 1.5,
     [](uint64_t i, int c, const Shape& s) { return c ? -music(i, 0, s) : music(i, 0, s); }},
    {"surround_5_1", {48000, 6, 16}, 1.0, music},
    {"music_44100", {44100, 2, 16}, 2.0, music},
    {"music_48000_24", {48000, 2, 24}, 1.5, music},
    {"music_96000_24", {96000, 2, 24}, 1.0, music},
};

// The fixture serves the parameterized test and also a plain TEST_F, which runs once and must not
// call GetParam.
class LosslessFiles : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { prepareHost(); }
};

TEST_P(LosslessFiles, DecodeToTheInputThroughFfmpegAndOurReader) {
    const Case& c = GetParam();
    const Shape& s = c.shape;
    // The extra 333 frames keep the length off a round number: one second at 44100 Hz is 44433
    // frames, ten blocks of 4096 and a last one of 3473. Padding or a lost tail at the end would
    // show in the comparisons.
    const auto frames = static_cast<uint64_t>(c.seconds * s.rate) + 333;
    const auto pcm = render(s, frames, c.signal);
    // A frame is one sample of every channel: 4 bytes for 16-bit stereo, 6 for 24-bit stereo, 12
    // for six channels at 16 bits.
    const size_t frameBytes = size_t{s.channels} * s.bits / 8;
    const WORD tag = s.channels > 2 ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;

    auto file = createFileObject();
    ASSERT_EQ(file->SetFormat(makeFormat({0, losslessProfile(s), false}).get()), S_OK);
    const auto out = scratchDir() / (std::string("lossless-") + c.name + ".wma");
    ASSERT_EQ(file->CreateFile(atl::Bstr(out.string()).get()), S_OK);
    // Blocks are cut at whole frames, so no array begins in the middle of a sample.
    const size_t block = 4096 * frameBytes;
    for (size_t at = 0; at < pcm.size(); at += block) {
        const std::vector<uint8_t> part(pcm.begin() + std::ptrdiff_t(at),
                                        pcm.begin() + std::ptrdiff_t(std::min(pcm.size(), at + block)));
        ASSERT_EQ(writeArray(file.get(), makeArray(tag, s.channels, s.rate, s.bits, part)), S_OK);
    }
    // The file has to be closed before other programs read it, and before the same object opens it
    // below.
    ASSERT_EQ(file->CloseFile(), S_OK);

    EXPECT_EQ(ffprobeEntries(out, "stream=codec_name"), "wmalossless");
    EXPECT_TRUE(ffmpegPcm(out, s.bits) == pcm) << "ffmpeg's decode differs from the input";

    ASSERT_EQ(file->OpenFile(atl::Bstr(out.string()).get()), S_OK);
    EXPECT_EQ(readInfo(file.get()).sampleSize, s.bits);
    EXPECT_TRUE(readToEnd(file.get()) == pcm) << "our reader's decode differs from the input";
    // A seek lands on the very frame asked for.
    const LONGLONG at = LONGLONG(frames * 2 / 3);
    ASSERT_EQ(seekSamples(file.get(), *i8(at), 0).hr, S_OK);
    const ReadResult read = readFrames(file.get(), 1000);
    ASSERT_EQ(read.hr, S_OK);
    // The shortest case has 22383 frames, which leaves 7461 after the seek, so a full 1000 frames
    // are expected here. The min keeps the range inside pcm should a shorter case be added.
    const std::vector<uint8_t> expected(pcm.begin() + std::ptrdiff_t(size_t(at) * frameBytes),
                                        pcm.begin() + std::ptrdiff_t(std::min<size_t>(frames, size_t(at) + 1000) * frameBytes));
    EXPECT_TRUE(read.pcm == expected) << "the read after the seek differs from the input";
    ASSERT_EQ(file->CloseFile(), S_OK);
}

// ffmpeg seeks through the file's index: its output after `-ss` is the input from a point at most
// a packet before the time asked (libavcodec stamps a Lossless packet's frames with the next
// packet's time) to the end.
TEST_F(LosslessFiles, FfmpegSeeksIntoThemThroughTheIndex) {
    const Shape s{44100, 2, 16};
    const uint64_t frames = 8 * 44100;
    // The noise differs from frame to frame, so output that is shifted by even one frame fails the
    // comparison below. The sum stays under 0.64 and does not clip.
    const auto pcm = render(s, frames, [](uint64_t i, int c, const Shape& sh) { return music(i, c, sh) + 0.05 * noise(i, c); });
    auto file = createFileObject();
    ASSERT_EQ(file->SetFormat(makeFormat({0, losslessProfile(s), false}).get()), S_OK);
    const auto out = scratchDir() / "lossless-seek.wma";
    ASSERT_EQ(file->CreateFile(atl::Bstr(out.string()).get()), S_OK);
    for (size_t at = 0; at < pcm.size(); at += 4096 * 4) {
        const std::vector<uint8_t> part(pcm.begin() + std::ptrdiff_t(at),
                                        pcm.begin() + std::ptrdiff_t(std::min(pcm.size(), at + 4096 * 4)));
        ASSERT_EQ(writeArray(file.get(), makeArray(WAVE_FORMAT_PCM, 2, 44100, 16, part)), S_OK);
    }
    ASSERT_EQ(file->CloseFile(), S_OK);
    for (const double seconds : {2.5, 5.7}) {
        SCOPED_TRACE(seconds);
        // With -ss before -i ffmpeg seeks in the input file instead of decoding and discarding up
        // to that time.
        const auto result = run("ffmpeg -nostdin -v quiet -ss " + std::to_string(seconds) + " -i " + shellQuoted(out) +
                                " -f s16le -");
        ASSERT_EQ(result.status, 0);
        // Comparing an empty output would succeed, so a minimum is asked for first; the upper
        // bound keeps the subtraction for start from wrapping.
        ASSERT_GE(result.out.size(), 4096u);
        ASSERT_LE(result.out.size(), pcm.size());
        const size_t start = pcm.size() - result.out.size();  // it runs to the end
        EXPECT_TRUE(std::equal(result.out.begin(), result.out.end(), pcm.begin() + std::ptrdiff_t(start)))
            << "ffmpeg's output after the seek is not the input's end";
        // The start is worked out from the length of the output: 1000000 bytes of the 1411200
        // would mean byte 411200, frame 102800, or 2.33 s, which is within the half second allowed
        // before 2.5.
        const double began = double(start / 4) / 44100;
        EXPECT_LE(began, seconds);
        EXPECT_GE(began, seconds - 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, LosslessFiles, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zem::file::test
