// SendAudioArray: which arrays go to the encoder as they are, which through the converter, which
// are refused, and what the frame count and the sent time do.
#include <gtest/gtest.h>

#include <cstring>

#include "broadcast_support.h"
#include "common/errors.h"

namespace zem::broadcast::test {
namespace {

using atl::SafeArrayDataLock;
using atl::SafeArrayPtr;

// The bytes of an 18-byte WAVEFORMATEX header.
std::vector<uint8_t> header(WORD tag, WORD channels, DWORD rate, WORD bits, WORD cbSize) {
    WAVEFORMATEX wave{tag, channels, rate, rate * channels * bits / 8, static_cast<WORD>(channels * bits / 8), bits,
                      cbSize};
    std::vector<uint8_t> bytes(sizeof wave);
    std::memcpy(bytes.data(), &wave, sizeof wave);
    return bytes;
}

std::vector<uint8_t> bytesOf(SAFEARRAY* array) {
    SafeArrayPtr owner(array);
    SafeArrayDataLock lock(array);
    return {lock.bytes().begin(), lock.bytes().end()};
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Submission : public ::testing::Test {
protected:
    void SetUp() override {
        service = createService();
        ASSERT_EQ(service->SetFormat(broadcastFormat().get()), S_OK);
        ASSERT_EQ(service->Start(freePort(), 44100, 2, 16), S_OK);
    }
    ComPtr<IAudioBroadcastServiceWMA3> service;
};

TEST_F(Submission, ArraysAreCountedConvertedOrRefused) {
    const auto pcm = sinePcm(44100, 2, 1000, 440, 0.3);
    auto extensible = bytesOf(makeArray(WAVE_FORMAT_EXTENSIBLE, 2, 44100, 16, pcm));
    auto unknownSubFormat = extensible;
    unknownSubFormat[18 + 6] ^= 0x5A;  // SubFormat no longer PCM: only the converter can say so
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        HRESULT hr;
        LONGLONG framesAdded;  // -1: more than zero, as the converter makes them
    } cases[] = {
        {"4410 data bytes of 16-bit stereo", header(WAVE_FORMAT_PCM, 2, 44100, 16, 0) + std::vector<uint8_t>(4410, 0),
         S_OK, 1102},
        {"the header alone (18 bytes)", header(WAVE_FORMAT_PCM, 2, 44100, 16, 0), S_OK, 0},
        {"17 bytes", std::vector<uint8_t>(17, 0), ZEM_E_CODEC, 0},
        {"no bytes", {}, ZEM_E_CODEC, 0},
        {"extension longer than the array", header(WAVE_FORMAT_PCM, 2, 44100, 16, 10) + std::vector<uint8_t>(4, 0),
         E_INVALIDARG, 0},
        {"extension longer than a header takes", header(WAVE_FORMAT_PCM, 2, 44100, 16, 200) + std::vector<uint8_t>(600, 0),
         E_INVALIDARG, 0},
        {"extensible in the input's own format", extensible, S_OK, 1000},
        {"extensible with a sub-format the converter refuses", unknownSubFormat, ZEM_E_CODEC, 0},
        {"mono", bytesOf(makeArray(WAVE_FORMAT_PCM, 1, 44100, 16, sinePcm(44100, 1, 441, 440, 0.3))), S_OK, 441},
        {"less than a frame after the header", header(WAVE_FORMAT_PCM, 2, 44100, 16, 0) + std::vector<uint8_t>(3, 0),
         S_OK, 0},
        {"another rate", bytesOf(makeArray(WAVE_FORMAT_PCM, 2, 22050, 16, sinePcm(22050, 2, 2205, 440, 0.3))), S_OK, -1},
        {"a compressed format", header(0x0055, 2, 44100, 0, 0) + std::vector<uint8_t>(400, 1), ZEM_E_CODEC, 0},
    };
    for (const Case& c : cases) {
        const LONGLONG before = snapshot(service.get()).samples;
        EXPECT_EQ(send(service.get(), rawArray(c.bytes)), c.hr) << c.what;
        const LONGLONG added = snapshot(service.get()).samples - before;
        if (c.framesAdded < 0)
            EXPECT_GT(added, 0) << c.what;
        else
            EXPECT_EQ(added, c.framesAdded) << c.what;
        if (c.hr == E_INVALIDARG) {
            const ErrorObject error = takeErrorObject();
            EXPECT_TRUE(error.present) << c.what;
            EXPECT_TRUE(IsEqualGUID(error.guid, IID_IAudioBroadcastServiceWMA3)) << c.what;
        }
    }
    EXPECT_EQ(send(service.get(), nullptr), ZEM_E_CODEC);
    SAFEARRAY* none = nullptr;
    EXPECT_EQ(service->SendAudioArray(&none), ZEM_E_CODEC);
}

TEST_F(Submission, SentTimeCountsWholeMillisecondsOfTheFramesWritten) {
    struct Step {
        uint32_t frames;
        LONGLONG samples, durationMs;
    } steps[] = {{22, 22, 0}, {22, 44, 0}, {1, 45, 1}, {44055, 44100, 1000}, {44100, 88200, 2000}};
    for (const Step& step : steps) {
        ASSERT_EQ(send(service.get(), inputArray(step.frames)), S_OK);
        const Snapshot s = snapshot(service.get());
        EXPECT_EQ(s.samples, step.samples);
        EXPECT_EQ(s.duration, step.durationMs);
    }
}

TEST_F(Submission, RestartStartsTheFrameCountOver) {
    ASSERT_EQ(send(service.get(), inputArray(44100)), S_OK);
    ASSERT_EQ(service->Restart(), S_OK);
    Snapshot s = snapshot(service.get());
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.samples, 0);
    EXPECT_EQ(s.duration, 1000);  // until the next array is written
    ASSERT_EQ(send(service.get(), inputArray(4410)), S_OK);
    s = snapshot(service.get());
    EXPECT_EQ(s.samples, 4410);
    EXPECT_EQ(s.duration, 100);
}

// An array longer than the stream can hold ahead of its clock is refused before the converter
// or the writer sees it: the counters stay, the clock runs on, the next arrays are taken and
// Restart works, whether the array would have gone to the encoder as it is or converted.
TEST_F(Submission, AnArrayTooLongToBufferIsRefusedAndChangesNothing) {
    const auto silence = [](uint32_t rate, WORD channels, uint32_t seconds) {
        return header(WAVE_FORMAT_PCM, channels, rate, 16, 0) + std::vector<uint8_t>(size_t{rate} * channels * 2 * seconds, 0);
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"70 s in the input's format", silence(44100, 2, 70)},
        {"70 s at another rate", silence(22050, 2, 70)},
        {"65 s mono", silence(44100, 1, 65)},
    };
    ASSERT_EQ(send(service.get(), inputArray(4410)), S_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Snapshot before = snapshot(service.get());
        const LONGLONG clock = writerTime(service.get());
        EXPECT_EQ(send(service.get(), rawArray(c.bytes)), E_INVALIDARG);
        const ErrorObject error = takeErrorObject();
        EXPECT_TRUE(error.present);
        EXPECT_NE(error.description.find(u"ahead of its clock"), std::u16string::npos);
        const Snapshot after = snapshot(service.get());
        EXPECT_EQ(after.samples, before.samples);
        EXPECT_EQ(after.duration, before.duration);
        EXPECT_GE(writerTime(service.get()), clock);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(send(service.get(), inputArray(4410)), S_OK);
        EXPECT_EQ(snapshot(service.get()).samples, before.samples + 3 * 4410);
    }
    ASSERT_EQ(service->Restart(), S_OK);
    ASSERT_EQ(send(service.get(), inputArray(4410)), S_OK);
    EXPECT_EQ(snapshot(service.get()).samples, 4410);
}

// What the stream can hold is taken whole: 58 s at once after Start.
TEST_F(Submission, AnArrayThatTheStreamCanHoldIsTaken) {
    ASSERT_EQ(send(service.get(), inputArray(44100 * 58)), S_OK);
    EXPECT_EQ(snapshot(service.get()).samples, 44100 * 58);
    // 88 s ahead, less the little the clock has run meanwhile.
    EXPECT_EQ(send(service.get(), inputArray(44100 * 30)), E_INVALIDARG);
    EXPECT_EQ(snapshot(service.get()).samples, 44100 * 58);
    ASSERT_EQ(service->Restart(), S_OK);
}

TEST_F(Submission, OnTimerWithoutSinksCallsNothing) {
    EXPECT_EQ(service->_OnTimer(), S_OK);
    ASSERT_EQ(service->Stop(), S_OK);
    EXPECT_EQ(service->_OnTimer(), S_OK);
}

}  // namespace
}  // namespace zem::broadcast::test
