// The server's bounds and its stream handling, with short limits so that each
// bound shows in well under a second or two: bad requests, the listener limit,
// a listener that stops reading, abrupt ends, the burst for a late joiner, a new
// stream, and close.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "listener_client.h"
#include "zem/net/framing.h"
#include "zem/net/stream_server.h"

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using nettest::ListenerClient;
using zem::net::ChunkType;
using zem::net::StreamServer;

namespace {

using Clock = std::chrono::steady_clock;

// The tests compare received bytes with this block, so its content only has to be recognisable.
// The length of 100 is relied on further down, where a plain listener's first 100 bytes are cut
// out and compared.
std::vector<uint8_t> FakeHeader(uint8_t mark) { return std::vector<uint8_t>(100, mark); }

// Feeds packets in real time, each stamped with its send time, as the writer does.
class Feeder {
public:
    Feeder(StreamServer& server, size_t packetSize, std::chrono::milliseconds every)
        : server_(server), size_(packetSize), every_(every) {}
    // An ASSERT that fails leaves the test body early, and a std::thread destroyed while still
    // joinable ends the whole process. Stopping here also ends the calls into the server before
    // the server, declared earlier in each test, is destroyed.
    ~Feeder() { stop(); }
    void start() {
        running_ = true;
        thread_ = std::thread([this] {
            const auto origin = Clock::now();
            for (uint32_t n = 0; running_ && n < 100000; ++n) {
                // Each deadline is counted from the origin and not from the previous packet, so a
                // late wake-up doesn't push back all later ones. With 20 ms between packets,
                // packet 25 is due 500 ms after the start and carries the stamp 500.
                const auto at = origin + every_ * n;
                std::this_thread::sleep_until(at);
                std::vector<uint8_t> packet(size_, static_cast<uint8_t>(n));
                server_.packet(std::move(packet), static_cast<uint32_t>(every_.count() * n));
                // Raised only after packet() has returned, so fed() may be one behind what the
                // server has but never ahead of it.
                fed_ = n + 1;
            }
        });
    }
    // The thread sees the flag after its current sleep, so the join takes about one interval at
    // most. The joinable check lets a test call this itself and the destructor call it again.
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    // How many packets the server has been handed so far.
    uint32_t fed() const { return fed_; }

private:
    // Only a reference is held: the server has to outlive the feeder.
    StreamServer& server_;
    size_t size_;
    std::chrono::milliseconds every_;
    std::atomic<bool> running_{false};
    std::atomic<uint32_t> fed_{0};
    std::thread thread_;
};

// A small send buffer makes a listener that doesn't read show up as lagging soon, instead of after
// the system has buffered a lot for it. Tests that need other times start from these limits and
// change single fields.
zem::net::ServerLimits ShortLimits() {
    zem::net::ServerLimits limits;
    limits.requestTimeout = 1000ms;
    limits.maxLag = 1000ms;
    limits.sendBuffer = 8 * 1024;
    return limits;
}

// Reads framed chunks as they come, noting data locations and the longest wait between them.
struct FramedReader {
    explicit FramedReader(ListenerClient& c) : client(c) {}
    ListenerClient& client;
    // Offset in the client's body of the first byte not yet parsed. It stays valid only as long as
    // the body grows at its end and nothing is removed from its front.
    size_t parsed = 0;
    std::vector<uint32_t> locations;
    std::vector<ChunkType> types;

    // Uses up the whole time given while the connection is open, so the tests also use it as a
    // sleep that keeps the listener reading. A time of 0 reads nothing and only tells whether the
    // connection is still there.
    bool pump(std::chrono::milliseconds forAtMost) {
        const auto until = Clock::now() + forAtMost;
        while (Clock::now() < until && !client.ended()) {
            // The cast rounds down, so the last fraction of a millisecond would become a wait of 0
            // and the loop would spin; the added 1 ms prevents that.
            client.readBody(1, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()) + 1ms);
            take();
        }
        return !client.ended();
    }
    // Parses every complete chunk collected so far without touching the socket. A chunk that is
    // only partly there leaves the offset where it is and is tried again on the next call. The
    // ASSERT only leaves this method, but it marks the running test as failed.
    void take() {
        auto& body = client.body();
        for (;;) {
            size_t size = 0;
            bool malformed = false;
            auto chunk = zem::net::ReadChunk(std::span<const uint8_t>(body).subspan(parsed), size, malformed);
            ASSERT_FALSE(malformed);
            if (!chunk) return;
            types.push_back(chunk->type);
            // Only data chunks are noted here, so an index into locations is not an index into
            // types.
            if (chunk->type == ChunkType::Data) locations.push_back(chunk->location);
            parsed += size;
        }
    }
    // The first location may be any number, since a listener can join late: 7, 8, 9 passes and 7,
    // 9 fails. No data at all counts as a failure, so a listener that was sent nothing can't pass
    // for an undisturbed one.
    bool continuous() const {
        for (size_t i = 1; i < locations.size(); ++i)
            if (locations[i] != locations[i - 1] + 1) return false;
        return !locations.empty();
    }
};

class StreamServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What open() returns converts to true on an error, hence ASSERT_FALSE. Port 0 lets the
        // system choose a free port, which is written back to the member the clients connect to.
        ASSERT_FALSE(server.open("127.0.0.1", port));
        server.setMaximumListeners(5);
        server.beginStream(FakeHeader(0xAA), 500);
    }
    // Must stay declared before the server: members are initialised in the order of their
    // declaration, and the server is built from these limits.
    zem::net::ServerLimits limits = ShortLimits();
    StreamServer server{limits};
    uint16_t port = 0;
};

struct BadRequestCase {
    const char* name;
    std::vector<std::string> pieces;  // sent one after the other
    // Waited after each piece, the last one included.
    std::chrono::milliseconds between;
    int status;  // 0: closed without an answer is fine too
    bool counted = true;  // under the bad requests of the status page
};

TEST_F(StreamServerTest, BadRequestsAreAnsweredOrClosedWithinTheirBoundAndDisturbNobody) {
    Feeder feeder(server, 1000, 20ms);
    feeder.start();
    // This listener stays connected through all the cases and is the measure of whether a bad
    // request disturbs the others.
    ListenerClient healthy(port);
    ASSERT_TRUE(healthy.send(nettest::PlayRequest()));
    ASSERT_EQ(healthy.readStatus(), 200);
    FramedReader reader{healthy};

    // The head has no closing blank line, so the server can't wait for its end and must refuse it
    // by size: 26 bytes of text and 17408 of filler are past 16384.
    const std::string oversized = "GET / HTTP/1.1\r\nX-Filler: " + std::string(17 * 1024, 'a');
    // In the slow case the five pieces leave at about 0, 400, 800, 1200 and 1600 ms. No single gap
    // reaches the request limit of 1000 ms, so a 408 shows that the limit runs over the whole head
    // and isn't restarted by each byte.
    const BadRequestCase cases[] = {
        {"garbage", {"\x16\x03\x01 hello \xff\xfe\r\n\r\n"}, 0ms, 400},
        {"head over 16 KiB", {oversized}, 0ms, 431},
        {"head one byte at a time, too slowly", {"G", "E", "T", " ", "/"}, 400ms, 408, false},  // a time-out
        {"unknown method", {"BREW / HTTP/1.1\r\n\r\n"}, 0ms, 501},
        {"unknown path", {nettest::PlainRequest("/other")}, 0ms, 404},
        {"absurd pragma", {"GET / HTTP/1.1\r\nPragma: stream-switch-count=4000000000\r\n\r\n"}, 0ms, 400},
        {"head request", {"HEAD / HTTP/1.1\r\n\r\n"}, 0ms, 200, false},
        {"a browser's icon request", {nettest::PlainRequest("/favicon.ico")}, 0ms, 404, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter adds up over all the cases, so each case is judged by the difference.
        const uint64_t badBefore = server.refusals().badRequests;
        ListenerClient bad(port);
        ASSERT_TRUE(bad.connected());
        for (const auto& piece : c.pieces) {
            // The server may answer and close before the last piece is sent. A failed send is then
            // no error, and the answer is still read below.
            if (!bad.send(piece)) break;
            // Reading the healthy listener here takes the place of a sleep; left unread during the
            // slow case, it could itself fall behind.
            reader.pump(c.between);
        }
        // Longer than the request limit of 1000 ms, so that the time-out answer still falls within
        // the wait.
        EXPECT_EQ(bad.readStatus(1500ms), c.status) << bad.responseHead();
        EXPECT_TRUE(bad.waitClosed(1500ms));
        EXPECT_TRUE(bad.body().empty());
        EXPECT_EQ(server.refusals().badRequests - badBefore, c.counted ? 1u : 0u);
        ASSERT_TRUE(reader.pump(50ms));
    }
    ASSERT_TRUE(reader.pump(200ms));
    EXPECT_TRUE(reader.continuous());
    // Only the healthy listener counts; the HEAD request, though answered 200, has taken no place.
    EXPECT_EQ(server.listenerCount(), 1u);
}

TEST_F(StreamServerTest, OneListenerPastTheMaximumGets503) {
    // Lowers the five of SetUp while the server is already open.
    server.setMaximumListeners(3);
    std::vector<std::unique_ptr<ListenerClient>> listeners;
    for (int i = 0; i < 3; ++i) {
        listeners.push_back(std::make_unique<ListenerClient>(port));
        ASSERT_TRUE(listeners.back()->send(nettest::PlainRequest()));
        // Waiting for each answer makes sure that the slot is taken before the next client asks.
        ASSERT_EQ(listeners.back()->readStatus(), 200);
    }
    ListenerClient extra(port);
    ASSERT_TRUE(extra.send(nettest::PlayRequest()));
    EXPECT_EQ(extra.readStatus(), 503);
    EXPECT_TRUE(extra.waitClosed(1000ms));
    // A describe request is no listener: it is still answered.
    ListenerClient describe(port);
    ASSERT_TRUE(describe.send(nettest::DescribeRequest()));
    EXPECT_EQ(describe.readStatus(), 200);

    // The server learns of the reset in its own time, so the loop below polls for the free slot
    // for up to a second. Without it the next request could come too early and be refused with
    // 503.
    listeners.front()->reset();
    const auto until = Clock::now() + 1000ms;
    while (server.listenerCount() > 2 && Clock::now() < until) std::this_thread::sleep_for(10ms);
    ListenerClient again(port);
    ASSERT_TRUE(again.send(nettest::PlainRequest()));
    EXPECT_EQ(again.readStatus(), 200);
}

TEST_F(StreamServerTest, AListenerThatStopsReadingIsDroppedAndTheOthersGoOn) {
    Feeder feeder(server, 3200, 10ms);  // 320 kB/s: the stalled listener's buffers fill at once
    ListenerClient healthy(port);
    ASSERT_TRUE(healthy.send(nettest::PlayRequest()));
    ASSERT_EQ(healthy.readStatus(), 200);
    // The small receive buffer works together with the server's small send buffer: the 12 KiB of
    // both hold less than 40 ms of this stream, so the lag starts almost at once.
    ListenerClient stalled(port, 4096);
    ASSERT_TRUE(stalled.send(nettest::PlainRequest()));
    ASSERT_EQ(stalled.readStatus(), 200);
    ASSERT_EQ(server.listenerCount(), 2u);
    // Started only when both listeners are in, so the count of 2 is checked before either can fall
    // behind.
    feeder.start();
    FramedReader reader{healthy};
    // The lag limit is 1 s; the 6 s here only keep a failing test from waiting forever.
    const auto start = Clock::now();
    while (server.listenerCount() == 2 && Clock::now() - start < 6s) ASSERT_TRUE(reader.pump(50ms));
    EXPECT_EQ(server.listenerCount(), 1u);
    ASSERT_TRUE(reader.pump(300ms));
    EXPECT_TRUE(reader.continuous());
}

TEST_F(StreamServerTest, AbruptEndsAreCleanedUpAtOnce) {
    // SetUp allows five listeners, and this test needs ten at once.
    server.setMaximumListeners(20);
    std::vector<std::unique_ptr<ListenerClient>> listeners;
    for (int i = 0; i < 10; ++i) {
        listeners.push_back(std::make_unique<ListenerClient>(port));
        ASSERT_TRUE(listeners.back()->send(i % 2 ? nettest::PlayRequest() : nettest::PlainRequest()));
        ASSERT_EQ(listeners.back()->readStatus(), 200);
    }
    ASSERT_EQ(server.listenerCount(), 10u);
    // Odd ones reset the connection, even ones only close their sending side. No packets are fed
    // in this test, so the server has to notice both kinds of end without a failing send to tell
    // it.
    for (size_t i = 0; i < listeners.size(); ++i) {
        if (i % 2) listeners[i]->reset();
        else listeners[i]->closeWrite();
    }
    const auto start = Clock::now();
    while (server.listenerCount() > 0 && Clock::now() - start < 2s) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(server.listenerCount(), 0u);
}

TEST_F(StreamServerTest, ALateListenerGetsTheHeaderAndTheBurstWindowAtOnce) {
    Feeder feeder(server, 500, 20ms);
    feeder.start();
    // 1200 ms at 20 ms a packet is about 60 packets, of which the window holds roughly the numbers
    // 35 to 59.
    std::this_thread::sleep_for(1200ms);  // burst window 500 ms: about 25 packets
    ListenerClient late(port);
    ASSERT_TRUE(late.send(nettest::PlayRequest()));
    const auto joined = Clock::now();
    ASSERT_EQ(late.readStatus(), 200);
    // Read right after the answer, as the mark between packets already held and those still to
    // come. With about 60 fed, a burst puts the 20th chunk near packet 54; a listener given only
    // new packets would be near 79 there.
    const uint32_t fedWhenAnswered = feeder.fed();
    FramedReader reader{late};
    while (reader.locations.size() < 20 && Clock::now() - joined < 1s) ASSERT_TRUE(reader.pump(5ms));
    ASSERT_GE(reader.locations.size(), 20u);
    // A burst, not paced: the first 20 chunks are all of packets the server held when it answered.
    EXPECT_LT(reader.locations[19], fedWhenAnswered);
    ASSERT_FALSE(reader.types.empty());
    EXPECT_EQ(reader.types.front(), ChunkType::Header);
    // The window should begin near packet 35; 30 leaves room for timing. A server that sent
    // everything since the start would begin at 0.
    EXPECT_GE(reader.locations.front(), 30u);
    // Goes on into the live packets, so the check below also covers the seam between the burst and
    // the stream that follows.
    ASSERT_TRUE(reader.pump(300ms));
    EXPECT_TRUE(reader.continuous());

    // A plain listener gets the bare header first.
    ListenerClient plain(port);
    ASSERT_TRUE(plain.send(nettest::PlainRequest()));
    ASSERT_EQ(plain.readStatus(), 200);
    EXPECT_NE(plain.responseHead().find("Content-Type: video/x-ms-asf"), std::string::npos);
    // The header of 100 bytes and 20 packets of 500, with no framing between them.
    ASSERT_TRUE(plain.readBody(100 + 500 * 20));
    EXPECT_EQ(std::vector<uint8_t>(plain.body().begin(), plain.body().begin() + 100), FakeHeader(0xAA));
}

TEST_F(StreamServerTest, ANewStreamReachesFramedListenersAsAChangeAndAHeader) {
    ListenerClient framed(port);
    // Joined before the first packet, so the listener sees every chunk of both streams and the
    // whole sequence can be compared.
    ASSERT_TRUE(framed.send(nettest::PlayRequest()));
    ASSERT_EQ(framed.readStatus(), 200);
    EXPECT_NE(framed.responseHead().find("features=\"broadcast\""), std::string::npos);
    EXPECT_NE(framed.responseHead().find("client-id="), std::string::npos);
    for (uint32_t n = 0; n < 3; ++n) server.packet(std::vector<uint8_t>(64, 1), n);
    server.endStream();
    // The listener stays connected across the end and the new beginning, and the other mark makes
    // this header differ from the first.
    server.beginStream(FakeHeader(0xBB), 500);
    for (uint32_t n = 0; n < 2; ++n) server.packet(std::vector<uint8_t>(64, 2), n);
    // Five data chunks are three of the first stream and two of the second.
    FramedReader reader{framed};
    while (reader.locations.size() < 5) ASSERT_TRUE(reader.pump(50ms));
    const std::vector<ChunkType> expected{ChunkType::Header, ChunkType::Data, ChunkType::Data, ChunkType::Data,
                                          ChunkType::StreamChange, ChunkType::Header, ChunkType::Data, ChunkType::Data};
    EXPECT_EQ(reader.types, expected);
    // Locations start again at 0 with the new stream, so continuous() would be false here and the
    // list is compared as a whole.
    EXPECT_EQ(reader.locations, (std::vector<uint32_t>{0, 1, 2, 0, 1}));
}

// A server on both loopback addresses, so that clients of two addresses can be told apart.
struct TwoAddressServer {
    explicit TwoAddressServer(zem::net::ServerLimits limits) : server(limits) {
        // False when either address can't be opened, as on a machine without IPv6; the tests then
        // skip.
        available = !server.open(std::vector<std::string>{"127.0.0.1", "::1"}, port);
        if (available) server.beginStream(FakeHeader(0xAA), 500);
    }
    StreamServer server;
    uint16_t port = 0;
    bool available = false;
};

// Connections still sending their request have an allowance of their own, and each address a
// share of it: beyond either a connection is answered 503 at once (never reset), the
// listeners are not touched, and another address's client still gets in. While the allowance
// is full, the waiting connections get the shorter time.
TEST(StreamServerAdmission, RequestsUnderWayHaveAnAllowanceAndEachAddressAShare) {
    // Each case makes one bound 3 and the other 8, so that three idle connections reach just the
    // bound under test. The member pointer picks the counter that has to rise for it.
    const struct {
        const char* name;
        uint32_t allowance, perAddress;
        uint64_t zem::net::Refusals::*counter;
        bool crowded;
    } cases[] = {
        {"allowance full", 3, 8, &zem::net::Refusals::pendingAllowance, true},
        {"address share taken", 8, 3, &zem::net::Refusals::perAddress, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto limits = ShortLimits();
        limits.requestTimeout = 30s;  // only the shorter time can answer the idle ones within the test
        limits.crowdedRequestTimeout = 300ms;
        limits.pendingAllowance = c.allowance;
        limits.pendingPerAddress = c.perAddress;
        TwoAddressServer two(limits);
        if (!two.available) GTEST_SKIP() << "no IPv6 loopback here";
        // Has sent its request and been answered, so it no longer counts among the requests under
        // way; otherwise the three idle connections would already be one too many.
        ListenerClient listener(two.port);
        ASSERT_TRUE(listener.send(nettest::PlainRequest()));
        ASSERT_EQ(listener.readStatus(), 200);
        // These connect and send nothing, which leaves their requests under way.
        std::vector<std::unique_ptr<ListenerClient>> idle;
        for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<ListenerClient>(two.port));
        // Gives the server time to accept the three before the fourth connects. It has to stay
        // below the crowded limit of 300 ms, or their places would be free again.
        std::this_thread::sleep_for(100ms);

        ListenerClient beyond(two.port);
        ASSERT_TRUE(beyond.send(nettest::PlainRequest()));
        EXPECT_EQ(beyond.readStatus(), 503) << beyond.responseHead();
        EXPECT_NE(beyond.responseHead().find("Retry-After:"), std::string::npos);
        EXPECT_TRUE(beyond.waitClosed(2000ms));
        EXPECT_EQ(two.server.refusals().*c.counter, 1u);
        EXPECT_EQ(two.server.listenerCount(), 1u);

        if (c.crowded) {
            // Waits 3 s at most, far less than the ordinary 30 s, so a 408 here can only come from
            // the shorter limit.
            for (auto& waiting : idle) EXPECT_EQ(waiting->readStatus(3000ms), 408);
            EXPECT_EQ(two.server.refusals().timedOut, 3u);
        } else {
            ListenerClient other(two.port, 0, true);
            ASSERT_TRUE(other.send(nettest::PlainRequest()));
            EXPECT_EQ(other.readStatus(), 200);
            EXPECT_FALSE(idle.front()->waitClosed(100ms));  // still given their time
        }
        ListenerClient after(two.port);
        ASSERT_TRUE(after.send(nettest::PlainRequest()));
        EXPECT_EQ(after.readStatus(), c.crowded ? 200 : 503);
    }
}

// Relay slots: direct listeners leave the reserved slots free; a relay takes one of them or
// any free slot; the listener limit holds for all. A stalled relay is given longer than a
// stalled direct listener.
TEST(StreamServerAdmission, RelaySlotsAreKeptForRelaysAndRelaysGetALongerAllowance) {
    auto limits = ShortLimits();
    // The two allowances lie far apart, so that the wait below is well past the first and nowhere
    // near the second.
    limits.maxLag = 500ms;
    limits.relayMaxLag = 30s;
    TwoAddressServer two(limits);
    if (!two.available) GTEST_SKIP() << "no IPv6 loopback here";
    two.server.setMaximumListeners(4);
    two.server.setRelays({*zem::net::ParseAddressRange("::1/128")}, 2);
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a lambda
    // that returns the client.
    auto join = [&](bool relay, int receiveBuffer = 0) {
        auto client = std::make_unique<ListenerClient>(two.port, receiveBuffer, relay);
        EXPECT_TRUE(client->send(nettest::PlainRequest()));
        return client;
    };
    auto direct1 = join(false, 4096), direct2 = join(false);
    EXPECT_EQ(direct1->readStatus(), 200);
    EXPECT_EQ(direct2->readStatus(), 200);
    auto direct3 = join(false);
    EXPECT_EQ(direct3->readStatus(), 503);  // the other two slots are the relays'
    auto relay1 = join(true, 4096), relay2 = join(true);
    EXPECT_EQ(relay1->readStatus(), 200);
    EXPECT_EQ(relay2->readStatus(), 200);
    auto relay3 = join(true);
    EXPECT_EQ(relay3->readStatus(), 503);  // four in all
    const auto listeners = two.server.listeners();
    ASSERT_EQ(listeners.size(), 4u);
    EXPECT_EQ(std::count_if(listeners.begin(), listeners.end(), [](const auto& l) { return l.relay; }), 2);
    // One for direct3, refused at the reserve, and one for relay3, refused at the total.
    EXPECT_EQ(two.server.refusals().listenerLimit, 2u);

    // direct1 and relay1 stop reading: only the direct listener is dropped.
    relay2.reset();
    direct2.reset();
    Feeder feeder(two.server, 3200, 10ms);
    feeder.start();
    const auto start = Clock::now();
    while (two.server.refusals().lagging == 0 && Clock::now() - start < 5s) std::this_thread::sleep_for(20ms);
    // Had the relay been held to the direct limit of 500 ms, it would be gone by the end of this
    // wait.
    std::this_thread::sleep_for(1000ms);  // twice the direct allowance more
    feeder.stop();
    const auto left = two.server.listeners();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].relay);
    EXPECT_EQ(two.server.refusals().lagging, 1u);
}

TEST_F(StreamServerTest, PacketsTooFarAheadOfTheClockOrBeyondTheHeldBytesAreRefused) {
    EXPECT_TRUE(server.packet(std::vector<uint8_t>(100, 1), 10'000));
    EXPECT_FALSE(server.packet(std::vector<uint8_t>(100, 1), 120'000));  // two minutes ahead
    // The 100 bytes taken above still count. Three quarters fit beside them, but a fourth would
    // pass the limit by nearly 100 bytes, since the division drops 3 bytes at most; hence three of
    // the eight are taken.
    const size_t big = limits.maxHeldBytes / 4;
    int taken = 0;
    for (int i = 0; i < 8; ++i) taken += server.packet(std::vector<uint8_t>(big, 2), 20'000) ? 1 : 0;
    EXPECT_EQ(taken, 3);
}

TEST(StreamServer, CloseEndsEveryConnectionFreesThePortAndLeavesNoThreadOrDescriptor) {
    // Both counts are taken before the server exists and are compared again after it is destroyed.
    const size_t threads = nettest::Threads();
    const size_t descriptors = nettest::OpenDescriptors();
    uint16_t port = 0;
    {
        StreamServer server(ShortLimits());
        // One server object is opened and closed three times. The first round gets its port from
        // the system, and the later ones ask for that same number, so a port that isn't freed
        // fails the open.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            ASSERT_FALSE(server.open("127.0.0.1", port));
            server.beginStream(FakeHeader(0xAA), 500);
            // The pending client never sends a request, so close() must also end connections that
            // are not yet listeners.
            ListenerClient framed(port), plain(port), pending(port);
            ASSERT_TRUE(framed.send(nettest::PlayRequest()));
            ASSERT_TRUE(plain.send(nettest::PlainRequest()));
            ASSERT_EQ(framed.readStatus(), 200);
            ASSERT_EQ(plain.readStatus(), 200);
            EXPECT_GT(nettest::Threads(), threads);
            server.close();
            EXPECT_TRUE(framed.waitClosed(500ms));
            EXPECT_TRUE(plain.waitClosed(500ms));
            EXPECT_TRUE(pending.waitClosed(500ms));
            // The framed listener was told the stream ended.
            FramedReader reader{framed};
            // The connection is closed, so there is nothing left to wait for; this only parses
            // what the client has already collected.
            reader.take();
            ASSERT_FALSE(reader.types.empty());
            EXPECT_EQ(reader.types.back(), ChunkType::End);
            // Compared without any wait: the server's threads have to be gone when close()
            // returns.
            EXPECT_EQ(nettest::Threads(), threads);
            EXPECT_FALSE(ListenerClient(port).connected());
        }
        // The same port again, at once.
        ASSERT_FALSE(server.open("127.0.0.1", port));
        server.close();
    }
    EXPECT_EQ(nettest::Threads(), threads);
    EXPECT_EQ(nettest::OpenDescriptors(), descriptors);
}

TEST(StreamServer, ServesIpv6LoopbackAndReportsAnIpv6PeerWithoutAnIpv4Address) {
    StreamServer server(ShortLimits());
    uint16_t port = 0;
    if (server.open("::1", port)) GTEST_SKIP() << "no IPv6 loopback here";
    server.beginStream(FakeHeader(0xAA), 500);
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = nettest::PlainRequest();
    // MSG_NOSIGNAL turns a connection closed by the server into a failed send instead of a signal
    // that would end the test process.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    char reply[16] = {};
    // Waits for all 15 bytes unless the connection ends first; more than 12 are needed for the
    // version and the status. The sixteenth byte stays zero and ends the text.
    ASSERT_GT(::recv(fd, reply, sizeof reply - 1, MSG_WAITALL), 12);
    EXPECT_EQ(std::string(reply, 12), "HTTP/1.0 200");
    const auto listeners = server.listeners();
    ASSERT_EQ(listeners.size(), 1u);
    EXPECT_EQ(listeners[0].address, "::1");
    EXPECT_EQ(listeners[0].ipv4, 0u);
    ::close(fd);
}

TEST(StreamServer, OpeningAPortInUseFails) {
    StreamServer first, second;
    uint16_t port = 0;
    ASSERT_FALSE(first.open("127.0.0.1", port));
    // A copy, because open() takes the port by reference and may write to it.
    uint16_t same = port;
    EXPECT_EQ(second.open("127.0.0.1", same), std::errc::address_in_use);
    EXPECT_FALSE(second.isOpen());
    // With port 0 there is no clash of ports, so an error here can only come from the server being
    // open already.
    uint16_t again = 0;
    EXPECT_TRUE(first.open("127.0.0.1", again));  // already open
}

}  // namespace

// The status page, answered from loopback while listeners take every slot: the JSON counts and
// describes them, the HTML escapes what it is given, and neither takes a slot nor disturbs the
// stream. A client from another address (127.0.0.2, loopback too but not 127.0.0.1) gets 403
// until it is let in.
TEST_F(StreamServerTest, TheStatusPageDescribesTheListenersToLoopbackOnlyAndTakesNoSlot) {
    // Holds each of the five characters that HTML needs escaped. The JSON has to give the text
    // back unchanged.
    const std::string hostile = "<script>alert('x')</script> & \"co\"";
    server.setMaximumListeners(2);
    server.setDescription({hostile, 64000, 44100, 2});
    Feeder feeder(server, 1000, 20ms);
    feeder.start();
    ListenerClient framed(port), plain(port);
    ASSERT_TRUE(framed.send(nettest::PlayRequest()));
    ASSERT_TRUE(plain.send(nettest::PlainRequest()));
    ASSERT_EQ(framed.readStatus(), 200);
    ASSERT_EQ(plain.readStatus(), 200);
    FramedReader reader(framed);

    // Even rounds ask for the JSON, with a query that must not matter, and odd rounds for the
    // HTML.
    for (int i = 0; i < 20; ++i) {
        const auto page = nettest::Fetch(port, i % 2 ? "/status" : "/status.json?x=1");
        ASSERT_EQ(page.status, 200) << page.head;
        EXPECT_NE(page.head.find("Content-Length: " + std::to_string(page.body.size()) + "\r\n"), std::string::npos);
        // Both listeners are read in every round; left alone for 20 rounds they could pass the lag
        // limit and be dropped by their own fault.
        reader.pump(20ms);
        plain.readBody(1, 100ms);
        if (i % 2) continue;
        const auto json = nlohmann::json::parse(page.body);
        EXPECT_EQ(json["stream"]["profile"], hostile);
        EXPECT_EQ(json["stream"]["bitrate"], 64000);
        EXPECT_EQ(json["listener_count"], 2);
        ASSERT_EQ(json["listeners"].size(), 2u);
        std::vector<std::string> protocols;
        for (const auto& l : json["listeners"]) {
            EXPECT_EQ(l["address"], "127.0.0.1");
            // More than the 100 bytes of the header, so stream data has been counted too.
            EXPECT_GT(l["bytes_sent"].get<uint64_t>(), 100u);
            EXPECT_GE(l["connected_seconds"].get<double>(), 0.0);
            protocols.push_back(l["protocol"]);
        }
        // The page promises no order of the listeners, so the names are sorted before they are
        // compared.
        std::sort(protocols.begin(), protocols.end());
        EXPECT_EQ(protocols, (std::vector<std::string>{"http", "mmsh"}));
    }
    // The writer's clock is the send time of the last packet handed in.
    const double writer = nlohmann::json::parse(nettest::Fetch(port, "/status.json").body)["clock"]["writer_seconds"];
    // Packet n is stamped n times 20 ms, and the last one fed has the number fed() - 1: after 51
    // packets the clock stands at 1.000 s. The tolerance of five packets covers those fed between
    // the fetch and this line.
    EXPECT_NEAR(writer, (feeder.fed() - 1) * 0.020, 0.1);
    const auto html = nettest::Fetch(port, "/status").body;
    EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;co&quot;"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("<meta http-equiv=\"refresh\" content=\"2\">"), std::string::npos);

    // Both slots are still the listeners': one more is refused, the page still answered.
    ListenerClient third(port);
    ASSERT_TRUE(third.send(nettest::PlainRequest()));
    EXPECT_EQ(third.readStatus(), 503);
    EXPECT_EQ(server.listenerCount(), 2u);

    const auto outsider = nettest::Fetch(port, "/status.json", "127.0.0.2");
    if (outsider.status == 0) GTEST_SKIP() << "cannot connect from 127.0.0.2 here";
    EXPECT_EQ(outsider.status, 403);
    // The refusal must not give away the address of a listener.
    EXPECT_EQ(outsider.body.find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(server.refusals().statusForbidden, 1u);
    EXPECT_EQ(nettest::Fetch(port, "/status", "127.0.0.2").status, 403);
    // A single address without a prefix length is a range of just that address.
    server.setStatusAccess({*zem::net::ParseAddressRange("127.0.0.2")});
    EXPECT_EQ(nettest::Fetch(port, "/status.json", "127.0.0.2").status, 200);

    reader.pump(100ms);
    feeder.stop();
    EXPECT_TRUE(reader.continuous()) << reader.locations.size() << " packets";
    EXPECT_GT(reader.locations.size(), 20u);
    EXPECT_EQ(server.refusals().lagging, 0u);
}

TEST(StatusPage, LoopbackIsOnly127001AndColonColon1UnlessARangeLetsAnAddressIn) {
    // Parses a lone address as a range and takes its base; the pointer access needs a text that
    // parses.
    const auto address = [](const char* text) { return zem::net::ParseAddressRange(text)->base; };
    const std::vector<zem::net::AddressRange> lan{*zem::net::ParseAddressRange("192.168.1.0/24")};
    const struct {
        const char* peer;
        bool allowed, allowedWithLan;
    } cases[] = {
        {"127.0.0.1", true, true}, {"::1", true, true},          {"::ffff:127.0.0.1", true, true},
        {"127.0.0.2", false, false}, {"192.168.1.77", false, true}, {"192.168.2.1", false, false},
        {"::", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer);
        EXPECT_EQ(zem::net::StatusAllowed(address(c.peer), {}), c.allowed);
        EXPECT_EQ(zem::net::StatusAllowed(address(c.peer), lan), c.allowedWithLan);
    }
}
