// Decoding long files with the reader's worker threads, against the same decode on one thread and
// against ffmpeg, in one interleaved run: `zemwma decode F -` (the default: workers for the
// processors, at most 8), `zemwma decode F - --jobs 1` and `ffmpeg -threads N -i F -f s16le -`,
// for 10-, 60- and 100-minute files at 128 kbps and at 32 kbps (a rate whose decoder fills bands
// with noise from its running state: the reader decodes those on one thread, so the two zemwma
// rows should match). Each process writes to a pipe this program reads and hashes, so the outputs of
// the two zemwma runs are compared byte for byte; wall time, CPU time (user + system of the
// process and its threads) and peak resident memory come from wait4. The files are made once
// with ffmpeg under --work (by default beside this program, in the build folder).
//
// Usage: decode_ahead_bench [--bin DIR] [--work DIR] [--rounds N] [--minutes 10,60,100]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Result {
    double wall = 0, cpu = 0;
    long peakKiB = 0;
    uint64_t bytes = 0, hash = 0;
    int status = -1;
};

// Runs argv with its standard output into a pipe read here; `env` entries are added to ours.
Result runProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    Result result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return result;
    fcntl(pipeFds[0], F_SETPIPE_SZ, 1 << 20);  // as wide as a file or terminal takes writes
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    for (const std::string& e : env) envText.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return result;
    }
    // A fast word hash: the point is to compare two outputs, not to resist anyone.
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t hash = 0x9E3779B97F4A7C15ull;
    uint8_t carry[8];
    size_t carried = 0;
    for (;;) {
        const ssize_t got = read(pipeFds[0], buffer.data(), buffer.size());
        if (got <= 0) break;
        result.bytes += static_cast<uint64_t>(got);
        size_t i = 0;
        while (carried > 0 && carried < 8 && i < static_cast<size_t>(got)) carry[carried++] = buffer[i++];
        if (carried == 8) {
            uint64_t w;
            std::memcpy(&w, carry, 8);
            hash = (hash ^ w) * 0x100000001B3ull + (hash >> 29);
            carried = 0;
        }
        for (; i + 8 <= static_cast<size_t>(got); i += 8) {
            uint64_t w;
            std::memcpy(&w, buffer.data() + i, 8);
            hash = (hash ^ w) * 0x100000001B3ull + (hash >> 29);
        }
        while (i < static_cast<size_t>(got)) carry[carried++] = buffer[i++];
    }
    for (size_t i = 0; i < carried; ++i) hash = (hash ^ carry[i]) * 0x100000001B3ull;
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.wall = std::chrono::duration<double>(Clock::now() - start).count();
    result.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.peakKiB = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.hash = hash;
    return result;
}

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A music-like signal (pink noise under moving tones), so that every band carries something.
fs::path makeFile(const fs::path& work, int minutes, int kbps) {
    const fs::path file = work / ("ahead_" + std::to_string(minutes) + "min_" + std::to_string(kbps) + "k.wma");
    if (fs::exists(file) && fs::file_size(file) > 0) return file;
    const std::string seconds = std::to_string(minutes * 60);
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i \"anoisesrc=color=pink:amplitude=0.15:d=" + seconds +
        ":r=44100\" -f lavfi -i \"sine=f=330:b=3:d=" + seconds + ":r=44100\" -filter_complex "
        "\"[0][1]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo\" -c:a wmav2 -b:a " +
        std::to_string(kbps) + "k -f asf '" + file.string() + ".part' && mv '" + file.string() + ".part' '" +
        file.string() + "'";
    std::fprintf(stderr, "making %s\n", file.c_str());
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg cannot make %s\n", file.c_str());
        std::exit(3);
    }
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path bin = fs::absolute(argv[0]).parent_path().parent_path() / "bin";
    fs::path work = fs::absolute(argv[0]).parent_path() / "decode_ahead_files";
    int rounds = 3;
    std::vector<int> minutes = {10, 60, 100};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--bin") && i + 1 < argc) bin = argv[++i];
        else if (!std::strcmp(argv[i], "--work") && i + 1 < argc) work = argv[++i];
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--minutes") && i + 1 < argc) {
            minutes.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) minutes.push_back(std::atoi(item.c_str()));
        } else {
            std::fprintf(stderr, "usage: %s [--bin DIR] [--work DIR] [--rounds N] [--minutes 10,60,100]\n", argv[0]);
            return 2;
        }
    }
    fs::create_directories(work);
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned workers = std::min(cores, 8u);
    const std::string zemwma = (bin / "zemwma").string();
    const fs::path log = work / "runtime.log";

    struct Row {
        std::string file;
        std::map<std::string, std::vector<Result>> runs;
        std::string seams;
        bool identical = true;
    };
    std::vector<Row> rows;
    for (int m : minutes)
        for (int kbps : {128, 32}) rows.push_back({makeFile(work, m, kbps).string(), {}, {}, true});

    const char* kinds[] = {"zemwma", "zemwma --jobs 1", "ffmpeg -threads N"};
    std::vector<double> loads;
    for (int round = 0; round < rounds; ++round) {
        for (Row& row : rows) {
            loads.push_back(loadAverage());
            fs::remove(log);
            Result ahead = runProcess({zemwma, "decode", row.file, "-"},
                                      {"ZEM_RUNTIME_LOG=verbose", "ZEM_RUNTIME_LOG_FILE=" + log.string()});
            if (round == 0) row.seams = readText(log);
            Result serial = runProcess({zemwma, "decode", row.file, "-", "--jobs", "1"}, {});
            Result peer = runProcess({"ffmpeg", "-nostdin", "-v", "error", "-threads", std::to_string(workers), "-i",
                                      row.file, "-f", "s16le", "-"},
                                     {});
            if (ahead.status != 0 || serial.status != 0 || peer.status != 0) {
                std::fprintf(stderr, "%s: a decode failed (%d %d %d)\n", row.file.c_str(), ahead.status,
                             serial.status, peer.status);
                return 4;
            }
            row.identical = row.identical && ahead.bytes == serial.bytes && ahead.hash == serial.hash;
            row.runs[kinds[0]].push_back(ahead);
            row.runs[kinds[1]].push_back(serial);
            row.runs[kinds[2]].push_back(peer);
        }
    }

    std::printf("decode-ahead benchmark: %u cores, %u workers, %d interleaved rounds, load average %.1f to %.1f\n",
                cores, workers, rounds, *std::min_element(loads.begin(), loads.end()),
                *std::max_element(loads.begin(), loads.end()));
    std::printf("median of the rounds; CPU = user + system of the process; peak = its largest resident set\n\n");
    std::printf("%-24s %-18s %9s %9s %9s %12s\n", "file", "decoder", "wall s", "CPU s", "peak MB", "output MB");
    bool goals = true;
    for (Row& row : rows) {
        std::map<std::string, Result> median;
        for (const char* kind : kinds) {
            std::vector<Result>& runs = row.runs[kind];
            std::sort(runs.begin(), runs.end(), [](const Result& a, const Result& b) { return a.wall < b.wall; });
            median[kind] = runs[runs.size() / 2];
            std::vector<double> cpus;
            long peak = 0;
            for (const Result& r : runs) {
                cpus.push_back(r.cpu);
                peak = std::max(peak, r.peakKiB);
            }
            std::sort(cpus.begin(), cpus.end());
            median[kind].cpu = cpus[cpus.size() / 2];
            median[kind].peakKiB = peak;
            std::printf("%-24s %-18s %9.3f %9.3f %9.1f %12.1f\n", fs::path(row.file).filename().c_str(), kind,
                        median[kind].wall, median[kind].cpu, static_cast<double>(median[kind].peakKiB) / 1024,
                        static_cast<double>(median[kind].bytes) / 1e6);
        }
        const Result& a = median[kinds[0]];
        const Result& s = median[kinds[1]];
        const Result& f = median[kinds[2]];
        std::printf("  workers/one thread: wall %.2fx faster, CPU %.3fx; against ffmpeg: %.2f of its wall; peak %+.1f MB; "
                    "output %s\n",
                    s.wall / a.wall, a.cpu / s.cpu, a.wall / f.wall,
                    static_cast<double>(a.peakKiB - s.peakKiB) / 1024,
                    row.identical ? "byte-identical with --jobs 1" : "DIFFERS from --jobs 1");
        std::string seams = row.seams;
        while (!seams.empty() && (seams.back() == '\n')) seams.pop_back();
        if (!seams.empty()) std::printf("  %s\n", seams.c_str());
        goals = goals && row.identical;
        if (row.file.find("_100min_128k") != std::string::npos && workers >= 8) {
            // The runtime's log gives the most decoded audio its workers held at once.
            const size_t at = row.seams.find("held at most ");
            const long held = at == std::string::npos ? -1 : std::atol(row.seams.c_str() + at + 13);
            const bool wallGoal = a.wall <= f.wall / 4, cpuGoal = a.cpu <= 1.15 * s.cpu,
                       memoryGoal = held >= 0 && held <= 64;
            std::printf("  goals on 8 workers: wall <= 1/4 of ffmpeg's: %s; CPU <= 1.15x one thread: %s; decoded "
                        "audio held <= 64 MB: %s (%ld MB)\n",
                        wallGoal ? "met" : "NOT met", cpuGoal ? "met" : "NOT met", memoryGoal ? "met" : "NOT met", held);
        }
    }
    return goals ? 0 : 1;
}
