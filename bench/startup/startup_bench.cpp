// How long a process that only reads a header takes: `zemwma tags FILE` and `zemwma info FILE`
// against `ffprobe -v error -show_format FILE`, run interleaved, medians of many runs, with the
// ratios. The goal: tags at most 0.15 x ffprobe and at most 10 ms.
//
// Usage: startup_bench [--runs N] [FILE]   (without FILE ffmpeg makes a 10-minute WMA 2 file)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs the program with its output thrown away; milliseconds, or -1 when it fails.
double runMs(const std::vector<std::string>& args) {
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
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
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
    const std::vector<std::vector<std::string>> commands = {
        {zemwma, "tags", file},
        {zemwma, "info", file},
        {"ffprobe", "-v", "error", "-show_format", file},
    };
    std::vector<std::vector<double>> times(commands.size());
    for (const auto& command : commands)
        if (runMs(command) < 0) {
            std::fprintf(stderr, "%s failed\n", command[0].c_str());
            return 1;
        }
    for (int r = 0; r < runs; ++r)
        for (size_t c = 0; c < commands.size(); ++c) times[c].push_back(runMs(commands[c]));
    const double tags = median(times[0]), info = median(times[1]), probe = median(times[2]);
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("header-only processes, median of %d interleaved runs, %ld cores, load %.2f\n", runs,
                sysconf(_SC_NPROCESSORS_ONLN), load[0]);
    std::printf("  zemwma tags      %7.2f ms   ratio to ffprobe %.3f\n", tags, tags / probe);
    std::printf("  zemwma info      %7.2f ms   ratio to ffprobe %.3f\n", info, info / probe);
    std::printf("  ffprobe -show_format %7.2f ms\n", probe);
    std::printf("  goal tags <= 0.15 x ffprobe and <= 10 ms: %s\n", tags <= 0.15 * probe && tags <= 10 ? "met" : "not met");
    fs::remove_all(work);
    return 0;
}
