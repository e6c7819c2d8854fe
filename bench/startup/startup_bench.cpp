// How long a process that only reads a header takes: `zemwma tags FILE` and `zemwma info FILE`
// against `ffprobe -v error -show_format FILE` and mutagen's `mutagen.File(FILE)` (when the
// system's python has it), run interleaved, medians of many runs of wall and processor time
// (user + system, steadier than wall on a loaded machine), with the ratios. The goal: tags at most
// 0.15 x ffprobe and at most 10 ms.
//
// Usage: startup_bench [--runs N] [FILE]   (without FILE ffmpeg makes a 10-minute WMA 2 file)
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
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
    double wallMs = -1;  // -1 when the program failed
    double cpuMs = -1;
};

double Ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

// Runs the program with its output thrown away.
Run run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {};
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {ms, Ms(usage.ru_utime) + Ms(usage.ru_stime)};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 40;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            file = argv[i];
    }
    const fs::path work = fs::temp_directory_path() / ("startup-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    // A private registry, filled by the first run.
    setenv("ZEM_REGISTRY_FILE", (work / "registry.reg").c_str(), 1);
    if (file.empty()) {
        file = (work / "ten-minutes.wma").string();
        const std::string make = "ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:d=600:sample_rate=44100 -ac 2 "
                                 "-c:a wmav2 -b:a 128k -metadata title=Bench '" + file + "'";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "cannot make %s with ffmpeg\n", file.c_str());
            return 2;
        }
    }
    const std::string zemwma = std::string(ZEM_BIN_DIR) + "/zemwma";
    std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {"zemwma tags", {zemwma, "tags", file}},
        {"zemwma info", {zemwma, "info", file}},
        {"ffprobe -show_format", {"ffprobe", "-v", "error", "-show_format", file}},
    };
    // The system's python, where the distribution's mutagen lives.
    const std::vector<std::string> mutagen = {"/usr/bin/python3", "-c", "import sys, mutagen; mutagen.File(sys.argv[1])",
                                              file};
    if (run(mutagen).wallMs >= 0)
        commands.push_back({"mutagen.File", mutagen});
    else
        std::printf("mutagen not found for /usr/bin/python3: left out\n");
    for (const auto& command : commands)
        if (run(command.second).wallMs < 0) {
            std::fprintf(stderr, "%s failed\n", command.first.c_str());
            return 1;
        }
    double before[3] = {};
    getloadavg(before, 3);
    std::vector<std::vector<double>> wall(commands.size()), cpu(commands.size());
    for (int r = 0; r < runs; ++r)
        for (size_t c = 0; c < commands.size(); ++c) {
            const Run got = run(commands[c].second);
            wall[c].push_back(got.wallMs);
            cpu[c].push_back(got.cpuMs);
        }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("header-only processes, median of %d interleaved runs, %ld cores, load %.2f before, %.2f after\n",
                runs, sysconf(_SC_NPROCESSORS_ONLN), before[0], load[0]);
    std::printf("  %-22s %9s %9s %12s %12s %12s %12s\n", "", "wall ms", "cpu ms", "wall/ffprobe", "cpu/ffprobe",
                "wall/mutagen", "cpu/mutagen");
    const double probeWall = median(wall[2]), probeCpu = median(cpu[2]);
    const bool withMutagen = commands.size() > 3;
    for (size_t c = 0; c < commands.size(); ++c) {
        const double w = median(wall[c]), u = median(cpu[c]);
        std::printf("  %-22s %9.2f %9.2f %12.3f %12.3f", commands[c].first.c_str(), w, u, w / probeWall, u / probeCpu);
        if (withMutagen) std::printf(" %12.3f %12.3f", w / median(wall[3]), u / median(cpu[3]));
        std::printf("\n");
    }
    const double tags = median(wall[0]);
    std::printf("  goal tags <= 0.15 x ffprobe and <= 10 ms: %s\n", tags <= 0.15 * probeWall && tags <= 10 ? "met" : "not met");
    fs::remove_all(work);
    return 0;
}
