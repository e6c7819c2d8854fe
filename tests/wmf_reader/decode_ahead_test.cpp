// Decoding ahead on worker threads hands out the samples of the decode on the calling thread:
// the same bytes cut into the same samples at the same times, from the start and after seeks;
// and its threads are gone once the reader is closed or released.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "peer_tools.h"
#include "runtime_loader.h"
#include "sample_files.h"

namespace zem::wmf::test {
namespace {

using zem::atl::ComPtr;

struct AheadFile {
    std::string name;
    std::string sample;      // a file of the samples folder, or
    std::string ffmpegArgs;  // the arguments that make one
    // Set for the files that are also read with the exact-noise setting on; the others are read
    // only with it off.
    bool noiseFilled = false;
};

// GoogleTest finds this by its name and prints the parameter with it in place of a dump of its
// bytes.
void PrintTo(const AheadFile& c, std::ostream* os) { *os << c.name; }

// An empty sample name selects the file made by ffmpeg; the prefix and the case's name keep the
// made files apart.
std::filesystem::path fileOf(const AheadFile& c) {
    return c.sample.empty() ? makeWithFfmpeg("ahead_" + c.name + ".wma", c.ffmpegArgs) : samplesDir() / c.sample;
}

const std::vector<AheadFile>& aheadFiles() {
    // Built once, on the first call, and returned by reference afterwards.
    static const std::vector<AheadFile> files = {
        {"windows_wma2", "mutagen-silence-1.wma", ""},
        {"windows_wmapro", "mutagen-silence-2.wma", ""},
        {"windows_lossless", "taglib-lossless.wma", ""},
        {"windows_lossless_uneven", "audio-scan-wma92-lossless.wma", ""},
        {"windows_lossless_cut", "tinytag-lossless.wma", ""},
        {"windows_truncated_data", "music-metadata-asf.wma", ""},
        {"windows_damaged_data", "beets-full.wma", ""},
        // Long enough for several segments, each restarted a few packets before its seam.
        {"wmav1_44100_2", "", chirp(44100, 2, 9) + " -c:a wmav1 -b:a 128k"},
        {"wmav1_32000_2_noise", "", chirp(32000, 2, 9) + " -c:a wmav1 -b:a 64k", true},
        {"wmav2_44100_2", "", chirp(44100, 2, 9) + " -c:a wmav2 -b:a 128k"},
        {"wmav2_44100_2_32k_noise", "", chirp(44100, 2, 9) + " -c:a wmav2 -b:a 32k", true},
        {"wmav2_22050_1_noise", "", chirp(22050, 1, 12) + " -c:a wmav2 -b:a 24k", true},
        {"pcm_s16le_44100_2", "", chirp(44100, 2, 6) + " -c:a pcm_s16le"},
        {"mp3_44100_2", "", chirp(44100, 2, 6) + " -c:a libmp3lame -b:a 128k"},
        {"adpcm_ms_22050_2", "", chirp(22050, 2, 8) + " -c:a adpcm_ms"},
    };
    return files;
}

struct Sample {
    QWORD time = 0, duration = 0;
    DWORD flags = 0;
    std::vector<uint8_t> bytes;
    // Compares the times, the flags and the bytes, so the same audio cut at other places counts as
    // different.
    bool operator==(const Sample&) const = default;
};

struct Reading {
    std::vector<Sample> samples;
    // The result that ended the reading. It is compared too, so both readers have to stop for the
    // same reason.
    HRESULT end = S_OK;
};

Reading readAll(IWMSyncReader* reader, WORD stream) {
    Reading reading;
    for (;;) {
        ComPtr<INSSBuffer> sample;
        Sample s;
        reading.end = reader->GetNextSample(stream, sample.put(), &s.time, &s.duration, &s.flags, nullptr, nullptr);
        if (reading.end != S_OK) return reading;
        BYTE* data = nullptr;
        DWORD length = 0;
        // Leaves with end still S_OK, which keeps a sample without readable bytes apart from a
        // normal end of the stream.
        if (sample->GetBufferAndLength(&data, &length) != S_OK) return reading;
        // Copied, because the buffer is released at the end of each round.
        s.bytes.assign(data, data + length);
        reading.samples.push_back(std::move(s));
    }
}

// Returns an empty pointer if the file can't be opened, which the callers check. Both settings are
// made before the first sample is asked for, so the whole decode runs under them.
ComPtr<IWMSyncReader> openWith(const std::filesystem::path& file, DWORD workers, bool exactNoise, WORD& stream) {
    DWORD output = 0;
    ComPtr<IWMSyncReader> reader = openForPcm(file, true, &stream, &output);
    if (!reader) return reader;
    EXPECT_EQ(reader->SetOutputSetting(output, g_wszZemDecodeWorkers, WMT_TYPE_DWORD,
                                       reinterpret_cast<const BYTE*>(&workers), sizeof workers),
              S_OK);
    // The setting is passed as raw bytes with their size, and BOOL is four bytes long where a C++
    // bool is usually one.
    const BOOL on = exactNoise ? TRUE : FALSE;
    EXPECT_EQ(reader->SetOutputSetting(output, g_wszZemExactNoiseAfterSeek, WMT_TYPE_BOOL,
                                       reinterpret_cast<const BYTE*>(&on), sizeof on),
              S_OK);
    return reader;
}

// What a host meets: the whole stream, then ranges across it (with and without a length), a
// range after a few samples, and the whole stream again.
std::vector<Reading> session(IWMSyncReader* reader, WORD stream, QWORD length100ns) {
    // Collects seven readings in a fixed order, so that the same index means the same request for
    // both readers.
    std::vector<Reading> readings;
    EXPECT_EQ(reader->SetRange(0, 0), S_OK);
    readings.push_back(readAll(reader, stream));
    // The order goes forward and then back to near the start. For a file of 9 s, or 90,000,000
    // units of 100 ns, the first range begins at 27,900,000.
    for (const double share : {0.31, 0.77, 0.05}) {
        EXPECT_EQ(reader->SetRange(static_cast<QWORD>(share * static_cast<double>(length100ns)), 0), S_OK);
        readings.push_back(readAll(reader, stream));
    }
    // The one range with a length: in a file of 9 s it runs from 3 s to 5.25 s, so the reading has
    // to stop before the end of the stream.
    EXPECT_EQ(reader->SetRange(length100ns / 3, static_cast<LONGLONG>(length100ns / 4)), S_OK);
    readings.push_back(readAll(reader, stream));
    EXPECT_EQ(reader->SetRange(0, 0), S_OK);
    // Three samples are taken and dropped, so the next range arrives in the middle of a reading,
    // when work done ahead has to be thrown away.
    for (int i = 0; i < 3; ++i) {
        ComPtr<INSSBuffer> sample;
        reader->GetNextSample(stream, sample.put(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // The odd 12345 units, about 1.2 ms, move the start off the exact middle.
    EXPECT_EQ(reader->SetRange(length100ns / 2 + 12345, 0), S_OK);
    readings.push_back(readAll(reader, stream));
    // Back to the start once more, to show that the seeks have left nothing behind that changes
    // the samples.
    EXPECT_EQ(reader->SetRange(0, 0), S_OK);
    readings.push_back(readAll(reader, stream));
    return readings;
}

class DecodeAhead : public ::testing::TestWithParam<AheadFile> {};

TEST_P(DecodeAhead, GivesTheSamplesOfTheDecodeOnOneThread) {
    const AheadFile& c = GetParam();
    if (!c.sample.empty()) ZEM_NEED_SAMPLES();
    const auto file = fileOf(c);
    for (const bool exactNoise : {false, true}) {
        if (exactNoise && !c.noiseFilled) continue;
        SCOPED_TRACE(exactNoise ? "noise of the decode from the start" : "noise of the restart");
        WORD stream = 0;
        // One worker gives the reference and eight the decode under test, both reading the same
        // file with the same noise setting.
        ComPtr<IWMSyncReader> serial = openWith(file, 1, exactNoise, stream);
        ComPtr<IWMSyncReader> ahead = openWith(file, 8, exactNoise, stream);
        ASSERT_TRUE(serial && ahead);
        // Read before any SetRange, since a freshly opened reader may take another path than one
        // that was told to start at 0.
        const Reading whole = readAll(serial.get(), stream);
        const Reading wholeAhead = readAll(ahead.get(), stream);
        EXPECT_EQ(wholeAhead.end, whole.end);
        EXPECT_TRUE(wholeAhead.samples == whole.samples) << "the first reading after the open";
        QWORD length = 0;
        // The latest end of a sample gives the stream's length, from which the session works out
        // its ranges.
        for (const Sample& s : whole.samples) length = std::max(length, s.time + s.duration);
        const std::vector<Reading> expected = session(serial.get(), stream, length);
        const std::vector<Reading> got = session(ahead.get(), stream, length);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("reading " + std::to_string(i));
            EXPECT_EQ(got[i].end, expected[i].end);
            // Has to stop the test when the counts differ, because the loop below uses one index
            // for both lists.
            ASSERT_EQ(got[i].samples.size(), expected[i].samples.size());
            for (size_t j = 0; j < got[i].samples.size(); ++j)
                ASSERT_TRUE(got[i].samples[j] == expected[i].samples[j])
                    << "sample " << j << ": at " << got[i].samples[j].time << " for " << got[i].samples[j].duration
                    << ", " << got[i].samples[j].bytes.size() << " bytes, flags " << got[i].samples[j].flags
                    << "; expected at " << expected[i].samples[j].time << " for " << expected[i].samples[j].duration
                    << ", " << expected[i].samples[j].bytes.size() << " bytes, flags " << expected[i].samples[j].flags;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DecodeAhead, ::testing::ValuesIn(aheadFiles()),
                         [](const auto& info) { return info.param.name; });

size_t threadCount() {
    // Linux lists each thread of the process as one entry of this directory.
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Waits a bounded time for the process's threads to come down to `count`; the workers are
// joined before Close and the final Release return, so this returns at once unless they leak.
size_t settledThreadCount(size_t count) {
    // At most 200 rounds of 5 ms, so about a second.
    for (int i = 0; i < 200 && threadCount() > count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return threadCount();
}

TEST(DecodeAheadThreads, CloseAndReleaseInTheMiddleOfTheWorkLeaveNone) {
    const auto file = makeWithFfmpeg("ahead_threads.wma", chirp(44100, 2, 30) + " -c:a wmav2 -b:a 128k");
    // A first round lets whatever a process starts with its first threads (a sanitizer's own) be there.
    size_t before = 0;
    // Round 0 is the warm-up and ends with Close, round 1 checks Close, and round 2 checks the
    // release without a Close.
    for (const int round : {0, 1, 2}) {
        const bool close = round != 2;
        SCOPED_TRACE(close ? "Close" : "Release");
        // Taken after the warm-up has ended, so threads that stay for the life of the process are
        // part of the count.
        if (round == 1) before = threadCount();
        WORD stream = 0;
        ComPtr<IWMSyncReader> reader = openWith(file, 8, false, stream);
        ASSERT_TRUE(reader);
        ComPtr<INSSBuffer> sample;
        // One sample of a 30 s file sets the workers going and leaves most of the work undone, so
        // the reader is closed in the middle of it.
        ASSERT_EQ(reader->GetNextSample(stream, sample.put(), nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
        if (round > 0) {
            EXPECT_GT(threadCount(), before) << "the workers decode ahead";
        }
        if (close) {
            EXPECT_EQ(reader->Close(), S_OK);
        }
        // The sample is let go along with the reader, so that in round 2 nothing from this test
        // still holds on to either when the threads are counted.
        sample = nullptr;
        reader = nullptr;
        if (round > 0) {
            EXPECT_EQ(settledThreadCount(before), before);
        }
    }
}

TEST(DecodeAheadSetting, TakesOneToEightWorkers) {
    const auto file = makeWithFfmpeg("ahead_setting.wma", chirp(44100, 2, 2) + " -c:a wmav2 -b:a 128k");
    ComPtr<IWMSyncReader> reader = openForPcm(file);
    ASSERT_TRUE(reader);
    WMT_ATTR_DATATYPE type;
    DWORD workers = 0;
    WORD length = sizeof workers;
    ASSERT_EQ(reader->GetOutputSetting(0, g_wszZemDecodeWorkers, &type, reinterpret_cast<BYTE*>(&workers), &length),
              S_OK);
    EXPECT_EQ(type, WMT_TYPE_DWORD);
    EXPECT_GE(workers, 1u);
    EXPECT_LE(workers, 8u);
    // The values just outside each end of the range.
    for (const DWORD wrong : {0u, 9u}) {
        EXPECT_EQ(reader->SetOutputSetting(0, g_wszZemDecodeWorkers, WMT_TYPE_DWORD,
                                           reinterpret_cast<const BYTE*>(&wrong), sizeof wrong),
                  E_INVALIDARG);
    }
    // A BOOL has the size of a DWORD, and TRUE would be a valid count of 1, so only the stated
    // type can be the reason for the refusal.
    const BOOL flag = TRUE;
    EXPECT_EQ(reader->SetOutputSetting(0, g_wszZemDecodeWorkers, WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&flag),
                                       sizeof flag),
              E_INVALIDARG);
}

}  // namespace
}  // namespace zem::wmf::test
