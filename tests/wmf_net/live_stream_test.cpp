// The live stream as real players take it: PCM written at real-time pace through
// a writer with the network sink, decoded by ffmpeg over the framed protocol
// (mmsh://) and over plain HTTP, compared with ffmpeg's decode of a file written
// from the same PCM with the same profile.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "listener_client.h"
#include "support.h"

using namespace std::chrono_literals;
using namespace writertest;
using zem::atl::ComPtr;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlockAlign = 4;
constexpr uint32_t kBlockFrames = 4410;  // 100 ms
const char* const kDefaultProfile = "Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR";

// A gliding tone with a little noise: no stretch of it repeats, so a slice of
// its decode can be found in one place only.
std::vector<uint8_t> Programme(double seconds) {
    const auto frames = static_cast<uint64_t>(seconds * kRate);
    std::vector<uint8_t> pcm(frames * kBlockAlign);
    uint32_t noise = 12345;
    double phase = 0;
    for (uint64_t i = 0; i < frames; ++i) {
        phase += 2 * M_PI * (200.0 + 600.0 * static_cast<double>(i) / static_cast<double>(frames)) / kRate;
        noise = noise * 1664525u + 1013904223u;
        const double value = 0.4 * std::sin(phase) + 0.05 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5);
        const auto sample = static_cast<int16_t>(value * 32767);
        for (int c = 0; c < 2; ++c) {
            pcm[i * 4 + c * 2] = static_cast<uint8_t>(sample);
            pcm[i * 4 + c * 2 + 1] = static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8);
        }
    }
    return pcm;
}

// ffmpeg decoding a URL to PCM in the background; notes when its first byte came.
class FfmpegListener {
public:
    FfmpegListener(const std::string& url, const std::filesystem::path& log) : started_(Clock::now()), log_(log) {
        thread_ = std::thread([this, url] {
            FILE* pipe = ::popen(("timeout 40 ffmpeg -nostdin -v error -i " + url + " -flush_packets 1 -f s16le - 2>" +
                                  shellQuoted(log_)).c_str(),
                                 "r");
            if (!pipe) return;
            std::vector<uint8_t> chunk(65536);
            size_t got;
            while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
                if (pcm_.empty()) firstByte_ = Clock::now();
                pcm_.insert(pcm_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
            }
            ::pclose(pipe);
        });
    }
    ~FfmpegListener() { wait(); }
    const std::vector<uint8_t>& wait() {
        if (thread_.joinable()) thread_.join();
        return pcm_;
    }
    Clock::duration startup() const { return firstByte_ - started_; }
    // What ffmpeg said, for a failure's message.
    std::string messages() const {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    Clock::time_point started_;
    std::filesystem::path log_;
    Clock::time_point firstByte_{};
    std::vector<uint8_t> pcm_;
    std::thread thread_;
};

struct LiveRun {
    ComPtr<IWMWriterNetworkSink> sink = Runtime::get().networkSink();
    ComPtr<IWMWriter> writer = Runtime::get().writer();
    ComPtr<IWMWriterAdvanced> advanced;
    DWORD port = 0;

    LiveRun() {
        EXPECT_EQ(sink->Open(&port), S_OK);
        EXPECT_EQ(sink->SetMaximumClients(10), S_OK);
        EXPECT_EQ(writer->QueryInterface(IID_IWMWriterAdvanced, advanced.put_void()), S_OK);
        EXPECT_EQ(writer->SetProfile(Runtime::get().stockProfile(kDefaultProfile).get()), S_OK);
        EXPECT_EQ(advanced->AddSink(sink.get()), S_OK);
    }
    std::string url(const char* scheme) const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/"; }

    void waitForListeners(DWORD count) {
        ComPtr<IWMClientConnections> connections;
        ASSERT_EQ(sink->QueryInterface(IID_IWMClientConnections, connections.put_void()), S_OK);
        const auto until = Clock::now() + 10s;
        DWORD now = 0;
        while (Clock::now() < until && (connections->GetClientCount(&now), now < count)) std::this_thread::sleep_for(10ms);
        ASSERT_GE(now, count);
    }

    // Writes the PCM no more than `lead` ahead of the writer's clock, as a live source does;
    // `at` is called with the media time of each block before it is written.
    template <class At>
    void writeLive(const std::vector<uint8_t>& pcm, std::chrono::milliseconds lead, At at) {
        const uint64_t frames = pcm.size() / kBlockAlign;
        for (uint64_t first = 0; first < frames; first += kBlockFrames) {
            const QWORD stamp = first * 10'000'000 / kRate;
            for (int spin = 0; spin < 2000; ++spin) {
                QWORD clock = 0;
                advanced->GetWriterTime(&clock);
                if (stamp <= clock + static_cast<QWORD>(lead.count()) * 10'000) break;
                std::this_thread::sleep_for(5ms);
            }
            at(stamp);
            const uint64_t count = std::min<uint64_t>(kBlockFrames, frames - first);
            ComPtr<INSSBuffer> sample;
            ASSERT_EQ(writer->AllocateSample(static_cast<DWORD>(count * kBlockAlign), sample.put()), S_OK);
            BYTE* bytes = nullptr;
            DWORD length = 0;
            ASSERT_EQ(sample->GetBufferAndLength(&bytes, &length), S_OK);
            std::copy_n(pcm.data() + first * kBlockAlign, count * kBlockAlign, bytes);
            ASSERT_EQ(writer->WriteSample(0, stamp, 0, sample.get()), S_OK);
        }
    }
};

std::vector<uint8_t> ReferenceDecode(const std::vector<uint8_t>& pcm, const TempDir& dir, const std::string& name) {
    const auto file = dir / name;
    EXPECT_EQ(writeFile(Runtime::get().stockProfile(kDefaultProfile).get(), file, pcm, kBlockAlign, kRate, kBlockFrames), S_OK);
    return decodeWithFfmpeg(file);
}

// Where `slice` lies in `whole`, at a frame boundary; npos if nowhere.
size_t FindSlice(const std::vector<uint8_t>& whole, std::span<const uint8_t> slice) {
    if (slice.empty() || slice.size() > whole.size()) return std::string::npos;
    for (size_t at = 0; at + slice.size() <= whole.size(); at += kBlockAlign)
        if (std::equal(slice.begin(), slice.end(), whole.begin() + static_cast<std::ptrdiff_t>(at))) return at;
    return std::string::npos;
}

// The shift (in frames, within a few codec frames) at which the decode best matches the programme
// that went in, from the correlation of their first channels.
int64_t ShiftAgainst(const std::vector<uint8_t>& decoded, const std::vector<uint8_t>& programme) {
    auto left = [](const std::vector<uint8_t>& pcm, int64_t frame) {
        return static_cast<double>(static_cast<int16_t>(pcm[static_cast<size_t>(frame) * kBlockAlign] |
                                                        (pcm[static_cast<size_t>(frame) * kBlockAlign + 1] << 8)));
    };
    const auto frames = static_cast<int64_t>(std::min(decoded.size(), programme.size()) / kBlockAlign);
    int64_t best = 0;
    double bestSum = -1e300;
    for (int64_t shift = -6144; shift <= 6144; ++shift) {
        double sum = 0;
        for (int64_t i = 8192; i + 8192 < frames; i += 97) sum += left(decoded, i + shift) * left(programme, i);
        if (sum > bestSum) {
            bestSum = sum;
            best = shift;
        }
    }
    return best;
}

TEST(LiveStream, FfmpegDecodesItOverBothProtocolsAsTheFileAndALateListenerStartsAtOnce) {
    TempDir dir;
    const double seconds = 9.0;
    const auto pcm = Programme(seconds);
    const auto reference = ReferenceDecode(pcm, dir, "reference.wma");
    ASSERT_GT(reference.size(), pcm.size() * 9 / 10);

    LiveRun live;
    // A file sink beside the network sink gets the same stream.
    const auto recorded = dir / "recorded.wma";
    ASSERT_EQ(live.writer->SetOutputFilename(wide(recorded).c_str()), S_OK);
    ASSERT_EQ(live.writer->BeginWriting(), S_OK);
    FfmpegListener framed(live.url("mmsh"), dir / "framed.log"), plain(live.url("http"), dir / "plain.log");
    live.waitForListeners(2);
    std::unique_ptr<FfmpegListener> late;
    ComPtr<IWMClientConnections> connections;
    ASSERT_EQ(live.sink->QueryInterface(IID_IWMClientConnections, connections.put_void()), S_OK);
    QWORD joined = 0;  // the writer's clock when the sink counted the late listener
    // The status page is fetched over and over meanwhile: the decodes below stay whole.
    std::atomic<bool> writing{true};
    std::atomic<int> pages{0}, pagesAnswered{0};
    std::thread fetcher([&] {
        for (int i = 0; writing && i < 400; ++i) {
            ++pages;
            if (nettest::Fetch(static_cast<uint16_t>(live.port), i % 2 ? "/status" : "/status.json").status == 200)
                ++pagesAnswered;
            std::this_thread::sleep_for(20ms);
        }
    });
    live.writeLive(pcm, 1000ms, [&](QWORD) {
        QWORD clock = 0;
        live.advanced->GetWriterTime(&clock);
        DWORD count = 0;
        connections->GetClientCount(&count);
        if (!late && clock >= 40'000'000) late = std::make_unique<FfmpegListener>(live.url("http"), dir / "late.log");
        if (late && !joined && count == 3) joined = clock;
    });
    writing = false;
    fetcher.join();
    EXPECT_GT(pages, 50);
    EXPECT_EQ(pagesAnswered, pages);
    ASSERT_TRUE(late);
    ASSERT_NE(joined, 0u) << late->messages();
    ASSERT_EQ(live.writer->EndWriting(), S_OK);
    std::this_thread::sleep_for(500ms);  // what was written ahead reaches the listeners
    ASSERT_EQ(live.sink->Close(), S_OK);

    const auto& framedPcm = framed.wait();
    const auto& plainPcm = plain.wait();
    EXPECT_EQ(framedPcm.size(), reference.size());
    EXPECT_TRUE(framedPcm == reference) << "mmsh decode differs from the file's; " << framed.messages();
    // A listener from the start hears every frame written at its own place, and none is lost.
    EXPECT_GE(framedPcm.size(), pcm.size());
    EXPECT_EQ(ShiftAgainst(framedPcm, pcm), 0);
    EXPECT_EQ(plainPcm.size(), reference.size());
    EXPECT_TRUE(plainPcm == reference) << "http decode differs from the file's; " << plain.messages();
    EXPECT_TRUE(decodeWithFfmpeg(recorded) == reference) << "the file written beside the stream differs";

    const auto& latePcm = late->wait();
    ::testing::Test::RecordProperty("late_listener_first_pcm_ms",
                                    static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(late->startup()).count()));
    const size_t warmUp = kRate / 10 * kBlockAlign;
    ASSERT_GT(latePcm.size(), warmUp + 2 * kRate * kBlockAlign) << late->messages();
    const std::span<const uint8_t> settled(latePcm.data() + warmUp, latePcm.size() - warmUp);
    const size_t at = FindSlice(reference, settled.first(4096));
    ASSERT_NE(at, std::string::npos);
    ASSERT_LE(at + settled.size(), reference.size());
    EXPECT_TRUE(std::equal(settled.begin(), settled.end(), reference.begin() + static_cast<std::ptrdiff_t>(at)));
    // It started with the last buffer window (3 s) before its join, not at the join.
    const double startSeconds = static_cast<double>(at - warmUp) / (kRate * kBlockAlign);
    const double joinSeconds = static_cast<double>(joined) / 1e7;
    EXPECT_GT(joinSeconds - startSeconds, 2.5);
    EXPECT_LT(joinSeconds - startSeconds, 3.5);
}

TEST(LiveStream, ListenersKeepDecodingAcrossARestart) {
    TempDir dir;
    const auto first = Programme(2.0);
    const auto second = Programme(2.5);
    LiveRun live;
    ASSERT_EQ(live.writer->BeginWriting(), S_OK);
    FfmpegListener framed(live.url("mmsh"), dir / "framed.log"), plain(live.url("http"), dir / "plain.log");
    live.waitForListeners(2);
    live.writeLive(first, 500ms, [](QWORD) {});
    ASSERT_EQ(live.writer->EndWriting(), S_OK);
    ASSERT_EQ(live.writer->BeginWriting(), S_OK);
    live.writeLive(second, 500ms, [](QWORD) {});
    ASSERT_EQ(live.writer->EndWriting(), S_OK);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(live.sink->Close(), S_OK);

    const size_t both = (first.size() + second.size());
    for (const auto* listener : {&framed, &plain}) {
        const auto& decoded = const_cast<FfmpegListener*>(listener)->wait();
        // Both streams, less what a codec's start and end cost at most.
        EXPECT_GT(decoded.size(), both - kRate * kBlockAlign / 5);
        EXPECT_LT(decoded.size(), both + kRate * kBlockAlign / 5);
    }
}

}  // namespace
