// Registration against a large registry and first runs started together:
//   - `zemwma register` with a registry file of KEYS keys (default 200 000), against the least a
//     whole-file rewrite costs (read the file, write a copy, sync it, rename it over, sync the
//     folder), in the same run;
//   - PROCESSES `zemwma info` started at once in a fresh home (no registry yet), ROUNDS times:
//     every run must succeed and the registry must end byte for byte as one `zemwma register`
//     writes it.
// Usage: registry_bench [--keys N] [--processes P] [--rounds R] [--runs K] [--zemwma PATH] [WORK_DIR]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Exits from wherever it is called, so callers use it in place of returning an error and carry on
// without a check.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "registry_bench: %s\n", what.c_str());
    std::exit(1);
}

// A file that cannot be opened yields an empty string instead of an error, so a missing registry
// shows up in main as a difference in bytes.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The registry editor's export format: UTF-16LE with a byte order mark, CRLF line ends.
class RegText {
public:
    // The byte order mark is already in place here, because bytes_ is initialized before the
    // constructor's body runs.
    RegText() { line("Windows Registry Editor Version 5.00"), line(""); }
    // Widens byte by byte, one UTF-16 unit for each char, so the text must be plain ASCII; UTF-8
    // sequences would be split into separate characters. An empty text gives a blank line.
    RegText& line(const std::string& text) {
        for (unsigned char c : text) put(c);
        put('\r'), put('\n');
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    // Low byte first, then a zero high byte: 'A' becomes 41 00.
    void put(unsigned char c) { bytes_.push_back(static_cast<char>(c)), bytes_.push_back(0); }
    std::string bytes_{"\xFF\xFE"};
};

// The last group carries the whole of n, so different numbers give different identifiers: 5 gives
// {5EED0000-B3C4-4D5E-8F60-000000000005}, and 1048576 (1 << 20) raises the first group to 5EED0001
// and ends in 000000100000.
std::string guid(unsigned n) {
    char text[64];
    std::snprintf(text, sizeof text, "{%08X-B3C4-4D5E-8F60-%012X}", 0x5EED0000u + (n >> 20), n);
    return text;
}

// Rows shaped as other servers' classes leave them: per class the version-independent ProgID,
// CLSID\{clsid} and its InprocServer32 and ProgID keys, four keys each.
std::string largeRegistry(unsigned keys) {
    RegText reg;
    reg.line("[HKEY_CLASSES_ROOT\\CLSID]").line("");
    // Integer division drops a remainder: 200000 keys make 50000 classes, 7 keys make one. The
    // CLSID key written above comes on top of these.
    const unsigned classes = keys / 4;
    for (unsigned i = 0; i < classes; ++i) {
        // The bracket stays open so that the subkey names can be appended before it is closed.
        const std::string root = "[HKEY_CLASSES_ROOT\\CLSID\\" + guid(i);
        reg.line(root + "]").line("@=\"Bench class " + std::to_string(i) + "\"").line("");
        reg.line(root + "\\InprocServer32]")
            .line("@=\"/usr/lib/bench/server" + std::to_string(i % 97) + ".so\"")
            .line("\"ThreadingModel\"=\"Apartment\"")
            .line("");
        reg.line(root + "\\ProgID]").line("@=\"Bench.Class" + std::to_string(i) + ".1\"").line("");
    }
    // Uses the same guid(i) as the first loop, so each ProgID key points to a CLSID key that
    // exists in the file.
    for (unsigned i = 0; i < classes; ++i)
        reg.line("[HKEY_CLASSES_ROOT\\Bench.Class" + std::to_string(i) + "]").line("@=\"" + guid(i) + "\"").line("");
    return reg.bytes();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) die("cannot write " + path.string());
}

struct Run {
    int status = -1;
    std::string err;
};

// Starts `argv` with the environment changes in `env` ("NAME=value", or "NAME" to remove);
// every child waits on `gate` until the parent closes it, so that a batch starts together.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int gateRead, int gateWrite,
            const fs::path& errFile) {
    const pid_t pid = ::fork();
    // Only the child goes on from here, so the environment changes below leave the parent and
    // children started later untouched.
    if (pid != 0) return pid;
    for (const std::string& e : env) {
        const size_t eq = e.find('=');
        if (eq == std::string::npos)
            ::unsetenv(e.c_str());
        else
            ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    const int out = ::open("/dev/null", O_WRONLY);
    // Standard error goes to a file that wait() reads once the child has ended, so no pipe has to
    // be drained while a batch runs.
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) ::_exit(126);
    ::dup2(out, 1), ::dup2(err, 2);
    // Each child has to close its inherited write end before reading; while any copy stays open,
    // the read would never see end of file. Negative descriptors mean there is no gate.
    if (gateRead >= 0) {
        ::close(gateWrite);
        // Nothing is ever written to the pipe: read blocks, then returns 0 once the parent has
        // closed the last write end.
        char c;
        while (::read(gateRead, &c, 1) > 0) {
        }
        ::close(gateRead);
    }
    // The pointers refer to the strings in argv, which live until execv replaces the process.
    // execv does not search PATH, so argv[0] must be a path.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

Run wait(pid_t pid, const fs::path& errFile) {
    int raw = 0;
    if (::waitpid(pid, &raw, 0) != pid) die("waitpid failed");
    Run run;
    // Death by a signal is reported as shells do it: signal 9 gives 137. Statuses 126 and 127 can
    // come from start() itself, when redirection or execv fails.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.err = readBytes(errFile);
    fs::remove(errFile);
    return run;
}

Run runOne(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& errFile) {
    return wait(start(argv, env, -1, -1, errFile), errFile);
}

double seconds(const std::function<void()>& once) {
    const auto begin = std::chrono::steady_clock::now();
    once();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Takes a copy, so the caller's order is kept. The list must not be empty; with an even count the
// upper middle value is taken, index 2 of 4.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The floor of any change that replaces the file whole.
void rewriteFile(const fs::path& path) {
    const std::string bytes = readBytes(path);
    const fs::path temp = path.string() + ".copy";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A short write counts as a failure, and the data is synced before the rename, so the final
    // name never refers to contents not yet flushed.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fsync(fd) != 0)
        die("cannot write " + temp.string());
    ::close(fd);
    // The copy lies in the same folder, hence on the same file system, where rename replaces the
    // target in one step.
    if (::rename(temp.c_str(), path.c_str()) != 0) die("cannot rename " + temp.string());
    // The rename is a change to the folder, so the folder needs its own sync for the new entry to
    // be durable.
    const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::close(dir);
}

}  // namespace

int main(int argc, char** argv) {
    unsigned keys = 200000;
    int processes = 20, rounds = 5, runs = 3;
    std::string zemwma = std::string(ZEM_BIN_DIR) + "/zemwma";
    fs::path work;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) die(a + " needs a value");
            return argv[++i];
        };
        if (a == "--keys") keys = static_cast<unsigned>(std::stoul(next()));
        else if (a == "--processes") processes = std::stoi(next());
        else if (a == "--rounds") rounds = std::stoi(next());
        else if (a == "--runs") runs = std::stoi(next());
        else if (a == "--zemwma") zemwma = next();
        else if (!a.empty() && a[0] != '-') work = a;
        else die("unknown option " + a);
    }
    // Only a folder created here is deleted at the end; one named on the command line is kept.
    const bool ownWork = work.empty();
    if (ownWork) {
        std::string pattern = (fs::temp_directory_path() / "registry-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) die("cannot make a work folder");
        work = pattern;
    }
    fs::create_directories(work);
    const fs::path err = work / "stderr.txt";

    // The rows one registration writes, from an empty registry.
    const fs::path reference = work / "reference.reg";
    // A kept work folder may hold the file of an earlier run, and the reference must start from
    // nothing.
    fs::remove(reference);
    if (Run r = runOne({zemwma, "register"}, {"ZEM_REGISTRY_FILE=" + reference.string()}, err); r.status != 0)
        die("zemwma register: " + r.err);
    const std::string referenceBytes = readBytes(reference);

    // 1. register into a large registry.
    const std::string large = largeRegistry(keys);
    const fs::path largeFile = work / "large.reg";
    std::vector<double> registerTimes, rewriteTimes;
    for (int i = 0; i < runs; ++i) {
        // Restores the large file before each run, outside the timing, so that no registration
        // meets the rows of the one before.
        writeFile(largeFile, large);
        registerTimes.push_back(seconds([&] {
            if (Run r = runOne({zemwma, "register"}, {"ZEM_REGISTRY_FILE=" + largeFile.string()}, err); r.status != 0)
                die("zemwma register on the large registry: " + r.err);
        }));
        // Guards the figure: a registration that left this file alone would otherwise be timed as
        // a fast one.
        if (readBytes(largeFile).size() <= large.size()) die("the large registry did not grow by the registration");
        // Works on the file just registered into, so both timings concern practically the same
        // amount of data.
        rewriteTimes.push_back(seconds([&] { rewriteFile(largeFile); }));
    }
    std::printf("registry of %u keys, %.1f MB\n", keys, large.size() / 1e6);
    std::printf("  zemwma register                        %8.3f s (median of %d)\n", median(registerTimes), runs);
    std::printf("  read + write + fsync + rename the file %8.3f s (median of %d)\n", median(rewriteTimes), runs);

    // 2. first runs started together in a fresh home.
    const fs::path sample = work / "sample";
    fs::create_directories(sample);
    // Given a registry of its own, so making the sample file does not touch the reference or the
    // homes used below.
    if (Run r = runOne({zemwma, "demo", "--out", sample.string()}, {"ZEM_REGISTRY_FILE=" + (work / "demo.reg").string()},
                       err);
        r.status != 0)
        die("zemwma demo: " + r.err);
    const std::string wma = (sample / "demo.wma").string();
    int failures = 0;
    double slowest = 0;
    for (int round = 0; round < rounds; ++round) {
        const fs::path home = work / ("home" + std::to_string(round));
        fs::remove_all(home);
        fs::create_directories(home);
        // The two bare names are removed from the environment, so that an inherited setting cannot
        // lead the children away from the registry under this HOME, which is compared below.
        const std::vector<std::string> env = {"HOME=" + home.string(), "ZEM_REGISTRY_FILE", "XDG_DATA_HOME"};
        int gate[2];
        if (::pipe(gate) != 0) die("pipe failed");
        std::vector<pid_t> pids;
        std::vector<fs::path> errs;
        for (int p = 0; p < processes; ++p) {
            // The processes run at the same time, so each needs its own error file.
            errs.push_back(work / ("stderr" + std::to_string(p) + ".txt"));
            pids.push_back(start({zemwma, "info", wma}, env, gate[0], gate[1], errs.back()));
        }
        ::close(gate[0]);
        // Taken when all children are forked and just before the gate opens, so the time to start
        // the batch is not counted.
        const auto begin = std::chrono::steady_clock::now();
        ::close(gate[1]);
        int failed = 0;
        for (int p = 0; p < processes; ++p) {
            const Run r = wait(pids[p], errs[p]);
            if (r.status != 0) {
                ++failed;
                std::fprintf(stderr, "round %d process %d: exit %d: %s", round, p, r.status, r.err.c_str());
            }
        }
        // The loop above has reaped every process, so this spans the round up to its last one.
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        const fs::path file = home / ".local/share/zemwma/registry.reg";
        const bool same = readBytes(file) == referenceBytes;
        if (!same) std::fprintf(stderr, "round %d: the registry differs from one registration's\n", round);
        // A differing registry adds one to the failed processes: two failures and a difference
        // count as 3.
        failures += failed + (same ? 0 : 1);
        std::printf("  round %d: %d of %d processes failed; registry %s one registration's\n", round, failed, processes,
                    same ? "equals" : "DIFFERS FROM");
    }
    std::printf("%d x %d first runs of zemwma info in a fresh home: %d failures, slowest round %.2f s\n", rounds,
                processes, failures, slowest);
    if (ownWork) fs::remove_all(work);
    return failures == 0 ? 0 : 1;
}
