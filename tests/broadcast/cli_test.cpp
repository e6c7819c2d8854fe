// zemwma broadcast end to end: ffmpeg's mmsh client and a plain HTTP client listen to the live
// stream, and what each decodes is a contiguous part of the decode of the same file encoded by
// zemwma encode. Bad input gets a message and a failing exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "broadcast_support.h"
#include "support/commands.h"

namespace zem::broadcast::test {
namespace {

using namespace std::chrono_literals;

// A shell command run in the background, its output in a file.
class Background {
public:
    // Forks and runs the command through the shell, with stdout in output and stderr beside it in
    // a .err file. The constructor returns at once, so callers wait for text or for the exit
    // status.
    Background(const std::string& command, const fs::path& output) {
        pid_ = fork();
        if (pid_ == 0) {
            // exec makes the command replace the shell, so pid_ is the command itself and signal()
            // and the destructor's SIGKILL reach it.
            const std::string line = "exec " + command + " >" + zem::support::shellQuoted(output) + " 2>" + zem::support::shellQuoted(output.string() + ".err");
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails; _exit keeps the forked child from running the test
            // program's exit handlers and flushing its buffers a second time.
            _exit(127);
        }
    }
    // Kills and reaps a process that wait() has not collected, so a failed ASSERT leaves no
    // broadcast running.
    ~Background() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void signal(int number) { kill(pid_, number); }
    // The exit status, or -1 when it did not end by itself within `limit`.
    int wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Once reaped, the pid may be given to another process, so the destructor must not
                // signal it.
                waited_ = true;
                // A death by signal is reported the shell's way, 128 plus its number: SIGKILL, 9,
                // gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        // The process has not been collected here and stays ours to wait for again or for the
        // destructor to kill.
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool waited_ = false;
};

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls the file from its start every 20 ms; a file that does not exist yet reads as empty, so
// waiting may begin before it is created.
bool waitForText(const fs::path& file, const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (readText(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// 30 s of two gliding tones: no 100 ms of it repeats.
fs::path song() {
    return makeWithFfmpeg("song.wav",
                          "-f lavfi -i \"aevalsrc=0.3*sin(2*PI*(220+40*t)*t)|0.3*sin(2*PI*(330+25*t)*t):s=44100:d=30\" "
                          "-c:a pcm_s16le");
}

constexpr size_t kFrameBytes = 4;  // 16-bit stereo

struct Slice {
    bool found = false;
    size_t offsetFrames = 0, matchingFrames = 0, differingFrames = 0;
};

// Where `heard` (its first 100 ms left out) lies in `reference`, and how much of it matches there.
Slice findSlice(const std::vector<uint8_t>& heard, const std::vector<uint8_t>& reference) {
    Slice slice;
    // 4410 frames are 100 ms at 44100 Hz, or 17640 bytes. The first 100 ms are left out, and the
    // next 100 ms are the pattern to search for.
    const size_t skip = 4410 * kFrameBytes;
    const size_t probe = 4410 * kFrameBytes;
    if (heard.size() < skip + probe) return slice;
    const auto start = heard.begin() + static_cast<std::ptrdiff_t>(skip);
    for (auto at = reference.begin(); at + static_cast<std::ptrdiff_t>(probe) <= reference.end();) {
        at = std::search(at, reference.end(), start, start + static_cast<std::ptrdiff_t>(probe));
        if (at == reference.end()) break;
        const size_t offset = static_cast<size_t>(at - reference.begin());
        // The search works on bytes, so a hit can fall inside a frame, such as at offset 6; it is
        // passed over and the search resumes one byte later.
        if (offset % kFrameBytes == 0) {
            slice.found = true;
            slice.offsetFrames = offset / kFrameBytes;
            // The comparison covers the overlap of both buffers: 6 s heard leave 264600 - 4410 =
            // 260190 frames, fewer if the reference ends sooner.
            const size_t length = std::min(heard.size() - skip, reference.size() - offset) / kFrameBytes;
            for (size_t f = 0; f < length; ++f) {
                if (std::memcmp(&heard[skip + f * kFrameBytes], &reference[offset + f * kFrameBytes], kFrameBytes) == 0)
                    ++slice.matchingFrames;
                else
                    ++slice.differingFrames;
            }
            return slice;
        }
        ++at;
    }
    return slice;
}

int listenSeconds() {
    const char* seconds = std::getenv("ZEM_BROADCAST_LISTEN_SECONDS");
    // At least 2, because the test demands seconds - 1 seconds of sound and 1 would demand none;
    // text that is no number reads as 0 and also gives 2.
    return seconds ? std::max(2, std::atoi(seconds)) : 6;
}

// Encodes the song once to a file and decodes it as the reference, then broadcasts the same input
// to two clients at once. A listener joins at an unknown point, so its audio is searched for in
// the reference and must then agree frame by frame.
TEST(BroadcastCommand, ListenersDecodeAContiguousPartOfTheEncodedFile) {
    prepareHost();
    const fs::path input = song();
    const fs::path encoded = scratchDir() / "song-reference.wma";
    const auto encodedRun = zem::support::run(zem::support::shellQuoted(binDir() / "zemwma") + " encode " + zem::support::shellQuoted(input) + " " + zem::support::shellQuoted(encoded));
    ASSERT_EQ(encodedRun.status, 0);
    const std::vector<uint8_t> reference = ffmpegPcm(encoded);
    ASSERT_GT(reference.size(), 44100u * kFrameBytes * 20);

    const int port = freePort();
    const int seconds = listenSeconds();
    const fs::path out = scratchDir() / "broadcast.out";
    // The broadcast's duration outlasts the listening by 20 s, so the clients can end first and
    // the broadcast is stopped by the signal below.
    Background broadcast(zem::support::shellQuoted(binDir() / "zemwma") + " broadcast " + zem::support::shellQuoted(input) + " --port " + std::to_string(port) +
                             " --duration " + std::to_string(seconds + 20),
                         out);
    // The URL in the output is the sign that clients can connect, so none is started before it.
    ASSERT_TRUE(waitForText(out, "mmsh://", 10s)) << readText(out.string() + ".err");
    const std::string urls = readText(out);
    EXPECT_NE(urls.find("http://"), std::string::npos) << urls;
    // Bound to 127.0.0.1 (ZEM_NET_BIND), the URLs name that address and no host name.
    EXPECT_EQ(urls, "mmsh://127.0.0.1:" + std::to_string(port) + "/\nhttp://127.0.0.1:" + std::to_string(port) + "/\n");

    struct Listener {
        std::string url;
        fs::path pcm;
    } listeners[] = {
        {"mmsh://127.0.0.1:" + std::to_string(port) + "/", scratchDir() / "heard-mmsh.raw"},
        {"http://127.0.0.1:" + std::to_string(port) + "/", scratchDir() / "heard-http.raw"},
    };
    std::vector<std::unique_ptr<Background>> clients;
    for (const Listener& l : listeners)
        clients.push_back(std::make_unique<Background>(
            "ffmpeg -v error -nostdin -y -t " + std::to_string(seconds) + " -i " + l.url + " -f s16le -ac 2 -ar 44100 -",
            l.pcm));
    for (size_t i = 0; i < clients.size(); ++i)
        EXPECT_EQ(clients[i]->wait(std::chrono::seconds(seconds + 20)), 0)
            << listeners[i].url << ": " << readText(listeners[i].pcm.string() + ".err");

    for (const Listener& l : listeners) {
        const std::vector<uint8_t> heard = readBytes(l.pcm);
        // One second less than asked is accepted: for 6 s that is 5 * 44100 * 4 = 882000 bytes.
        EXPECT_GE(heard.size(), static_cast<size_t>(seconds - 1) * 44100 * kFrameBytes) << l.url;
        const Slice slice = findSlice(heard, reference);
        ASSERT_TRUE(slice.found) << l.url << ": no 100 ms of what it decoded is in the file's decode";
        // After the matching 100 ms, a single different frame fails the test, so a gap or repeat
        // in the stream is caught.
        EXPECT_EQ(slice.differingFrames, 0u) << l.url << " from frame " << slice.offsetFrames;
        EXPECT_GE(slice.matchingFrames, static_cast<size_t>(seconds - 1) * 44100) << l.url;
        std::printf("%s: %zu frames heard, a slice of the file's decode from frame %zu, %zu frames alike, %zu not\n",
                    l.url.c_str(), heard.size() / kFrameBytes, slice.offsetFrames, slice.matchingFrames,
                    slice.differingFrames);
    }

    // Ctrl-C ends the broadcast cleanly.
    broadcast.signal(SIGINT);
    // A status of 0 means the command handled SIGINT and exited; death by the signal would give
    // 130.
    EXPECT_EQ(broadcast.wait(10s), 0) << readText(out.string() + ".err");
}

// Each case must fail and name its cause; stderr is merged into stdout because the message is
// searched for in the combined text.
TEST(BroadcastCommand, BadInputGetsAMessageAndAFailingStatus) {
    prepareHost();
    const int busyPort = freePort();
    // Keeps the port occupied through all cases, which the busy-port case depends on.
    PortHolder holder(busyPort);
    const fs::path notAudio = scratchDir() / "not-audio.wav";
    writeBytes(notAudio, std::vector<uint8_t>(100, 'x'));
    struct Case {
        std::string arguments, message;
    } cases[] = {
        {zem::support::shellQuoted(scratchDir() / "missing.wav"), "cannot read"},
        {zem::support::shellQuoted(notAudio), "cannot read"},
        // The tests keep the sink on 127.0.0.1 (ZEM_NET_BIND); the system's own reason is shown.
        {"--port " + std::to_string(busyPort) + " --duration 1",
         "cannot listen on 127.0.0.1 port " + std::to_string(busyPort) + ": Address already in use"},
        {"--bind banana --duration 1", "--bind banana: not an IP address"},
        {"--bind 203.0.113.77 --port 0 --duration 1", "cannot listen on 203.0.113.77 port 0: Cannot assign requested address"},
        {"--relay 10.0.0.0/33 --duration 1", "--relay 10.0.0.0/33: not ADDR or ADDR/PREFIX"},
        {"--status-from lan --duration 1", "--status-from lan: not ADDR or ADDR/PREFIX"},
        {"--profile \"no such profile\" --duration 1", "no stock profile has that number or name"},
        {"--profile 9999 --duration 1", "the stock profiles are numbered 0 to"},
    };
    for (const Case& c : cases) {
        const auto run = zem::support::run(zem::support::shellQuoted(binDir() / "zemwma") + " broadcast " + c.arguments + " 2>&1");
        const std::string text(run.out.begin(), run.out.end());
        EXPECT_NE(run.status, 0) << c.arguments;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.arguments << ": " << text;
    }
}

// A module folder without the media runtime, or without the converter: the service cannot be made,
// the host hears why and goes on (here: zemwma prints it and exits by itself).
TEST(BroadcastCommand, AServiceThatCannotWorkHereIsNotMadeAndSaysSo) {
    prepareHost();
    for (const std::string missing : {"wmvcore", "ZemAudioCompress3"}) {
        const fs::path copy = scratchDir() / ("bin-without-" + missing);
        fs::create_directories(copy);
        for (const auto& entry : fs::directory_iterator(binDir())) {
            // rfind with position 0 is a prefix test, so files of that name with any ending are
            // left out of the copy.
            if (!entry.is_regular_file() || entry.path().filename().string().rfind(missing, 0) == 0) continue;
            fs::copy_file(entry.path(), copy / entry.path().filename(), fs::copy_options::overwrite_existing);
        }
        // Each trimmed folder gets a registry file of its own, so its run is kept apart from what
        // other runs registered.
        const std::string registry = (scratchDir() / ("registry-without-" + missing + ".reg")).string();
        const auto run = zem::support::run("ZEM_REGISTRY_FILE=" + zem::support::shellQuoted(registry) + " " + zem::support::shellQuoted(copy / "zemwma") +
                                    " broadcast --port 0 --duration 1 2>&1");
        const std::string text(run.out.begin(), run.out.end());
        EXPECT_EQ(run.status, 1) << missing << ": " << text;
        EXPECT_NE(text.find("0x80040309"), std::string::npos) << missing << ": " << text;
        EXPECT_NE(text.find("Control not installed."), std::string::npos) << missing << ": " << text;
    }
}

TEST(BroadcastCommand, TestSignalOnAFreePortRunsForItsDuration) {
    prepareHost();
    const auto begin = std::chrono::steady_clock::now();
    const auto run = zem::support::run(zem::support::shellQuoted(binDir() / "zemwma") + " broadcast --port 0 --duration 1");
    const std::string text(run.out.begin(), run.out.end());
    EXPECT_EQ(run.status, 0) << text;
    EXPECT_NE(text.find("mmsh://"), std::string::npos) << text;
    // Port 0 is replaced by the port the sink chose.
    EXPECT_EQ(text.find(":0/"), std::string::npos) << text;
    // The time covers the whole process, so it proves a minimum of 1 s and sets no upper bound.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 1s);
}

}  // namespace
}  // namespace zem::broadcast::test
