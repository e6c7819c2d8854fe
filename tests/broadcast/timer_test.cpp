// The audio requests: paced by the service's timer thread, raised on the host's thread and only
// while it dispatches its messages, to every connected sink.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "broadcast_support.h"

namespace zem::broadcast::test {
namespace {

using namespace std::chrono_literals;

class Requests : public ::testing::Test {
protected:
    void SetUp() override {
        service = createService();
        ASSERT_EQ(service->SetFormat(broadcastFormat().get()), S_OK);
    }
    HRESULT start() { return service->Start(freePort(), 44100, 2, 16); }
    ComPtr<IAudioBroadcastServiceWMA3> service;
};

TEST_F(Requests, ComeOnTheHostThreadOnlyWhileItDispatches) {
    auto sink = makeSink();
    advise(service.get(), sink.sink.get());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(start(), S_OK);
    pump(2s, [&] { return !sink.requests().empty(); });
    ASSERT_FALSE(sink.requests().empty());
    // The first comes from the timer, no sooner than two intervals after the start.
    EXPECT_GE(sink.requests().front().when - started, 80ms);

    // Busy, not dispatching: nothing is called meanwhile.
    const size_t seen = sink.requests().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sink.requests().size(), seen);
    pump(300ms);
    EXPECT_GT(sink.requests().size(), seen);
    for (const Request& request : sink.requests()) EXPECT_EQ(request.threadId, GetCurrentThreadId());
}

TEST_F(Requests, AreNotRaisedWhileIdle) {
    auto sink = makeSink();
    advise(service.get(), sink.sink.get());
    ASSERT_EQ(start(), S_OK);
    ASSERT_EQ(service->Stop(), S_OK);
    pump(300ms);
    EXPECT_TRUE(sink.requests().empty());
    EXPECT_EQ(service->_OnTimer(), S_OK);
    EXPECT_TRUE(sink.requests().empty());
}

TEST_F(Requests, ASinkThatUnadvisesItselfIsNotCalledAgainAndTheOthersAre) {
    auto leaving = makeSink();
    auto staying = makeSink();
    const DWORD leavingCookie = advise(service.get(), leaving.sink.get());
    advise(service.get(), staying.sink.get());
    leaving.setHandler([&] { EXPECT_EQ(unadvise(service.get(), leavingCookie), S_OK); });
    ASSERT_EQ(start(), S_OK);
    pump(2s, [&] { return staying.requests().size() >= 5; });
    EXPECT_EQ(leaving.requests().size(), 1u);
    EXPECT_GE(staying.requests().size(), 5u);
}

TEST_F(Requests, ASecondStartStartsNoSecondTimerThread) {
    ASSERT_EQ(start(), S_OK);
    pump(100ms);
    const int threads = threadCount();
    ASSERT_EQ(start(), S_OK);
    pump(100ms);
    EXPECT_LE(threadCountWithin(threads), threads);
}

// A host that answers each request with 100 ms: its audio runs ahead of the writer clock by at
// most the lead and one array, and never falls behind once it has started.
TEST_F(Requests, DeliveredAudioStaysWithinTheLeadOfTheWriterClock) {
    const char* seconds = std::getenv("ZEM_BROADCAST_PACING_SECONDS");
    const auto length = std::chrono::seconds(seconds ? std::atoi(seconds) : 3);
    auto sink = makeSink();
    advise(service.get(), sink.sink.get());
    LONGLONG worstLeadMs = 0, leastLeadMs = 1 << 30;
    const auto begin = std::chrono::steady_clock::now();
    sink.setHandler([&] {
        ASSERT_EQ(send(service.get(), inputArray(4410)), S_OK);
        const LONGLONG sentMs = snapshot(service.get()).duration;
        const LONGLONG clockMs = writerTime(service.get()) / 10000;
        worstLeadMs = std::max(worstLeadMs, sentMs - clockMs);
        if (std::chrono::steady_clock::now() - begin > 1s) leastLeadMs = std::min(leastLeadMs, sentMs - clockMs);
    });
    ASSERT_EQ(start(), S_OK);
    pump(length);
    ASSERT_GT(sink.requests().size(), 10u);
    EXPECT_LE(worstLeadMs, 10000 + 100);
    EXPECT_GE(leastLeadMs, 0);
    std::printf("requests: %zu, largest lead %lld ms, smallest lead after 1 s %lld ms\n", sink.requests().size(),
                static_cast<long long>(worstLeadMs), static_cast<long long>(leastLeadMs));
}

}  // namespace
}  // namespace zem::broadcast::test
