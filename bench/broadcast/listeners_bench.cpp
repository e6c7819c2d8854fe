// Runs `zemwma broadcast` (its test signal, the default profile) on a loopback port and connects
// N plain HTTP listeners to it for S seconds, all served from one poll loop here. Each listener's
// ASF stream is followed packet by packet: its send times must rise without a gap of a second or
// more, and the listener must never wait a second for data once it has started. The broadcasting
// process's CPU time is measured with the listeners and, in a second run, without any, and both
// are set against `ffmpeg` encoding the same length of the same kind of audio. For both runs it
// also prints how often each of the broadcasting process's threads was switched in (voluntary and
// involuntary context switches per second, from /proc/PID/task/*/status). CPU time is the sum of
// the threads' run time in nanoseconds (/proc/PID/task/*/schedstat), so that a few milliseconds a
// second are measured rather than counted in scheduler ticks.
//
// With --ffmpeg-listeners the listeners are that many `ffmpeg -i URL -f null -` processes instead,
// each of which must decode the stream to its end without an error. --zemwma runs another build's
// zemwma (to set two builds side by side), and --perf FILE records a profile with call graphs of
// the broadcasting process while the listeners listen (`perf report -i FILE`).
//
// Usage: listeners_bench [--listeners N] [--seconds S] [--baseline-seconds B] [--ffmpeg-listeners]
//                        [--zemwma PATH] [--perf FILE]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
// Adds user and system time, each a whole-second part plus microseconds: 1 s 250000 us of user
// time and 0 s 500000 us of system time give 1.75.
double cpuSeconds(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// The address is zeroed, so bind() asks for port 0 and the kernel picks an unused one;
// getsockname() then tells which. The socket is closed again so that the child can bind the number
// itself, which is why the callers start the child straight after.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A child process with its standard output on a pipe.
struct Child {
    // Stays -1 when nothing was started, which main() uses to tell whether a profile was recorded.
    pid_t pid = -1;
    // The read end of the pipe; finish() closes it.
    int out = -1;
};

// Forks and runs argv[0], looked up in PATH, with its standard output on the pipe. If the program
// can't be run the child exits with 127, as in a shell, so the failure shows up later as an exit
// status or as an end of file on the pipe. The parent must close its copy of the write end, or a
// read would not see the end of file when the child is gone.
Child spawn(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // The pointers refer to the strings in argv, which live until the exec replaces the
        // process; execvp() needs the null pointer at the end.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::setenv("ZEM_NET_BIND", "127.0.0.1", 1);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    child.out = pipeFds[0];
    return child;
}

// Waits for the child; its exit status and CPU time.
int finish(Child& child, double* cpu) {
    int status = 0;
    // Filled by wait4() with the child's whole CPU use from start to exit, start-up included.
    rusage usage{};
    ::wait4(child.pid, &status, 0, &usage);
    if (child.out >= 0) ::close(child.out);
    *cpu = cpuSeconds(usage);
    // A child ended by a signal gives 128 plus its number, so one that dies of SIGINT (2) returns
    // 130 and doesn't pass for a success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// CPU time of a running process so far, from /proc.
double processCpu(pid_t pid) {
    // The coarse reading, in clock ticks; processCpuPrecise() falls back to it. Returns 0 when the
    // process is gone or the line can't be parsed.
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat) return 0;
    char text[1024] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[got] = 0;
    // The second field is the program's name in parentheses, and the name may itself hold spaces
    // or parentheses. Counting fields is reliable only after the last ')', and after + 2 steps
    // over it and the space.
    const char* after = std::strrchr(text, ')');
    if (!after) return 0;
    unsigned long long utime = 0, stime = 0;
    // Fields 3 to 13 come before utime and stime.
    if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return 0;
    // With 100 ticks a second, utime 150 and stime 50 give 2.0 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU time of a running process so far, to the nanosecond: its threads' run time.
double processCpuPrecise(pid_t pid) {
    double total = 0;
    // Tells "no thread could be read" from a true total of zero.
    bool any = false;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    // With the error code passed, a missing directory yields an empty loop instead of an
    // exception. The listing has the threads alive now, so the run time of a thread that has
    // already ended is not in the sum.
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(entry.path() / "schedstat");
        unsigned long long ns = 0;
        // The first number in schedstat is the time spent running, in nanoseconds; the others on
        // the line are not needed.
        if (schedstat >> ns) {
            total += static_cast<double>(ns) / 1e9;
            any = true;
        }
    }
    return any ? total : processCpu(pid);
}

// Collects the child's output in text until it holds a newline; main() takes that first line as
// the sign that the broadcast is up. Returns false when the limit passes or the child closes its
// output first. What was read after the newline stays in text too.
bool waitForLine(int fd, std::string& text, double limitSeconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limitSeconds));
    while (Clock::now() < end && text.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of 100 ms so that the time limit is looked at again even if the child
        // prints nothing.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // Zero bytes means the child closed its output, for instance because the exec failed;
        // waiting longer would bring nothing.
        if (got <= 0) return false;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text.find('\n') != std::string::npos;
}

// Reads a little-endian number of up to 8 bytes, starting from the last byte, which weighs most:
// the bytes 34 12 give 0x12 and then 0x1234.
uint64_t le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

constexpr std::array<uint8_t, 16> kHeaderGuid{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr std::array<uint8_t, 16> kFilePropertiesGuid{0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                      0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// The bytes between the end of the ASF header and the first data packet; consume() drops them
// together with the header.
constexpr size_t kDataObjectHeader = 50;

// One listener: the HTTP head, the ASF header, then fixed-size data packets.
struct Listener {
    int fd = -1;
    // Bytes received but not yet understood. consume() takes finished pieces off the front and
    // leaves an incomplete one for the next recv().
    std::vector<uint8_t> pending;
    bool headDone = false;
    // Both come from the ASF header and are zero until it has been read.
    size_t headerSize = 0, packetSize = 0;
    bool inPackets = false;
    uint64_t packets = 0, bytes = 0;
    // In milliseconds; -1 until the first packet, which has no predecessor to be compared with.
    int64_t lastSendTime = -1;
    int64_t largestSendGapMs = 0;
    int backwards = 0;
    // lastData starts as the time of connecting and then moves to each arrival of data.
    Clock::time_point lastData{}, firstPacket{};
    double longestWaitSeconds = 0;
    bool closed = false;
    // Empty as long as nothing went wrong; main() counts a listener with text here as not
    // continuous.
    std::string failure;

    // Moves through three stages: HTTP head, ASF header, packets. It loops because one recv() may
    // complete several stages or packets, and returns when the current stage lacks bytes or has
    // failed. Each stage removes what it used, so the next one starts at pending[0].
    void consume() {
        for (;;) {
            if (!headDone) {
                const std::string text(pending.begin(), pending.end());
                const auto end = text.find("\r\n\r\n");
                if (end == std::string::npos) return;
                // Twelve characters cover the version and the status code, so the reason phrase
                // after them may be anything.
                if (text.compare(0, 12, "HTTP/1.0 200") != 0 && text.compare(0, 12, "HTTP/1.1 200") != 0) {
                    failure = "answer: " + text.substr(0, text.find('\r'));
                    return;
                }
                // Drops the blank line's four characters as well: a head whose text ends at 200
                // takes 204 bytes away, and the body starts at the front.
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(end + 4));
                headDone = true;
            } else if (!inPackets) {
                // Thirty bytes hold the GUID, the 64-bit size at offset 16 and the rest of the
                // fixed part; the inner objects start right after.
                if (pending.size() < 30) return;
                if (!std::equal(kHeaderGuid.begin(), kHeaderGuid.end(), pending.begin())) {
                    failure = "no ASF header";
                    return;
                }
                headerSize = le(&pending[16], 8);
                // Waits for the whole header and the start of the data object, since the walk
                // below needs all inner objects in memory at once.
                if (pending.size() < headerSize + kDataObjectHeader) return;
                // Walks the inner objects. Each begins with a 16-byte GUID and an 8-byte size that
                // counts these 24 bytes too, so adding the size leads to the next one.
                for (size_t at = 30; at + 24 <= headerSize;) {
                    const uint64_t size = le(&pending[at + 16], 8);
                    // A smaller size can't be valid, and a size of 0 would keep the walk on the
                    // same object forever.
                    if (size < 24) break;
                    // Offset 92 of the file properties is the minimum packet size. ASF stores the
                    // same value as the maximum for a file with fixed-size packets, so it tells
                    // where each packet ends.
                    if (std::equal(kFilePropertiesGuid.begin(), kFilePropertiesGuid.end(), pending.begin() + static_cast<std::ptrdiff_t>(at)))
                        packetSize = le(&pending[at + 92], 4);
                    at += size;
                }
                // Must not go on with 0: the packet stage would then remove nothing and loop
                // without end.
                if (packetSize == 0) {
                    failure = "no packet size";
                    return;
                }
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(headerSize + kDataObjectHeader));
                inPackets = true;
            } else {
                // With packets of 1000 bytes and 2500 pending, two are read and 500 bytes wait for
                // more data.
                if (pending.size() < packetSize) return;
                readPacket(pending.data());
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(packetSize));
            }
        }
    }

    // Finds the send time behind the packet's variable-length front part and updates the order and
    // gap statistics. The payloads are not looked at.
    void readPacket(const uint8_t* p) {
        size_t at = 0;
        // The top bit announces error correction data and the low four bits give its length: 0x82
        // means one flag byte and two data bytes, so parsing goes on at offset 3.
        if (p[0] & 0x80) at += 1 + (p[0] & 0x0F);
        const uint8_t lengthType = p[at];
        at += 2;  // length type flags, property flags
        // The two-bit codes 0, 1, 2 and 3 stand for fields of 0, 1, 2 and 4 bytes. The packet
        // length, the sequence and the padding length precede the send time, each with its own
        // code. After the 0x82 above, with only a one-byte padding length, the send time is at 3 +
        // 2 + 1 = 6.
        auto field = [](int type) { return type == 3 ? 4 : type; };
        at += field((lengthType >> 5) & 3) + field((lengthType >> 1) & 3) + field((lengthType >> 3) & 3);
        // Widened to a signed type so that the difference to the previous packet can be negative.
        const auto sendTime = static_cast<int64_t>(le(p + at, 4));
        if (packets == 0) firstPacket = Clock::now();
        if (lastSendTime >= 0) {
            // Send times 1000, 1100 and 1050 count one step backwards and a largest gap of 100;
            // the negative difference can't lower the maximum. Equal times are accepted.
            if (sendTime < lastSendTime) ++backwards;
            largestSendGapMs = std::max(largestSendGapMs, sendTime - lastSendTime);
        }
        lastSendTime = sendTime;
        ++packets;
    }
};

struct ThreadSwitches {
    std::string name;
    // Totals since the thread started; printSwitches() turns two snapshots into a rate.
    long long voluntary = 0, involuntary = 0;
};

// The context switches of each of the process's threads so far, by thread id.
std::map<int, ThreadSwitches> threadSwitches(pid_t pid) {
    std::map<int, ThreadSwitches> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    // Unlike processCpuPrecise(), this throws when the directory can't be opened, so the process
    // must still be there: take the snapshot before sending SIGINT and waiting for it.
    for (const auto& entry : std::filesystem::directory_iterator(tasks, std::filesystem::directory_options::skip_permission_denied)) {
        ThreadSwitches t;
        std::ifstream comm(entry.path() / "comm");
        std::getline(comm, t.name);
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            // Only a match at the very start of the line counts, which keeps this test from also
            // taking the "nonvoluntary" line. 24 and 27 are the lengths of the labels, and atoll()
            // skips the blank space after them.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) t.voluntary = std::atoll(line.c_str() + 24);
            if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) t.involuntary = std::atoll(line.c_str() + 27);
        }
        threads[std::atoi(entry.path().filename().c_str())] = t;
    }
    return threads;
}

// Prints the difference of two snapshots per second: 500 switches before and 1100 after, 20
// seconds apart, give 30.0. A thread that started in between counts from zero; one that ended in
// between is not in the second snapshot and is left out.
void printSwitches(const char* what, const std::map<int, ThreadSwitches>& before,
                   const std::map<int, ThreadSwitches>& after, double seconds) {
    double total = 0;
    std::printf("wake-ups per second per thread, %s:", what);
    for (const auto& [tid, t] : after) {
        const auto was = before.find(tid);
        const long long v = t.voluntary - (was == before.end() ? 0 : was->second.voluntary);
        const long long n = t.involuntary - (was == before.end() ? 0 : was->second.involuntary);
        total += (v + n) / seconds;
        std::printf(" %s/%d %.1f (+%.1f involuntary)", t.name.c_str(), tid, v / seconds, n / seconds);
    }
    std::printf("; all %.1f\n", total);
}

}  // namespace

int main(int argc, char** argv) {
    int listenersWanted = 50;
    double seconds = 60, baselineSeconds = 20;
    bool ffmpegListeners = false;
    std::string zemwma = std::string(ZEM_BIN_DIR) + "/zemwma";
    std::string perfFile;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--ffmpeg-listeners") {
            ffmpegListeners = true;
            continue;
        }
        // The remaining options take a value, so one at the very end without a value stops the
        // parsing. An unknown option is skipped together with its value.
        if (i + 1 >= argc) break;
        const char* value = argv[++i];
        if (option == "--listeners") listenersWanted = std::atoi(value);
        else if (option == "--seconds") seconds = std::atof(value);
        else if (option == "--baseline-seconds") baselineSeconds = std::atof(value);
        else if (option == "--zemwma") zemwma = value;
        else if (option == "--perf") perfFile = value;
    }
    ::signal(SIGPIPE, SIG_IGN);
    std::printf("zemwma: %s\n", zemwma.c_str());

    // Without listeners: the broadcasting process's own cost once it runs (start-up left out).
    double baselineCpu = 0;
    {
        // The extra 10 seconds leave room for start-up, so that the broadcast is still running
        // when the measured span ends; SIGINT then stops it early.
        Child idle = spawn({zemwma, "broadcast", "--port", std::to_string(freePort()), "--duration",
                            std::to_string(baselineSeconds + 10)});
        std::string text;
        if (!waitForLine(idle.out, text, 10)) {
            std::fprintf(stderr, "zemwma broadcast without listeners did not start\n");
            return 1;
        }
        const double before = processCpuPrecise(idle.pid);
        const auto switchesBefore = threadSwitches(idle.pid);
        ::usleep(static_cast<useconds_t>(baselineSeconds * 1e6));
        // Read, like the thread switches below, before SIGINT, so that shutting down is not
        // counted.
        baselineCpu = processCpuPrecise(idle.pid) - before;
        printSwitches("without listeners", switchesBefore, threadSwitches(idle.pid), baselineSeconds);
        ::kill(idle.pid, SIGINT);
        // Needed by finish() but not used: it includes start-up and shutdown. What matters is the
        // status, which must be 0 after the SIGINT.
        double total = 0;
        if (finish(idle, &total) != 0) {
            std::fprintf(stderr, "zemwma broadcast without listeners failed\n");
            return 1;
        }
    }

    const int port = freePort();
    // Three seconds longer than the listening, so that the broadcast's own end doesn't look like a
    // broken stream.
    Child broadcast = spawn({zemwma, "broadcast", "--port", std::to_string(port), "--duration", std::to_string(seconds + 3)});
    std::string urls;
    if (!waitForLine(broadcast.out, urls, 10)) {
        std::fprintf(stderr, "zemwma broadcast did not start\n");
        return 1;
    }
    // Empty with ffmpeg players; the loops over listeners below then do nothing.
    std::vector<Listener> listeners(ffmpegListeners ? 0 : static_cast<size_t>(listenersWanted));
    std::vector<Child> players;
    if (ffmpegListeners)
        for (int i = 0; i < listenersWanted; ++i)
            players.push_back(spawn({"ffmpeg", "-v", "error", "-nostdin", "-i", "http://127.0.0.1:" + std::to_string(port) + "/",
                                     "-t", std::to_string(seconds), "-f", "null", "-"}));
    // HTTP/1.0 has no chunked transfer coding, so what follows the blank line is the plain stream,
    // as consume() expects.
    const std::string request = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: listeners_bench\r\n\r\n";
    for (Listener& l : listeners) {
        l.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(l.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::send(l.fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
            l.failure = "cannot connect";
        l.lastData = Clock::now();
    }
    if (ffmpegListeners) ::usleep(500000);  // the players connect and take their burst first
    Child perf;
    // perf attaches to the running process and records for as long as its sleep command lasts, so
    // it ends by itself and finish() below merely collects it.
    if (!perfFile.empty())
        perf = spawn({"perf", "record", "-q", "-g", "-p", std::to_string(broadcast.pid), "-o", perfFile, "--", "sleep",
                      std::to_string(seconds)});
    const auto start = Clock::now();
    // Taken after the listeners have connected, so the measured span begins with them in place.
    const double cpuBefore = processCpuPrecise(broadcast.pid);
    const auto switchesBefore = threadSwitches(broadcast.pid);
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<pollfd> polls(listeners.size());
    std::vector<uint8_t> buffer(1 << 16);
    while (Clock::now() < end) {
        // poll() ignores an entry with a negative descriptor. A closed listener thus keeps its
        // place, and polls[i] belongs to listeners[i] throughout.
        for (size_t i = 0; i < listeners.size(); ++i) polls[i] = {listeners[i].closed ? -1 : listeners[i].fd, POLLIN, 0};
        // With players there is nothing to read here; the loop just lets the time pass.
        if (polls.empty()) {
            ::usleep(100000);
            continue;
        }
        ::poll(polls.data(), polls.size(), 100);
        // One time for the whole round, so the work done for the first listeners doesn't count as
        // waiting for the later ones.
        const auto now = Clock::now();
        for (size_t i = 0; i < listeners.size(); ++i) {
            Listener& l = listeners[i];
            if (l.closed) continue;
            // A hang-up or an error also goes to recv(), which returns what is left to read or
            // reports the end.
            if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(l.fd, buffer.data(), buffer.size(), 0);
                if (got <= 0) {
                    l.closed = true;
                    // Keeps an earlier reason, which says more than the closing that followed it.
                    if (l.failure.empty()) l.failure = "closed by the server";
                    continue;
                }
                // Waiting counts only once a packet has arrived; the time to connect and to get
                // the header is left out.
                if (l.packets > 0) l.longestWaitSeconds = std::max(l.longestWaitSeconds, secondsOf(now - l.lastData));
                l.lastData = now;
                l.bytes += static_cast<uint64_t>(got);
                l.pending.insert(l.pending.end(), buffer.begin(), buffer.begin() + got);
                l.consume();
            }
        }
    }
    // The real length, a little over the requested one because of the last poll; the CPU time
    // below is divided by it.
    const double listenedSeconds = secondsOf(Clock::now() - start);
    const double listenedCpu = processCpuPrecise(broadcast.pid) - cpuBefore;
    const auto switchesAfter = threadSwitches(broadcast.pid);
    for (Listener& l : listeners) ::close(l.fd);
    int playersOk = 0;
    // Each player stops by itself after its -t seconds. They are waited for before the broadcast
    // gets its SIGINT, since ending the stream earlier could cut them short.
    for (Child& player : players) {
        double playerCpu = 0;
        if (finish(player, &playerCpu) == 0) ++playersOk;
    }
    // Without a started perf the pid is -1, and wait4() with -1 would wait for any child, the
    // broadcast included.
    if (perf.pid > 0) {
        double perfCpu = 0;
        finish(perf, &perfCpu);
        std::printf("profile: %s (perf report -i %s)\n", perfFile.c_str(), perfFile.c_str());
    }
    ::kill(broadcast.pid, SIGINT);
    double broadcastTotalCpu = 0;
    const int broadcastStatus = finish(broadcast, &broadcastTotalCpu);

    // ffmpeg encoding the same length of a test signal with the same kind of profile.
    double ffmpegCpu = 0;
    {
        // Synthetic input and /dev/null as output leave little but the encoding to measure. ffmpeg
        // runs as fast as it can, but CPU time, not elapsed time, is taken from finish().
        Child ffmpeg = spawn({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds), "-ac", "2",
                              "-c:a", "wmav2", "-b:a", "128k", "-f", "asf", "/dev/null"});
        finish(ffmpeg, &ffmpegCpu);
    }

    // A player counts when it exited with 0; the plain listeners are counted in the loop below.
    int continuous = ffmpegListeners ? playersOk : 0;
    int64_t worstGapMs = 0;
    double worstWait = 0;
    uint64_t fewestPackets = UINT64_MAX;
    for (const Listener& l : listeners) {
        // The packet count is checked as well, because a listener that got no data at all would
        // otherwise pass with all its statistics at zero.
        const bool ok = l.failure.empty() && l.backwards == 0 && l.largestSendGapMs < 1000 && l.longestWaitSeconds < 1.0 &&
                        l.packets > 0;
        if (ok) ++continuous;
        else
            std::printf("listener: %s, %llu packets, %d backwards, largest send gap %lld ms, longest wait %.2f s\n",
                        l.failure.c_str(), static_cast<unsigned long long>(l.packets), l.backwards,
                        static_cast<long long>(l.largestSendGapMs), l.longestWaitSeconds);
        worstGapMs = std::max(worstGapMs, l.largestSendGapMs);
        worstWait = std::max(worstWait, l.longestWaitSeconds);
        fewestPackets = std::min(fewestPackets, l.packets);
    }
    // CPU seconds per second of broadcast: 0.72 s over 60 s is 0.012. Both runs are brought to
    // this unit because their lengths differ.
    const double perSecondWith = listenedCpu / listenedSeconds;
    const double perSecondWithout = baselineCpu / baselineSeconds;
    if (ffmpegListeners)
        std::printf("listeners: %d of %d ffmpeg players decoded the stream without an error for %.1f s\n", continuous,
                    listenersWanted, listenedSeconds);
    else
        std::printf("listeners: %d of %d continuous for %.1f s (fewest packets %llu, largest send-time gap %lld ms, "
                    "longest wait for data %.2f s)\n",
                    continuous, listenersWanted, listenedSeconds, static_cast<unsigned long long>(fewestPackets),
                    static_cast<long long>(worstGapMs), worstWait);
    printSwitches(("with " + std::to_string(listenersWanted) + " listeners").c_str(), switchesBefore, switchesAfter,
                  listenedSeconds);
    std::printf("zemwma broadcast CPU: %.4f s per second of broadcast with %d listeners, %.4f s without any\n",
                perSecondWith, listenersWanted, perSecondWithout);
    // Encoding goes on in both runs, so the difference is the cost of serving. With 0.012 and
    // 0.007 it is 0.005, or 0.5 % of a core, which for 50 listeners makes 0.1 ms each per second.
    std::printf("beyond encoding: %.3f s per second (%.1f %% of one core)\n", perSecondWith - perSecondWithout,
                100.0 * (perSecondWith - perSecondWithout));
    // Avoids dividing by zero with --listeners 0.
    if (listenersWanted > 0)
        std::printf("per listener: %.2f ms of CPU per second\n",
                    1000.0 * (perSecondWith - perSecondWithout) / listenersWanted);
    std::printf("ffmpeg encoding the same length: %.4f s of CPU per second of audio\n", ffmpegCpu / seconds);
    std::printf("ratio to ffmpeg's encode: %.2f with %d listeners, %.2f without any\n",
                perSecondWith / (ffmpegCpu / seconds), listenersWanted, perSecondWithout / (ffmpegCpu / seconds));
    std::printf("zemwma broadcast exit status: %d\n", broadcastStatus);
    // Success needs both: every wanted listener continuous and a broadcast that ended with status
    // 0. The CPU figures don't affect the result.
    return continuous == listenersWanted && broadcastStatus == 0 ? 0 : 1;
}
