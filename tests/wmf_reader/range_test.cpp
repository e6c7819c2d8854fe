// After SetRange(start) the first frame delivered is frame floor(start * rate /
// 10^7) of the whole decode, and what follows is the matching slice of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "peer_tools.h"
#include "runtime_loader.h"
#include "sample_files.h"

namespace zem::wmf::test {
namespace {

using zem::atl::ComPtr;

struct RangeFile {
    std::string name;
    std::string sample;
    std::string ffmpegArgs;
    bool cutIndex = false;  // read it without its Simple Index
    // The decoder fills bands with noise from its running state: the reader is asked to keep
    // the noise of the decode from the start (how close a restart comes is noise_seek_test's).
    bool noiseFilled = false;
    // A file of this test's data folder (data/make_carried_frames.py made them).
    std::string fixture{};
};

std::filesystem::path fileOf(const RangeFile& c) {
    if (!c.fixture.empty()) return std::filesystem::path(std::getenv("ZEM_TEST_DATA")) / c.fixture;
    auto file = c.sample.empty() ? makeWithFfmpeg(c.name + ".wma", c.ffmpegArgs) : samplesDir() / c.sample;
    return c.cutIndex ? withoutIndex(file) : file;
}

const std::vector<RangeFile>& rangeFiles() {
    static const std::vector<RangeFile> files = {
        {"windows_wma2", "mutagen-silence-1.wma", ""},
        {"windows_wmapro", "mutagen-silence-2.wma", ""},
        {"windows_lossless", "taglib-lossless.wma", ""},
        // Packets of different lengths: a packet's output starts at the previous packet's time.
        {"windows_lossless_uneven", "audio-scan-wma92-lossless.wma", ""},
        {"windows_lossless_uneven_noindex", "audio-scan-wma92-lossless.wma", "", true},
        {"wmav2_44100_2", "", chirp(44100, 2, 12) + " -c:a wmav2 -b:a 128k"},
        // ffmpeg writes no Simple Index for audio; the Windows files have one, and lose it here.
        {"windows_lossless_noindex", "taglib-lossless.wma", "", true},
        {"windows_wmapro_noindex", "mutagen-silence-2.wma", "", true},
        // WMA Pro packets some of which begin with the end of a frame carried over from the one
        // before: their output begins a frame before their time.
        {"wmapro_carried_frames_a", "", "", false, false, "wmapro-carried-frames-40-bytes-whole-0.wma"},
        {"wmapro_carried_frames_b", "", "", false, false, "wmapro-carried-frames-56-bytes-whole-0-2.wma"},
        {"wmapro_carried_frames_c", "", "", false, false, "wmapro-carried-frames-40-bytes-whole-1-3-4.wma"},
        {"wmav2_22050_1", "", chirp(22050, 1, 8) + " -c:a wmav2 -b:a 64k"},
        // These draw noise from the decoder's running state (WMA 1 does at every rate but
        // 44.1 and 22.05 kHz, whatever the bit rate).
        {"wmav1_48000_2_noise", "", chirp(48000, 2, 8) + " -c:a wmav1 -b:a 160k", false, true},
        {"wmav1_32000_2_noise", "", chirp(32000, 2, 8) + " -c:a wmav1 -b:a 64k", false, true},
        {"wmav2_44100_2_32k_noise", "", chirp(44100, 2, 8) + " -c:a wmav2 -b:a 32k", false, true},
        // Other codecs in ASF: MP3 carries state across packets (decoded from the start),
        // the ADPCM blocks and A-law do not (restarted in mid-stream).
        {"mp3_44100_2", "", chirp(44100, 2, 8) + " -c:a libmp3lame -b:a 128k"},
        {"adpcm_ms_22050_2", "", chirp(22050, 2, 8) + " -c:a adpcm_ms"},
        {"alaw_8000_1", "", chirp(8000, 1, 8) + " -c:a pcm_alaw"},
    };
    return files;
}

// framesFromEnd is a selector, not a count: -1 uses share, -2 a fixed time near the start, -3 a
// time beyond the end, and 0 the last tenth of a second.
struct Target {
    const char* name;
    // Start as a share of the file's frames, or counted from its end.
    double share;
    int64_t framesFromEnd;
};

const Target kTargets[] = {
    {"zero", 0.0, -1},
    {"inside_first_packet", 0.0, -2},  // a few milliseconds in
    {"two_fifths", 0.4, -1},
    {"mid_file", 0.5, -1},
    {"last_100ms", 0.0, 0},            // frames = rate / 10 before the end
    {"last_20ms", 0.0, 1},             // inside the last packet
    {"beyond_end", 0.0, -3},
};

struct RangeCase {
    RangeFile file;
    Target target;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.file.name << "/" << c.target.name; }

// Pairs every file with every target: 10 files and 5 targets make 50 tests.
std::vector<RangeCase> rangeCases() {
    std::vector<RangeCase> cases;
    for (const RangeFile& file : rangeFiles())
        for (const Target& target : kTargets) cases.push_back({file, target});
    return cases;
}

// A start time whose frame is `frame`: the smallest time that floors to it.
QWORD timeOfFrame(int64_t frame, uint32_t rate) {
    // Rounds up. At 44100 Hz frame 1 gives 227, and 227 * 44100 / 10^7 floors to 1, while 226
    // would floor to 0. The 128-bit product cannot overflow for long streams.
    return static_cast<QWORD>((static_cast<unsigned __int128>(frame) * 10'000'000 + rate - 1) / rate);
}

class RangeIsExact : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeIsExact, MatchesTheSliceOfTheWholeDecode) {
    if (!GetParam().file.sample.empty()) ZEM_NEED_SAMPLES();
    if (!GetParam().file.fixture.empty() && !std::getenv("ZEM_TEST_DATA")) GTEST_SKIP() << "ZEM_TEST_DATA is not set";
    const auto file = fileOf(GetParam().file);
    WORD stream = 0;
    DWORD output = 0;
    ComPtr<IWMSyncReader> reader = openForPcm(file, true, &stream, &output);
    ASSERT_TRUE(reader);
    if (GetParam().file.noiseFilled) {
        const BOOL on = TRUE;
        ASSERT_EQ(reader->SetOutputSetting(output, g_wszZemExactNoiseAfterSeek, WMT_TYPE_BOOL,
                                           reinterpret_cast<const BYTE*>(&on), sizeof on),
                  S_OK);
    }
    const Decoded whole = readToEnd(reader.get(), stream, output);
    ASSERT_EQ(whole.end, NS_E_NO_MORE_SAMPLES);
    WAVEFORMATEX wave;
    ASSERT_GE(whole.format.size(), sizeof wave);
    std::memcpy(&wave, whole.format.data(), sizeof wave);
    const size_t frameBytes = wave.nBlockAlign;
    const int64_t total = static_cast<int64_t>(whole.pcm.size() / frameBytes);
    ASSERT_GT(total, wave.nSamplesPerSec / 2);

    const Target& t = GetParam().target;
    QWORD start = 0;
    if (t.framesFromEnd == -2) start = 37'000;  // 3.7 ms
    else if (t.framesFromEnd == -3) start = timeOfFrame(total, wave.nSamplesPerSec) + 20'000'000;
    else if (t.framesFromEnd == 0) start = timeOfFrame(total - wave.nSamplesPerSec / 10, wave.nSamplesPerSec);
    else if (t.framesFromEnd == 1) start = timeOfFrame(total - wave.nSamplesPerSec / 50, wave.nSamplesPerSec);
    else start = timeOfFrame(static_cast<int64_t>(total * t.share), wave.nSamplesPerSec);
    const int64_t first = static_cast<int64_t>(static_cast<unsigned __int128>(start) * wave.nSamplesPerSec / 10'000'000);

    // From the end of the stream as well as from the start of it.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "after reading to the end" : "after reading a little");
        if (pass == 1) {
            ASSERT_EQ(reader->SetRange(0, 0), S_OK);
            ComPtr<INSSBuffer> sample;
            ASSERT_EQ(reader->GetNextSample(stream, sample.put(), nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
        }
        ASSERT_EQ(reader->SetRange(start, 0), S_OK);
        const Decoded part = readToEnd(reader.get(), stream, output);
        EXPECT_EQ(part.end, NS_E_NO_MORE_SAMPLES);
        if (first >= total) {
            EXPECT_TRUE(part.pcm.empty()) << "a start beyond the end ends the stream at once";
            continue;
        }
        ASSERT_EQ(static_cast<int64_t>(part.pcm.size() / frameBytes), total - first) << "first frame " << first;
        EXPECT_TRUE(std::equal(part.pcm.begin(), part.pcm.end(), whole.pcm.begin() + first * frameBytes))
            << "the frames differ from the whole decode's from frame " << first;
        EXPECT_EQ(part.firstTime, static_cast<QWORD>(static_cast<unsigned __int128>(first) * 10'000'000 /
                                                     wave.nSamplesPerSec));
        EXPECT_TRUE(part.timesContiguous);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, RangeIsExact, ::testing::ValuesIn(rangeCases()), [](const auto& info) {
    return info.param.file.name + "_" + info.param.target.name;
});

// A walk of ranges in both directions lands exactly every time.
TEST(RangeWalk, EveryStartLandsOnItsFrame) {
    const auto file = makeWithFfmpeg("walk.wma", chirp(44100, 2, 20) + " -c:a wmav2 -b:a 128k");
    WORD stream = 0;
    DWORD output = 0;
    ComPtr<IWMSyncReader> reader = openForPcm(file, true, &stream, &output);
    ASSERT_TRUE(reader);
    const Decoded whole = readToEnd(reader.get(), stream, output);
    // Stereo with 16-bit samples.
    const size_t frameBytes = 4;
    const int64_t total = static_cast<int64_t>(whole.pcm.size() / frameBytes);
    // The order mixes long jumps forward and back with a step of one millisecond back, from 9000
    // to 8999, and a start close to the beginning. State left over from an earlier position would
    // show up as wrong samples.
    for (int64_t ms : {15000, 2000, 19000, 7, 9000, 8999, 12345, 100}) {
        SCOPED_TRACE("start " + std::to_string(ms) + " ms");
        ASSERT_EQ(reader->SetRange(static_cast<QWORD>(ms) * 10000, 0), S_OK);
        // Floors as the reader does: 7 ms is 308.7 frames, so frame 308.
        const int64_t first = ms * 44100 / 1000;
        // Read a second's worth and compare.
        std::vector<uint8_t> got;
        while (static_cast<int64_t>(got.size()) < 44100 * 4) {
            ComPtr<INSSBuffer> sample;
            // The start at 19 s has only about a second left, so the stream may end before the
            // full amount is read.
            if (FAILED(reader->GetNextSample(stream, sample.put(), nullptr, nullptr, nullptr, nullptr, nullptr))) break;
            BYTE* bytes;
            DWORD length;
            ASSERT_EQ(sample->GetBufferAndLength(&bytes, &length), S_OK);
            got.insert(got.end(), bytes, bytes + length);
        }
        // The last sample may carry more than was asked for. The limit keeps the comparison within
        // the reference.
        const size_t n = std::min<size_t>(got.size(), static_cast<size_t>(total - first) * frameBytes);
        ASSERT_GT(n, 0u);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, whole.pcm.begin() + first * frameBytes));
    }
}

TEST(Range, RefusesANegativeDurationAndAClosedReader) {
    ZEM_NEED_SAMPLES();
    ComPtr<IWMSyncReader> reader = newReader();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->SetRange(0, 0), NS_E_INVALID_REQUEST);
    ASSERT_EQ(reader->Open(wide(samplesDir() / "mutagen-silence-1.wma").c_str()), S_OK);
    EXPECT_EQ(reader->SetRange(0, -1), E_INVALIDARG);
    EXPECT_EQ(reader->SetRange(static_cast<QWORD>(-10'000'000LL), 0), E_INVALIDARG) << "a negative start";
}

// A duration ends the range: frames up to floor((start + duration) * rate / 10^7).
TEST(Range, DurationEndsIt) {
    ZEM_NEED_SAMPLES();
    const auto file = samplesDir() / "taglib-lossless.wma";
    WORD stream = 0;
    DWORD output = 0;
    ComPtr<IWMSyncReader> reader = openForPcm(file, true, &stream, &output);
    ASSERT_TRUE(reader);
    const Decoded whole = readToEnd(reader.get(), stream, output);
    ASSERT_EQ(reader->SetRange(10'000'000, 5'000'000), S_OK);
    const Decoded part = readToEnd(reader.get(), stream, output);
    ASSERT_EQ(part.pcm.size(), 22050u * 4);
    EXPECT_TRUE(std::equal(part.pcm.begin(), part.pcm.end(), whole.pcm.begin() + 44100 * 4));
}

}  // namespace
}  // namespace zem::wmf::test
