// Seeks in files the writer makes at low bit rates, where the decoder fills high bands with noise
// drawn from its running state. The reader restarts the decoder near the target rather than
// decoding from the start: the first frame delivered is the one asked for, and what follows
// differs from the decode from the start at most in that noise, far below the signal. With the
// reader's ZemExactNoiseAfterSeek setting the bytes are those of the decode from the start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "support.h"
#include "zem/profile/media_types.h"
#include "zem/profile/prx.h"

using namespace writertest;

namespace {

using zem::atl::ComPtr;

struct NoiseCoding {
    const char* name;
    uint16_t formatTag;
    uint32_t rate;
    uint16_t channels;
    uint32_t bitrate;
};

// Each of these fills bands with noise by the codec's rate rules.
const NoiseCoding kCodings[] = {
    {"wma1_32000_stereo_32k", 0x0160, 32000, 2, 32000},
    {"wma1_22050_mono_24k", 0x0160, 22050, 1, 24000},
    {"wma2_44100_stereo_32k", 0x0161, 44100, 2, 32000},
    {"wma2_22050_mono_24k", 0x0161, 22050, 1, 24000},
    {"wma2_16000_mono_24k", 0x0161, 16000, 1, 24000},
};

// Restarts measured 40 to 45 dB below this signal (40 to 56 dB below others like it, 21 to 30
// dB below speech-like noise bursts); a frame off, the difference is 10 to 19 dB below it.
constexpr double kBoundDb = -30;

// A chord of three gliding notes, a decaying bright note and a little broadband noise: every
// band carries something, as in music.
std::vector<uint8_t> musicLike(uint32_t rate, uint16_t channels, uint64_t frames) {
    std::vector<uint8_t> pcm(frames * channels * 2);
    uint32_t noise = 2024;
    for (uint64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (uint16_t c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double hiss = static_cast<double>(noise >> 8) / (1 << 24) - 0.5;
            const double value = 0.2 * std::sin(2 * M_PI * (440 + 3 * std::sin(t)) * t) +
                                 0.15 * std::sin(2 * M_PI * (554 + 50 * c) * t) + 0.1 * std::sin(2 * M_PI * 659 * t) +
                                 0.1 * std::sin(2 * M_PI * 2637 * t) * std::exp(-4 * std::fmod(t, 0.5)) + 0.05 * hiss;
            const auto sample = static_cast<int16_t>(std::lround(value * 32767));
            std::memcpy(pcm.data() + (i * channels + c) * 2, &sample, 2);
        }
    }
    return pcm;
}

ComPtr<IWMProfile> profileFor(const NoiseCoding& c) {
    // The stock default, turned into the coding asked for; the profile manager fills in what
    // the encoder makes of it (block size, bytes per second, codec data).
    auto profile = zem::profile::parseProfile(stockProfileText("Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR"));
    if (!profile) return nullptr;
    zem::profile::StreamConfig& stream = profile->streams.at(0);
    stream.bitrate = c.bitrate;
    stream.subtype = zem::profile::subtypeForFormatTag(c.formatTag);
    stream.waveFormat->formatTag = c.formatTag;
    stream.waveFormat->samplesPerSec = c.rate;
    stream.waveFormat->channels = c.channels;
    return Runtime::get().profileFromText(zem::profile::renderProfileUtf16(*profile));
}

struct Part {
    std::vector<uint8_t> pcm;
    QWORD firstTime = 0;
};

// From SetRange(start) to the end of the stream.
Part readFrom(IWMSyncReader* reader, QWORD start) {
    Part part;
    EXPECT_EQ(reader->SetRange(start, 0), S_OK);
    for (bool first = true;; first = false) {
        ComPtr<INSSBuffer> sample;
        QWORD time = 0;
        const HRESULT hr = reader->GetNextSample(0, sample.put(), &time, nullptr, nullptr, nullptr, nullptr);
        if (hr == NS_E_NO_MORE_SAMPLES) break;
        EXPECT_EQ(hr, S_OK);
        if (FAILED(hr)) break;
        if (first) part.firstTime = time;
        BYTE* bytes = nullptr;
        DWORD length = 0;
        sample->GetBufferAndLength(&bytes, &length);
        part.pcm.insert(part.pcm.end(), bytes, bytes + length);
    }
    return part;
}

// RMS of (part - whole from sample `at`) against the RMS of that stretch of whole, in dB, over
// at most `count` samples; -inf when they are equal.
double differenceDb(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole, int64_t at, size_t count) {
    double difference = 0, level = 0;
    for (size_t i = 0; i < count && 2 * i + 1 < part.size(); ++i) {
        const int64_t j = at + static_cast<int64_t>(i);
        if (j < 0 || static_cast<size_t>(2 * j + 1) >= whole.size()) continue;
        int16_t a, b;
        std::memcpy(&a, whole.data() + 2 * j, 2);
        std::memcpy(&b, part.data() + 2 * i, 2);
        difference += (double(a) - b) * (double(a) - b);
        level += double(a) * a;
    }
    return 10 * std::log10(difference / level);
}

void PrintTo(const NoiseCoding& c, std::ostream* os) { *os << c.name; }

class NoiseSeek : public ::testing::TestWithParam<NoiseCoding> {};

TEST_P(NoiseSeek, LandsOnTheFrameAskedForAndDiffersOnlyInTheNoise) {
    const NoiseCoding& c = GetParam();
    TempDir dir;
    const auto file = dir / "noise.wma";
    auto profile = profileFor(c);
    ASSERT_TRUE(profile);
    const uint32_t frameBytes = 2u * c.channels;
    ASSERT_EQ(writeFile(profile.get(), file, musicLike(c.rate, c.channels, uint64_t{c.rate} * 20), frameBytes, c.rate,
                        4096),
              S_OK);
    const std::vector<uint8_t> whole = decodeWithReader(file);
    const int64_t total = static_cast<int64_t>(whole.size() / frameBytes);
    ASSERT_GT(total, int64_t{c.rate} * 19);

    auto reader = Runtime::get().reader();
    ASSERT_EQ(reader->Open(wide(file).c_str()), S_OK);
    // Frames that start no whole millisecond, across the file and near its end.
    for (const int64_t target : {total / 7 + 3, total / 2 + 1, total * 4 / 5 + 5, total - c.rate / 2 - 7}) {
        SCOPED_TRACE("frame " + std::to_string(target));
        const QWORD start = static_cast<QWORD>((target * 10'000'000 + c.rate - 1) / c.rate);
        const Part part = readFrom(reader.get(), start);
        // Placed exactly: its time is the target's, and it runs to the very end of the stream.
        EXPECT_EQ(part.firstTime, static_cast<QWORD>(target * 10'000'000 / c.rate));
        ASSERT_EQ(static_cast<int64_t>(part.pcm.size() / frameBytes), total - target);

        // One second after the seek: the other noise stays far below the signal (where the
        // generator happens to stand where the decode from the start has it, there is none),
        // while the same frames one frame off would show well above the bound.
        const size_t second = size_t{c.rate} * c.channels;
        EXPECT_LT(differenceDb(part.pcm, whole, target * c.channels, second), kBoundDb);
        for (const int shift : {-1, 1})
            EXPECT_GT(differenceDb(part.pcm, whole, (target + shift) * c.channels, second), kBoundDb + 6) << shift;
    }

    const BOOL on = TRUE;
    ASSERT_EQ(reader->SetOutputSetting(0, g_wszZemExactNoiseAfterSeek, WMT_TYPE_BOOL,
                                       reinterpret_cast<const BYTE*>(&on), sizeof on),
              S_OK);
    const int64_t target = total / 2 + 1;
    const Part exact = readFrom(reader.get(), static_cast<QWORD>((target * 10'000'000 + c.rate - 1) / c.rate));
    EXPECT_TRUE(exact.pcm == std::vector<uint8_t>(whole.begin() + target * frameBytes, whole.end()))
        << "decoded from the start: the bytes of the decode from the start";
}

INSTANTIATE_TEST_SUITE_P(LowRates, NoiseSeek, ::testing::ValuesIn(kCodings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
