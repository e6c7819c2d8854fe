// Seeks in 60-minute WMA 2 files at 32 kbps (whose high bands the codec fills with noise) and at
// 128 kbps, process against process: `zemwma decode FILE - --start-ms T --frames 4410` against
// `ffmpeg -ss T -i FILE -t 0.1 -f s16le -y /dev/null`, one process each per seek, wall and
// processor time (user + system), for one seek to 55:00 (median of interleaved runs) and for 100
// random seeks (the same times for both). Apart from that, inside one running process through
// AudioFileWMA3 (SeekFileToMs, then ReadFile of 100 ms), as a host does: the median and the
// slowest single seek, which have no process of the peer to compare with. Goals: every seek at
// most 50 ms, 100 seeks at most 0.5 x ffmpeg's.
//
// Usage: seek_bench [--seeks N] [--keep DIR] [--only 32|128]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ZemAudioFileWMA3.h"
#include "atl/atl.h"

// Makes or reuses a long test file per bit rate and times the same seeks along two paths. The
// process path spawns one program per seek and takes wall and processor time from the child's
// exit. The in-process path opens the file once through COM and times seek plus read on that one
// object. The private registry has to be named in the environment before the modules are
// registered, and both must precede the first measurement. Failures come back as negative times
// that the main loop checks before adding or ranking them; a missed goal only changes the exit
// status.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zem::atl::ComPtr;

// Sets both the length of the generated audio and the range of random targets. The fixed seek to
// 55:00 and the "60min" in the file name don't follow it, so change them together.
constexpr int kMinutes = 60;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A file already in the directory is used as it is, so with --keep later runs skip the encoding.
// When ffmpeg fails this ends the whole process, so callers need no check.
fs::path makeWma2(const fs::path& dir, int kbps) {
    const fs::path file = dir / ("seek-bench-60min-" + std::to_string(kbps) + "k.wma");
    if (fs::exists(file)) return file;
    const std::string s = std::to_string(kMinutes * 60);
    // A tone that moves, over noise, so that every band carries something.
    const std::string make = "ffmpeg -v error -nostdin -y -f lavfi -i \"aevalsrc=0.3*sin(2*PI*(300+200*sin(t/7))*t):s=44100:d=" + s +
                             "\" -f lavfi -i anoisesrc=a=0.05:r=44100:d=" + s +
                             " -filter_complex amix=inputs=2 -ac 2 -c:a wmav2 -b:a " + std::to_string(kbps) + "k '" +
                             file.string() + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "cannot make %s with ffmpeg\n", file.c_str());
        std::exit(2);
    }
    return file;
}

// Runs the module's own registration entry point and unloads it again. ZEM_REGISTRY_FILE must
// already be set when this is called. A module that doesn't load or lacks the entry point gives
// false.
bool registerModule(const char* name) {
    const std::string path = std::string(ZEM_BIN_DIR) + "/" + name;
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) return false;
    auto run = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    const bool ok = run && run() == S_OK;
    FreeLibrary(module);
    return ok;
}

// Finds the class by its ProgID, so it depends on the registration done at the start of main. A
// failure at any step returns null.
ComPtr<IAudioFileWMA3> openFile(const fs::path& file) {
    CLSID clsid{};
    ComPtr<IAudioFileWMA3> audioFile;
    if (CLSIDFromProgID(u"ZemAudioFileWMA3.AudioFileWMA3", &clsid) != S_OK ||
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMA3, audioFile.put_void()) != S_OK ||
        audioFile->OpenFile(zem::atl::Bstr(file.string()).get()) != S_OK)
        return nullptr;
    return audioFile;
}

// Seeks to `ms` and reads 100 ms; seconds taken, or -1 on failure.
double seekAndRead(IAudioFileWMA3* audioFile, long long ms) {
    const auto start = Clock::now();
    zem::atl::Variant target = zem::atl::Variant::MakeI8(ms);
    VARIANT reached;
    VariantInit(&reached);
    const HRESULT hr = audioFile->SeekFileToMs(*target, 0, &reached);
    // Cleared before the result is checked, so the failure path releases it too.
    VariantClear(&reached);
    if (hr != S_OK) return -1;
    SAFEARRAY* raw = nullptr;
    // 4410 frames are 100 ms at the 44100 Hz of the generated file.
    if (audioFile->ReadFile(4410, &raw) != S_OK) {
        if (raw) SafeArrayDestroy(raw);
        return -1;
    }
    zem::atl::SafeArrayPtr array(raw);
    // The elapsed time is computed before the array's destructor runs, so freeing the samples
    // isn't counted.
    return seconds(Clock::now() - start);
}

struct Cost {
    double wall = 0;  // seconds; negative when the program failed
    double cpu = 0;   // user + system seconds
    // Adds without looking for the failure mark: a wall of -1 would just shorten the total, so
    // callers test both operands first.
    Cost& operator+=(const Cost& other) {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

double seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// Runs the program with its output thrown away.
Cost runProcess(const std::vector<std::string>& args) {
    // The pointers borrow from `args`, which outlives the spawn; the closing null ends the list as
    // the exec convention requires.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Started after the file actions are built, so the wall time covers the process launch, its
    // run and the wait for its end.
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, zero meaning success.
    if (rc != 0) return {-1, 0};
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage for children would give a running
    // total over all those waited for.
    wait4(pid, &status, 0, &usage);
    const double wall = seconds(Clock::now() - start);
    // A child killed by a signal counts as failed, as does a nonzero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, 0};
    return {wall, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

Cost zemwmaSeek(const fs::path& file, long long ms) {
    return runProcess({std::string(ZEM_BIN_DIR) + "/zemwma", "decode", file.string(), "-", "--start-ms",
                       std::to_string(ms), "--frames", "4410"});
}

Cost ffmpegSeek(const fs::path& file, long long ms) {
    // Adding 1000 and dropping the first digit keeps the leading zeros of the milliseconds:
    // 3300007 gives "3300" and "1007" cut to "007", so "3300.007".
    const std::string at = std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
    return runProcess({"ffmpeg", "-v", "error", "-nostdin", "-ss", at, "-i", file.string(), "-t", "0.1", "-f", "s16le",
                       "-y", "/dev/null"});
}

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values;
// for nine runs it is index 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int seeks = 100;
    fs::path dir;
    int only = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // At least one seek, since the statistics below index into the list of times.
        if (arg == "--seeks" && i + 1 < argc) seeks = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--keep" && i + 1 < argc) dir = argv[++i];
        else if (arg == "--only" && i + 1 < argc) only = std::atoi(argv[++i]);
    }
    bool removeDir = false;
    if (dir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "zem-seek-bench-XXXXXX").string();
        // mkdtemp replaces the X's in the string's own buffer, so the directory name is read from
        // `pattern` only afterwards.
        if (!mkdtemp(pattern.data())) return 2;
        dir = pattern;
        removeDir = true;
    }
    fs::create_directories(dir);
    // Spawned programs inherit this through `environ`, so they and this process use the same
    // registry file.
    setenv("ZEM_REGISTRY_FILE", (dir / "registry.reg").c_str(), 1);
    if (CoInitialize(nullptr) < 0 || !registerModule("ZemAudioCompress3.so") || !registerModule("ZemAudioFileWMA3.so")) {
        std::fprintf(stderr, "cannot register the modules in %s\n", ZEM_BIN_DIR);
        return 3;
    }
    int status = 0;
    for (const int kbps : {32, 128}) {
        if (only && only != kbps) continue;
        const fs::path file = makeWma2(dir, kbps);
        // Seeded anew for each bit rate, so both files are sought at the same times.
        std::mt19937 random(15);
        // Ends one second before the end of the file, at 3599000 ms, which leaves room for the 100
        // ms read after the seek.
        std::uniform_int_distribution<long long> anywhere(0, kMinutes * 60 * 1000LL - 1000);
        std::vector<long long> times(seeks);
        for (long long& t : times) t = anywhere(random);

        double loadBefore[3] = {};
        getloadavg(loadBefore, 3);
        // Process against process. The first run of each registers or warms the caches and is not counted.
        constexpr long long kFar = 55 * 60 * 1000LL;
        if (zemwmaSeek(file, kFar).wall < 0 || ffmpegSeek(file, kFar).wall < 0) {
            std::fprintf(stderr, "a seek process failed\n");
            return 5;
        }
        std::vector<double> oneWall, oneCpu, oneFfmpegWall, oneFfmpegCpu;
        // The programs alternate so that a change in machine load falls on both alike.
        for (int r = 0; r < 9; ++r) {
            const Cost ours = zemwmaSeek(file, kFar), theirs = ffmpegSeek(file, kFar);
            if (ours.wall < 0 || theirs.wall < 0) {
                std::fprintf(stderr, "a seek process failed\n");
                return 5;
            }
            oneWall.push_back(ours.wall);
            oneCpu.push_back(ours.cpu);
            oneFfmpegWall.push_back(theirs.wall);
            oneFfmpegCpu.push_back(theirs.cpu);
        }
        Cost ours, theirs;
        for (const long long t : times) {
            const Cost a = zemwmaSeek(file, t), b = ffmpegSeek(file, t);
            if (a.wall < 0 || b.wall < 0) {
                std::fprintf(stderr, "a seek process failed at %lld ms\n", t);
                return 5;
            }
            ours += a;
            theirs += b;
        }

        // Inside one process, as a host seeks.
        ComPtr<IAudioFileWMA3> audioFile = openFile(file);
        if (!audioFile) {
            std::fprintf(stderr, "cannot open %s\n", file.c_str());
            return 4;
        }
        const double one = seekAndRead(audioFile.get(), kFar);
        double slowest = 0;
        long long slowestAt = 0;
        std::vector<double> each;
        for (const long long t : times) {
            const double s = seekAndRead(audioFile.get(), t);
            // `one` is checked here as well; the loop runs at least once, so a failed first seek
            // can't reach the report.
            if (s < 0 || one < 0) {
                std::fprintf(stderr, "a seek failed\n");
                return 5;
            }
            // Has to come before `slowest` is updated, or the comparison would never hold.
            if (s > slowest) slowestAt = t;
            slowest = std::max(slowest, s);
            each.push_back(s);
        }
        // The report reads the median and 90th percentile by index: with 100 seeks, elements 50
        // and 90.
        std::sort(each.begin(), each.end());
        double load[3] = {};
        getloadavg(load, 3);
        std::printf("60-minute WMA 2, %d kbps, 44100 Hz stereo (%ld cores, load %.2f before, %.2f after)\n", kbps,
                    sysconf(_SC_NPROCESSORS_ONLN), loadBefore[0], load[0]);
        const double w = median(oneWall), fw = median(oneFfmpegWall), c = median(oneCpu), fc = median(oneFfmpegCpu);
        std::printf("  one seek to 55:00 + 100 ms, processes, median of 9 interleaved: zemwma %.3f s wall %.3f s cpu, "
                    "ffmpeg %.3f s wall %.3f s cpu, ratio %.2f wall %.2f cpu\n", w, c, fw, fc, w / fw, c / fc);
        std::printf("  %d random seeks + 100 ms each, a process each: zemwma %.3f s wall %.3f s cpu, ffmpeg %.3f s "
                    "wall %.3f s cpu, ratio %.2f wall %.2f cpu (goal at most 0.5)\n",
                    seeks, ours.wall, ours.cpu, theirs.wall, theirs.cpu, ours.wall / theirs.wall, ours.cpu / theirs.cpu);
        std::printf("  inside one process: the seek to 55:00 %.1f ms; %d seeks median %.1f ms, 90th percentile %.1f ms, "
                    "slowest %.1f ms at %lld ms (goal at most 50 ms)\n",
                    one * 1000, seeks, each[each.size() / 2] * 1000, each[each.size() * 9 / 10] * 1000, slowest * 1000,
                    slowestAt);
        // The ratio goal is judged on the summed wall times, the 50 ms goal on in-process seeks
        // only. A miss at either bit rate stays in the exit status.
        if (ours.wall > 0.5 * theirs.wall || slowest > 0.05 || one > 0.05) status = 1;
    }
    if (removeDir) fs::remove_all(dir);
    return status;
}
