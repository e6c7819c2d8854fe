// The writer's network sink under load, on 127.0.0.1. The writer encodes PCM
// with the default profile and keeps it up to 10 s ahead of its clock, as the
// broadcast service does; the listeners run in a child process (one thread,
// poll), each reading the framed protocol or plain HTTP, checking that its
// packets are continuous and that their send times follow the wall clock.
//
//   net_sink_bench listeners [--listeners 50] [--seconds 60]
//       50 listeners (half framed, half plain) for the run; one more gets 503;
//       at a third of the run 10 of them reset their connections and one stops
//       reading; prints how late the others' packets were before and after.
//   net_sink_bench soak [--listeners 20] [--seconds 600]
//       listeners join and leave (closing, resetting or half-closing) all the
//       time; prints descriptors and resident memory at the start and the end.
//   net_sink_bench cpu [--listeners 50] [--seconds 30]
//       the process's CPU time with no listener, then with the listeners, over
//       the same stretch; the difference is the sink's; and join to first byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "atl/atl.h"
#include "runtime/module.h"
#include "wmf/wmsdk.h"
#include "zem/asf/data_packet.h"
#include "zem/asf/header.h"
#include "zem/asf/utf16.h"
#include "zem/net/framing.h"
#include "zem/profile/profiles_file.h"
#include "zem/profile/prx.h"

// Measures a live ASF network sink by running writer and sink in one process and their clients in
// another, so the figures for the sink's process leave the clients out. The parent sets up a
// Broadcast, begins writing, then starts its own executable again with an internal mode name, the
// port and the origin time, and keeps feeding PCM while the child runs. In the child one thread
// polls the sockets and passes received bytes through Pump, Consume and NotePacket, which track
// discontinuities and lateness. Writing must begin before the child is started, because that sets
// the origin against which arrivals are judged.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using zem::atl::ComPtr;

constexpr uint32_t kRate = 44100;
// 100 ms of audio: 4410 / 44100 s.
constexpr uint32_t kBlockFrames = 4410;
// Compared for equality with the names in the stock profiles file, so it has to match one exactly.
const char* const kDefaultProfile = "Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR";

// Zero for listeners or seconds means the mode's default, filled in by main. The port and origin
// are passed on the command line to the child; the parent takes its own from the Broadcast.
struct Options {
    std::string mode;
    int listeners = 0;
    int seconds = 0;
    uint16_t port = 0;
    int64_t originNs = 0;
};

// On Linux the steady clock is common to all processes, which is what lets the child compare its
// arrival times with an origin taken in the parent.
int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }
double Seconds(int64_t ns) { return static_cast<double>(ns) / 1e9; }

// The count includes the descriptor the iteration itself holds open. It is there in each sample,
// so differences between samples are unaffected.
size_t Descriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// A line of /proc/self/status in KiB: VmRSS (all resident pages, mapped libraries
// included, which the system may evict) or RssAnon (the process's own memory).
long StatusKiB(const char* key) {
    // The key carries its colon, and std::stol skips the blanks after it and stops at the unit.
    // Returns -1 when no line starts with the key.
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, length, key) == 0) return std::stol(line.substr(length));
    return -1;
}

std::string Footprint() {
    return "descriptors " + std::to_string(Descriptors()) + ", resident " + std::to_string(StatusKiB("VmRSS:")) +
           " KiB (anonymous " + std::to_string(StatusKiB("RssAnon:")) + " KiB)";
}

// User and system time of all threads of this process. Child processes are not in it, so the
// listeners' own work does not inflate the sink's share.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ------------------------------------------------------------------ listeners (child process)

struct Listener {
    // Becomes -1 in Reset, which is how later loops know not to close it again.
    int fd = -1;
    bool framed = false;
    int64_t connectedNs = 0;
    int64_t firstDataNs = 0;
    std::vector<uint8_t> buffer;
    // Offset in buffer of the first byte not yet consumed; what follows it may be an incomplete
    // chunk or packet.
    size_t parsed = 0;
    bool headDone = false;
    // The HTTP status code, 0 until the whole response head has arrived.
    int status = 0;
    // Plain: the header's length and the packet size, once known.
    size_t headerLength = 0;
    uint32_t packetSize = 0;
    bool headerSeen = false;
    // For this and lastSendMs, -1 means nothing to compare with yet, so the first packet of a late
    // joiner is not taken for a break. Plain listeners leave this at -1, as their packets carry no
    // location.
    int64_t lastLocation = -1;
    int64_t lastSendMs = -1;
    uint64_t packets = 0;
    uint64_t breaks = 0;          // sequence or send-time discontinuities
    double worstLateMs = 0;       // after the preroll: |arrival - send time|
    // The same lateness as worstLateMs, split at Stage::disturbFromNs.
    double worstLateBaselineMs = 0, worstLateDisturbedMs = 0;
    bool ended = false;
    bool stalled = false;         // stopped reading on purpose
    int64_t endedNs = 0;
    int64_t leaveAtNs = 0;        // soak: when it goes
};

// The socket is non-blocking, so connect returns before the handshake is done and the caller has
// to wait for it to become writable. The receive buffer is set before connecting because TCP
// settles its window scaling during the handshake.
int Connect(uint16_t port, int receiveBuffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

std::string Request(bool framed) {
    if (!framed) return "GET / HTTP/1.1\r\nUser-Agent: bench-player/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    return "GET / HTTP/1.1\r\nUser-Agent: NSPlayer/4.1.0.3856\r\nHost: 127.0.0.1\r\n"
           "Pragma: no-cache,rate=1.000000,request-context=2\r\nPragma: xPlayStrm=1\r\n"
           "Pragma: xClientGUID={3300ad50-2c39-46c0-ae0a-60d8f1f2e1c0}\r\n"
           "Pragma: stream-switch-count=1\r\nPragma: stream-switch-entry=ffff:1:0\r\nConnection: Close\r\n\r\n";
}

// Waits up to 2 s for the connection, then sends the request in a single call. connectedNs is
// taken before connecting, so join times include the handshake.
Listener Join(uint16_t port, bool framed, int receiveBuffer = 0) {
    Listener l;
    l.framed = framed;
    l.connectedNs = NowNs();
    l.fd = Connect(port, receiveBuffer);
    pollfd writable{l.fd, POLLOUT, 0};
    ::poll(&writable, 1, 2000);
    const std::string request = Request(framed);
    // MSG_NOSIGNAL turns a lost connection into an error result instead of a signal. A failed or
    // partial send marks the listener ended, and Pump then leaves it alone.
    if (::send(l.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) l.ended = true;
    return l;
}

// Times shared by all listeners of a run. While disturbFromNs holds its default, all lateness
// counts as undisturbed.
struct Stage {
    int64_t originNs;
    int64_t disturbFromNs = INT64_MAX;  // when the resets and the stall happen
};

// Checks one packet against the listener's previous one and against the wall clock. Only framed
// packets have a location; plain ones come with -1 and are judged by send time alone.
void NotePacket(Listener& l, std::span<const uint8_t> packet, int64_t location, const Stage& stage, int64_t nowNs) {
    if (!l.firstDataNs) l.firstDataNs = nowNs;
    const auto parsed = zem::asf::parseDataPacket(packet);
    if (!parsed) {
        ++l.breaks;
        return;
    }
    ++l.packets;
    if (location >= 0) {
        // Locations must rise by exactly one: 7 followed by 9, or by 7 again, is a break.
        if (l.lastLocation >= 0 && location != l.lastLocation + 1) ++l.breaks;
        l.lastLocation = location;
    }
    const int64_t sendMs = parsed->sendTimeMs;
    // Equal send times are fine; going back, or ahead by more than a second, is a break. After
    // 5000 ms, 6000 passes and 6001 does not.
    if (l.lastSendMs >= 0 && (sendMs < l.lastSendMs || sendMs - l.lastSendMs > 1000)) ++l.breaks;
    l.lastSendMs = sendMs;
    // After its first 3.5 s (the burst of the buffer window), a packet arrives when the clock reaches its send time.
    if (nowNs - l.connectedNs > 3'500'000'000) {
        // A packet with send time 12250 ms that arrives 12.3 s after the origin scores 50 ms. The
        // absolute value makes early arrival count as much as late.
        const double late = std::abs(Seconds(nowNs - stage.originNs) * 1000 - static_cast<double>(sendMs));
        l.worstLateMs = std::max(l.worstLateMs, late);
        if (nowNs < stage.disturbFromNs) l.worstLateBaselineMs = std::max(l.worstLateBaselineMs, late);
        else l.worstLateDisturbedMs = std::max(l.worstLateDisturbedMs, late);
    }
}

// Takes all complete units out of the buffer and leaves a partial one for the next call. It has
// three stages: the HTTP head, for plain listeners the ASF header, then packets.
void Consume(Listener& l, const Stage& stage, int64_t nowNs) {
    if (!l.headDone) {
        const std::string_view seen(reinterpret_cast<const char*>(l.buffer.data()), l.buffer.size());
        const size_t end = seen.find("\r\n\r\n");
        if (end == std::string_view::npos) return;
        // In "HTTP/1.1 200 OK" the code is the three characters from offset 9.
        l.status = seen.size() > 12 ? std::atoi(std::string(seen.substr(9, 3)).c_str()) : 0;
        l.headDone = true;
        l.parsed = end + 4;
    }
    for (;;) {
        std::span<const uint8_t> rest(l.buffer.data() + l.parsed, l.buffer.size() - l.parsed);
        if (l.framed) {
            size_t size = 0;
            bool malformed = false;
            const auto chunk = zem::net::ReadChunk(rest, size, malformed);
            if (malformed) {
                // With the framing lost there is no telling where the next chunk starts, so
                // everything buffered is dropped and counted as one break.
                ++l.breaks;
                l.parsed = l.buffer.size();
                return;
            }
            if (!chunk) break;
            // Chunks of other types are stepped over by their size without being examined.
            if (chunk->type == zem::net::ChunkType::Data) NotePacket(l, chunk->payload, chunk->location, stage, nowNs);
            l.parsed += size;
        } else {
            if (!l.headerSeen) {
                // An ASF object starts with a 16-byte GUID and a 64-bit little-endian size, so 24
                // bytes are needed to learn how long the header is.
                if (rest.size() < 24) break;
                uint64_t objectSize = 0;
                for (int i = 0; i < 8; ++i) objectSize |= uint64_t{rest[16 + i]} << (8 * i);
                // The 50 bytes after the header are the fixed start of the Data Object: GUID 16,
                // size 8, file ID 16, packet count 8, reserved 2. Packets begin right behind them.
                if (rest.size() < objectSize + 50) break;
                const auto header = zem::asf::Header::parse(rest.first(objectSize));
                if (!header) {
                    ++l.breaks;
                    l.parsed = l.buffer.size();
                    return;
                }
                // Plain packets follow one another without any framing, so this size is all that
                // marks where each one ends.
                l.packetSize = header->fileProperties().maxPacketSize;
                l.headerSeen = true;
                l.parsed += objectSize + 50;
                continue;
            }
            if (rest.size() < l.packetSize) break;
            NotePacket(l, rest.first(l.packetSize), -1, stage, nowNs);
            l.parsed += l.packetSize;
        }
    }
    // Keep the buffer small.
    if (l.parsed > 1 << 20) {
        // Erasing moves the remaining bytes to the front, so it is put off until more than 1 MiB
        // has been consumed instead of being done for each packet. The offset has to return to 0
        // with it.
        l.buffer.erase(l.buffer.begin(), l.buffer.begin() + static_cast<std::ptrdiff_t>(l.parsed));
        l.parsed = 0;
    }
}

// One round of polling: each socket that is ready gets a single read of up to 64 KiB, so a busy
// one cannot hold up the rest. waiting[i] and owners[i] belong together.
void Pump(std::vector<Listener*>& all, const Stage& stage, int timeoutMs) {
    std::vector<pollfd> waiting;
    std::vector<Listener*> owners;
    for (auto* l : all) {
        if (l->ended || l->stalled || l->fd < 0) continue;
        waiting.push_back({l->fd, POLLIN, 0});
        owners.push_back(l);
    }
    if (waiting.empty()) {
        // Without a socket to poll, sleeping for the timeout keeps the callers' loops from
        // spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return;
    }
    if (::poll(waiting.data(), waiting.size(), timeoutMs) <= 0) return;
    uint8_t chunk[65536];
    // One arrival time serves the whole round, so time spent parsing earlier listeners is not
    // added to the lateness of later ones.
    const int64_t now = NowNs();
    for (size_t i = 0; i < waiting.size(); ++i) {
        // Hang-up and error events go on to recv as well, which then reports how the connection
        // ended.
        if (!waiting[i].revents) continue;
        Listener& l = *owners[i];
        const ssize_t n = ::recv(l.fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // The descriptor stays open here; closing it is left to the code that owns the
            // listener.
            l.ended = true;
            l.endedNs = now;
            continue;
        }
        l.buffer.insert(l.buffer.end(), chunk, chunk + n);
        Consume(l, stage, now);
    }
}

void Reset(Listener& l) {
    // Lingering switched on with a time of zero makes close abort the connection with a reset
    // instead of the normal shutdown.
    linger hard{1, 0};
    ::setsockopt(l.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(l.fd);
    l.fd = -1;
    l.ended = true;
}

// Sums the counters of a group and takes the worst lateness of any member. Join times come only
// from listeners that received a packet.
void Summarise(const char* name, const std::vector<Listener*>& group) {
    uint64_t breaks = 0, packets = 0;
    double worst = 0, baseline = 0, disturbed = 0;
    std::vector<double> joins;
    int ok = 0;
    for (const auto* l : group) {
        breaks += l->breaks;
        packets += l->packets;
        worst = std::max(worst, l->worstLateMs);
        baseline = std::max(baseline, l->worstLateBaselineMs);
        disturbed = std::max(disturbed, l->worstLateDisturbedMs);
        if (l->status == 200) ++ok;
        if (l->firstDataNs) joins.push_back(Seconds(l->firstDataNs - l->connectedNs) * 1000);
    }
    std::sort(joins.begin(), joins.end());
    // The median is the upper of the two middle values for an even count: index 2 of 4. A join
    // time of -1 means that nobody in the group received a packet.
    std::printf("%-10s listeners %zu  status-200 %d  packets %llu  discontinuities %llu  worst |arrival-send| %.0f ms "
                "(undisturbed %.0f ms, after resets/stall %.0f ms)  join->first packet median %.0f ms max %.0f ms\n",
                name, group.size(), ok, static_cast<unsigned long long>(packets), static_cast<unsigned long long>(breaks),
                worst, baseline, disturbed, joins.empty() ? -1.0 : joins[joins.size() / 2], joins.empty() ? -1.0 : joins.back());
}

// Timeline of a run: everyone joins, one extra listener tries after 2 s, the disturbance comes at
// a third of the run, and the summaries follow at the end.
int RunListeners(const Options& o) {
    Stage stage{o.originNs};
    const int64_t start = NowNs();
    const int64_t end = start + int64_t{o.seconds} * 1'000'000'000;
    std::vector<Listener> listeners;
    listeners.reserve(static_cast<size_t>(o.listeners) + 64);
    // A fifth of the listeners, at most ten: 50 gives 10, and 20 gives 4.
    const int abrupt = std::min(10, o.listeners / 5);
    // Steady ones, then the ones that reset, then the one that will stall (with a small receive buffer).
    for (int i = 0; i < o.listeners; ++i) {
        const bool stallLater = i == o.listeners - 1;
        // Framed and plain alternate. The small receive buffer fills soon after reading stops, so
        // the unsent data backs up on the server's side.
        listeners.push_back(Join(o.port, i % 2 == 0, stallLater ? 4096 : 0));
    }
    std::vector<Listener*> all;
    // The groups below point into the vector, so nothing may be added to it from here on.
    for (auto& l : listeners) all.push_back(&l);
    // With 50 listeners, indexes 0 to 38 stay steady, 39 to 48 reset, and 49 stalls.
    const auto steady = std::vector<Listener*>(all.begin(), all.end() - abrupt - 1);
    const auto resetting = std::vector<Listener*>(all.end() - abrupt - 1, all.end() - 1);
    Listener* stalling = all.back();

    bool extraDone = false, disturbed = false;
    int extraStatus = 0;
    while (NowNs() < end) {
        Pump(all, stage, 20);
        const int64_t now = NowNs();
        // By now the others have joined. With the default 50 they fill the maximum that Broadcast
        // sets, so this one is over the limit.
        if (!extraDone && now - start > 2'000'000'000) {
            extraDone = true;
            Listener extra = Join(o.port, true);
            std::vector<Listener*> one{&extra};
            // Only the response head matters here; waiting for it is bounded by 100 rounds of up
            // to 20 ms, about 2 s.
            for (int i = 0; i < 100 && !extra.headDone && !extra.ended; ++i) Pump(one, stage, 20);
            extraStatus = extra.status;
            if (extra.fd >= 0) ::close(extra.fd);
        }
        if (!disturbed && now - start > int64_t{o.seconds} * 1'000'000'000 / 3) {
            disturbed = true;
            // Moving the boundary together with the resets puts packets handled from the next
            // round on under the disturbed figure.
            stage.disturbFromNs = now;
            for (auto* l : resetting) Reset(*l);
            // Pump now skips it while its socket stays open, so to the server it looks like a
            // client that has stopped reading.
            stalling->stalled = true;
            std::printf("t=%.1f s: %zu listeners reset, 1 stopped reading\n", Seconds(now - start), resetting.size());
            std::fflush(stdout);
        }
    }
    std::printf("listener beyond the maximum: status %d\n", extraStatus);
    Summarise("steady", steady);
    Summarise("resetting", resetting);
    // The stalled one: the server should have ended it; what is left to read drains to the end.
    bool dropped = false;
    // Data already queued has to be read before the end of the stream or an error shows. EAGAIN
    // means the connection is still up with nothing pending, and 200 tries bound the wait.
    for (int i = 0; i < 200 && !dropped; ++i) {
        uint8_t chunk[65536];
        const ssize_t n = ::recv(stalling->fd, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN)) dropped = true;
        else if (n < 0) std::this_thread::sleep_for(5ms);
    }
    std::printf("stalled listener: %s\n", dropped ? "dropped by the server" : "still connected");
    for (auto& l : listeners)
        if (l.fd >= 0) ::close(l.fd);
    return 0;
}

// Keeps a fixed number of slots occupied: a listener that leaves is replaced at once, so
// connections keep changing while the load stays level.
int RunSoak(const Options& o) {
    Stage stage{o.originNs};
    // The fixed seed repeats the same sequence of random draws in each run.
    std::mt19937 random(11);
    const int64_t start = NowNs();
    const int64_t end = start + int64_t{o.seconds} * 1'000'000'000;
    std::vector<std::unique_ptr<Listener>> slots(static_cast<size_t>(o.listeners));
    uint64_t joins = 0, refusals = 0, breaks = 0;
    auto fresh = [&] {
        auto l = std::make_unique<Listener>(Join(o.port, random() % 2 == 0));
        // The stay lasts 500 to 15499 ms from the moment of joining.
        l->leaveAtNs = NowNs() + static_cast<int64_t>(500 + random() % 15000) * 1'000'000;
        ++joins;
        return l;
    };
    for (auto& slot : slots) slot = fresh();
    while (NowNs() < end) {
        // Rebuilt each round, because replacing a slot's listener destroys the old object and
        // leaves earlier pointers dangling.
        std::vector<Listener*> all;
        for (auto& slot : slots) all.push_back(slot.get());
        Pump(all, stage, 20);
        const int64_t now = NowNs();
        for (auto& slot : slots) {
            if (now < slot->leaveAtNs && !slot->ended) continue;
            // A listener counts as refused only if a complete response head came with a status
            // other than 200.
            if (slot->headDone && slot->status != 200) ++refusals;
            // The counters have to be collected before the slot gets its new listener, which
            // destroys them.
            breaks += slot->breaks;
            // Three ways to leave, equally likely: a reset, a half-close followed by a close, and
            // a plain close.
            switch (random() % 3) {
            case 0: Reset(*slot); break;
            case 1: ::shutdown(slot->fd, SHUT_WR); ::close(slot->fd); break;
            default: ::close(slot->fd); break;
            }
            slot = fresh();
        }
    }
    for (auto& slot : slots) {
        breaks += slot->breaks;
        if (slot->fd >= 0) ::close(slot->fd);
    }
    std::printf("soak listeners: %llu joins, %llu refused, %llu discontinuities\n", static_cast<unsigned long long>(joins),
                static_cast<unsigned long long>(refusals), static_cast<unsigned long long>(breaks));
    return 0;
}

// Nobody leaves and nothing is disturbed, so the load stays constant and all lateness falls under
// the undisturbed figure.
int RunJoinsAndListen(const Options& o) {
    // For the CPU run: listeners for the whole stretch, and their join times.
    Stage stage{o.originNs};
    std::vector<Listener> listeners;
    for (int i = 0; i < o.listeners; ++i) listeners.push_back(Join(o.port, i % 2 == 0));
    std::vector<Listener*> all;
    for (auto& l : listeners) all.push_back(&l);
    const int64_t end = NowNs() + int64_t{o.seconds} * 1'000'000'000;
    while (NowNs() < end) Pump(all, stage, 20);
    Summarise("cpu-run", all);
    for (auto& l : listeners) ::close(l.fd);
    return 0;
}

// ------------------------------------------------------------------ the writer and sink (parent process)

class Broadcast {
public:
    // Gets the writer, profile manager and sink from factories looked up by name in wmvcore.so, so
    // this program does not link against them. By the end the profile is set and the opened sink
    // is attached to the writer; only begin() remains before samples can be written.
    Broadcast() {
        const std::u16string path = zem::asf::fromUtf8(std::string(ZEM_BIN_DIR) + "/wmvcore.so");
        if (!module_.load(path.c_str())) throw std::runtime_error("wmvcore.so does not load");
        auto createWriter = module_.resolve<PFN_WMCreateWriter>("WMCreateWriter");
        auto createManager = module_.resolve<PFN_WMCreateProfileManager>("WMCreateProfileManager");
        auto createSink = module_.resolve<PFN_WMCreateWriterNetworkSink>("WMCreateWriterNetworkSink");
        if (!createWriter || !createManager || !createSink) throw std::runtime_error("factory missing");
        ComPtr<IWMProfileManager> manager;
        createManager(manager.put());
        const auto file = zem::profile::loadProfilesFile(ZEM_STOCK_PROFILES);
        if (!file) throw std::runtime_error("stock profiles");
        std::u16string text;
        for (const auto& profile : file->profiles)
            if (profile.name == kDefaultProfile) text = zem::profile::renderProfileUtf16(profile);
        ComPtr<IWMProfile> profile;
        if (FAILED(manager->LoadProfileByData(text.c_str(), profile.put()))) throw std::runtime_error("profile");
        createWriter(nullptr, writer_.put());
        writer_->QueryInterface(IID_IWMWriterAdvanced, advanced_.put_void());
        createSink(sink_.put());
        sink_->QueryInterface(IID_IWMClientConnections, connections_.put_void());
        writer_->SetProfile(profile.get());
        DWORD port = 0;
        // The port is passed by pointer, and the value it holds after Open is the one the
        // listeners are told to connect to.
        if (FAILED(sink_->Open(&port))) throw std::runtime_error("Open");
        port_ = static_cast<uint16_t>(port);
        // Equal to the default listener count, so that one more listener exceeds it.
        sink_->SetMaximumClients(50);
        advanced_->AddSink(sink_.get());
    }
    ~Broadcast() {
        // The sink is detached before it is closed, so the writer no longer has it attached when
        // it closes.
        advanced_->RemoveSink(sink_.get());
        sink_->Close();
    }
    uint16_t port() const { return port_; }
    DWORD listeners() {
        DWORD count = 0;
        connections_->GetClientCount(&count);
        return count;
    }
    // The origin is read right after writing begins, to stand for send time zero. It has to be set
    // before the listeners are started, since they receive it as an argument.
    void begin() {
        if (FAILED(writer_->BeginWriting())) throw std::runtime_error("BeginWriting");
        originNs_ = NowNs();
        written_ = 0;
    }
    void end() { writer_->EndWriting(); }
    int64_t originNs() const { return originNs_; }
    // Writes what the clock allows (up to 10 s ahead), one 100 ms block after the other.
    void keepUp() {
        QWORD clock = 0;
        advanced_->GetWriterTime(&clock);
        // Times are in units of 100 ns, so 100'000'000 is 10 s and one block advances by
        // 1'000'000. With the clock at 0 the first call writes 101 blocks, starting at 0.0 s to
        // 10.0 s; later calls add only what the clock has moved on.
        while (written_ * 10'000'000 / kRate <= clock + 100'000'000) {
            std::vector<int16_t> block(kBlockFrames * 2);
            for (uint32_t i = 0; i < kBlockFrames; ++i) {
                // The phase follows from the total frame count, so the 440 Hz tone runs on without
                // a jump between blocks.
                const double t = static_cast<double>(written_ + i) / kRate;
                block[2 * i] = block[2 * i + 1] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * t));
            }
            ComPtr<INSSBuffer> sample;
            // The size is in bytes: 4410 frames of two 16-bit samples make 17,640.
            writer_->AllocateSample(static_cast<DWORD>(block.size() * 2), sample.put());
            BYTE* bytes = nullptr;
            DWORD length = 0;
            sample->GetBufferAndLength(&bytes, &length);
            std::memcpy(bytes, block.data(), length);
            if (FAILED(writer_->WriteSample(0, written_ * 10'000'000 / kRate, 0, sample.get()))) throw std::runtime_error("WriteSample");
            // Counts frames, not samples or bytes, and is the only record of the next block's
            // time.
            written_ += kBlockFrames;
        }
    }

private:
    // Declared first and so destroyed last: the interface pointers below are released through code
    // that lives in this module.
    zem::runtime::LoadedModule module_;
    ComPtr<IWMWriter> writer_;
    ComPtr<IWMWriterAdvanced> advanced_;
    ComPtr<IWMWriterNetworkSink> sink_;
    ComPtr<IWMClientConnections> connections_;
    uint16_t port_ = 0;
    int64_t originNs_ = 0;
    uint64_t written_ = 0;
};

// Starts this same executable as the listener process. posix_spawn does not search PATH, so self
// has to be a usable path.
pid_t SpawnListeners(const char* self, const std::string& mode, const Options& o, uint16_t port, int64_t origin) {
    std::vector<std::string> args{self, mode, "--listeners", std::to_string(o.listeners), "--seconds",
                                  std::to_string(o.seconds), "--port", std::to_string(port), "--origin", std::to_string(origin)};
    std::vector<char*> argv;
    // These pointers refer to the strings in args, which must stay unchanged until the spawn call
    // has returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    return pid;
}

// Runs the writer while the child lives, sampling the sink's listener count.
void Serve(Broadcast& broadcast, pid_t child, int seconds, bool sample) {
    const auto start = Clock::now();
    // A value no real count takes, so the first count is printed as well.
    DWORD lastCount = ~0u;
    int lastMinute = 0;
    bool finalSample = false;
    for (;;) {
        int status = 0;
        // WNOHANG lets the loop go on feeding the writer while the child runs; once it has ended,
        // this call also reaps it.
        if (waitpid(child, &status, WNOHANG) == child) break;
        broadcast.keepUp();
        const DWORD count = broadcast.listeners();
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        if (count != lastCount) {
            std::printf("t=%.2f s: %u listeners on the sink\n", t, count);
            lastCount = count;
        }
        if (sample && static_cast<int>(t / 60) > lastMinute) {
            lastMinute = static_cast<int>(t / 60);
            std::printf("t=%d min: %s, %u listeners\n", lastMinute, Footprint().c_str(), count);
        }
        // Taken 2 s before the end, while the listeners are still connected, so it can be compared
        // with the start figure.
        if (sample && !finalSample && t >= seconds - 2) {
            finalSample = true;
            std::printf("end:   %s, %u listeners\n", Footprint().c_str(), count);
        }
        std::fflush(stdout);
        // Bounds the run if the child does not finish on time.
        if (t > seconds + 30) break;
        // Far shorter than the 10 s the writer keeps in hand, so a delayed round does not starve
        // the listeners.
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s listeners|soak|cpu [--listeners N] [--seconds S]\n", argv[0]);
        return 2;
    }
    Options o;
    o.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--listeners") o.listeners = std::atoi(argv[i + 1]);
        else if (key == "--seconds") o.seconds = std::atoi(argv[i + 1]);
        else if (key == "--port") o.port = static_cast<uint16_t>(std::atoi(argv[i + 1]));
        else if (key == "--origin") o.originNs = std::atoll(argv[i + 1]);
    }
    // The listen- modes are for the child started by SpawnListeners. They return before a
    // Broadcast is made, so the child has no sink of its own.
    if (o.mode == "listen-listeners") return RunListeners(o);
    if (o.mode == "listen-soak") return RunSoak(o);
    if (o.mode == "listen-cpu") return RunJoinsAndListen(o);
    // Has to be set before the Broadcast opens its sink; a value already in the environment is
    // kept.
    if (!std::getenv("ZEM_NET_BIND")) setenv("ZEM_NET_BIND", "127.0.0.1", 1);
    signal(SIGPIPE, SIG_IGN);
    try {
        Broadcast broadcast;
        broadcast.begin();
        std::printf("sink on 127.0.0.1:%u\n", broadcast.port());
        if (o.mode == "listeners") {
            if (!o.listeners) o.listeners = 50;
            if (!o.seconds) o.seconds = 60;
            Serve(broadcast, SpawnListeners(argv[0], "listen-listeners", o, broadcast.port(), broadcast.originNs()), o.seconds, false);
        } else if (o.mode == "soak") {
            if (!o.listeners) o.listeners = 20;
            if (!o.seconds) o.seconds = 600;
            // Past the warm-up of the codec and the first listeners.
            const pid_t child = SpawnListeners(argv[0], "listen-soak", o, broadcast.port(), broadcast.originNs());
            // 100 rounds of 50 ms, about 5 s, while the writer is kept fed.
            for (int i = 0; i < 100; ++i) {
                broadcast.keepUp();
                std::this_thread::sleep_for(50ms);
            }
            std::printf("start: %s, %u listeners\n", Footprint().c_str(), broadcast.listeners());
            Serve(broadcast, child, o.seconds - 5, true);  // the child started 5 s ago
            // Printed once Serve has returned, to show what the sink's process still holds
            // compared with the start line.
            std::printf("after the listeners: %s\n", Footprint().c_str());
        } else if (o.mode == "cpu") {
            if (!o.listeners) o.listeners = 50;
            if (!o.seconds) o.seconds = 30;
            // Runs the same broadcast for the given time, with or without listeners, and returns
            // CPU seconds per second of wall time: 0.6 s over 30 s gives 0.02, printed as 2 %.
            auto stretch = [&](int listeners) {
                Options child = o;
                child.listeners = listeners;
                const double before = CpuSeconds();
                const auto start = Clock::now();
                if (listeners) {
                    Serve(broadcast, SpawnListeners(argv[0], "listen-cpu", child, broadcast.port(), broadcast.originNs()), o.seconds, false);
                } else {
                    while (Clock::now() - start < std::chrono::seconds(o.seconds)) {
                        broadcast.keepUp();
                        std::this_thread::sleep_for(50ms);
                    }
                }
                const double wall = std::chrono::duration<double>(Clock::now() - start).count();
                return (CpuSeconds() - before) / wall;
            };
            const double alone = stretch(0);
            const double with = stretch(o.listeners);
            // The encoder works in both stretches, so subtracting the first from the second leaves
            // what serving the listeners costs.
            std::printf("CPU of the process: %.2f %% of one core without listeners (encoder), %.2f %% with %d listeners; "
                        "the sink's share %.2f %% of one core\n",
                        alone * 100, with * 100, o.listeners, (with - alone) * 100);
        } else {
            std::fprintf(stderr, "unknown mode %s\n", o.mode.c_str());
            return 2;
        }
        // Writing ends here, before the Broadcast's destructor removes and closes the sink.
        broadcast.end();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "net_sink_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
