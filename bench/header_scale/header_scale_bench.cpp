// How reading and writing a header scale with the number of entries in it:
//   - `zemwma info` on a file with 65535 attributes (goal: at most 0.2 s), against ffprobe and
//     mutagen reading the same file;
//   - the peak memory of `zemwma info` and `zemwma tags --set` on the file of 65535 attributes,
//     per attribute, against mutagen reading and changing it (goal for the read: at most mutagen's);
//   - `zemwma tags --set` on a file with 65535 markers, and on one with 65535 script commands
//     (goal: at most 0.5 s), against mutagen changing a tag of the same file.
// The processor time of our runs is shown beside the wall time, which a busy machine stretches.
// Each figure is the median of several runs of the whole program, start-up included; a peer
// that takes longer than a minute is stopped and shown as taking more than that.
// Usage: header_scale_bench [WORK_DIR]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zem/asf/header.h"
#include "zem/asf/utf16.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kEntries = 65535;

std::vector<uint8_t> readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The sample with its header changed by `edit`; File Properties keeps the file size right.
template <class Edit>
void makeFile(const fs::path& out, Edit edit) {
    const auto bytes = readAll(fs::path(ZEM_SAMPLES_DIR) / "mutagen-silence-1.wma");
    const uint64_t oldSize = *zem::asf::Header::declaredSize(bytes);
    zem::asf::Header header = *zem::asf::Header::parse(std::span(bytes).first(size_t(oldSize)));
    edit(header);
    auto rendered = header.render();
    const uint64_t total = rendered.size() + bytes.size() - oldSize;
    header.find<zem::asf::FileProperties>()->fileSize = total;
    rendered = header.render();
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(rendered.data()), std::streamsize(rendered.size()));
    file.write(reinterpret_cast<const char*>(bytes.data() + oldSize), std::streamsize(bytes.size() - oldSize));
}

// A peer gets this long per run; one that takes longer is reported as taking at least this.
constexpr int kPeerLimitSeconds = 60;

// Median wall time of `runs` runs of a shell command, in seconds; `prepare` runs before each,
// untimed. With `limit`, a run is stopped after that many seconds (and counted as that long).
// The processor time (user and system) of the last measured command's median run goes to `lastCpu`.
double lastCpu = 0;

double childCpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double medianSeconds(int runs, const std::string& command, const std::string& prepare = "", int limit = 0) {
    std::vector<double> times;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        if (!prepare.empty() && std::system(prepare.c_str()) != 0) std::exit(1);
        const std::string bounded = limit > 0 ? "timeout " + std::to_string(limit) + " " + command : command;
        const double cpuBefore = childCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system((bounded + " >/dev/null 2>&1").c_str());
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(childCpuSeconds() - cpuBefore);
        std::sort(cpu.begin(), cpu.end());
        lastCpu = cpu[cpu.size() / 2];
        if (limit > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 124) return limit;
        if (status != 0) {
            std::fprintf(stderr, "failed: %s\n", command.c_str());
            std::exit(1);
        }
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Peak resident memory of one run of a shell command (the command itself: the shell execs it), in MB.
double peakMegabytes(const std::string& command, const std::string& prepare = "") {
    if (!prepare.empty() && std::system(prepare.c_str()) != 0) std::exit(1);
    const std::string line = "exec " + command + " >/dev/null 2>&1";
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return double(usage.ru_maxrss) / 1024.0;
}

// Wall time and processor time of ours, wall time of the peer's.
void report(const char* what, double seconds, double cpu, double goal, const char* peer, double peerSeconds) {
    std::printf("%-42s %6.3f s (cpu %5.3f s; goal %.1f s: %s)   %-22s %s%7.3f s\n", what, seconds, cpu, goal,
                seconds <= goal ? "met" : "MISSED", peer, peerSeconds >= kPeerLimitSeconds ? ">" : " ", peerSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zem-header-scale-bench";
    fs::create_directories(work);
    ::setenv("ZEM_REGISTRY_FILE", (work / "registry.reg").c_str(), 0);
    const std::string zemwma = quoted(fs::path(ZEM_BIN_DIR) / "zemwma");

    const fs::path attributes = work / "attributes.wma";
    makeFile(attributes, [](zem::asf::Header& header) {
        auto& extended = header.findOrAdd<zem::asf::ExtendedContentDescription>();
        while (extended.descriptors.size() < kEntries) {
            const std::u16string n = u"Zem/Attribute" + zem::asf::fromUtf8(std::to_string(extended.descriptors.size()));
            extended.descriptors.push_back({n, zem::asf::AttributeType::String, zem::asf::encodeTerminated(u"value")});
        }
    });
    const fs::path markers = work / "markers.wma";
    makeFile(markers, [](zem::asf::Header& header) {
        auto& list = header.findOrAdd<zem::asf::MarkerList>();
        const uint64_t preroll = header.fileProperties().prerollMs * 10'000;
        for (size_t i = 0; i < kEntries; ++i)
            list.markers.push_back({0, preroll + i * 10'000, uint32_t(i), 0, u"Marker " + zem::asf::fromUtf8(std::to_string(i))});
    });
    const fs::path scripts = work / "scripts.wma";
    makeFile(scripts, [](zem::asf::Header& header) {
        auto& list = header.findOrAdd<zem::asf::ScriptCommandList>();
        list.types = {u"URL", u"TEXT"};
        const uint32_t preroll = uint32_t(header.fileProperties().prerollMs);
        for (size_t i = 0; i < kEntries; ++i)
            list.commands.push_back({preroll + uint32_t(i), uint16_t(i % 2), u"command " + zem::asf::fromUtf8(std::to_string(i))});
    });
    std::printf("files: %zu attributes, %zu markers, %zu script commands (headers of %.1f, %.1f and %.1f MB)\n", kEntries,
                kEntries, kEntries, double(fs::file_size(attributes)) / 1e6, double(fs::file_size(markers)) / 1e6,
                double(fs::file_size(scripts)) / 1e6);

    const std::string mutagenRead = "/usr/bin/python3 -c 'import sys, mutagen.asf; mutagen.asf.ASF(sys.argv[1])' ";
    const std::string mutagenWrite =
        "/usr/bin/python3 -c 'import sys, mutagen.asf; f = mutagen.asf.ASF(sys.argv[1]); f[\"Title\"] = \"bench\"; f.save()' ";
    const int runs = 5;
    const double info = medianSeconds(runs, zemwma + " info " + quoted(attributes));
    const double infoCpu = lastCpu;
    report("zemwma info, 65535 attributes", info, infoCpu, 0.2, "ffprobe -show_format",
           medianSeconds(1, "ffprobe -v error -show_format " + quoted(attributes), "", kPeerLimitSeconds));
    std::printf("%-42s %58s  %7.3f s\n", "", "mutagen read",
                medianSeconds(runs, mutagenRead + quoted(attributes), "", kPeerLimitSeconds));

    // Memory: the peak of a whole run, and what each attribute adds to the run on the sample itself.
    {
        const fs::path sample = fs::path(ZEM_SAMPLES_DIR) / "mutagen-silence-1.wma";
        const fs::path copy = work / "copy.wma";
        const std::string fresh = "cp " + quoted(attributes) + " " + quoted(copy);
        const double base = peakMegabytes(zemwma + " info " + quoted(sample));
        const double read = peakMegabytes(zemwma + " info " + quoted(attributes));
        const double peerRead = peakMegabytes(mutagenRead + quoted(attributes));
        const double write = peakMegabytes(zemwma + " tags " + quoted(copy) + " --set Title=bench", fresh);
        const double peerWrite = peakMegabytes(mutagenWrite + quoted(copy), fresh);
        const auto perAttribute = [&](double mb) { return (mb - base) * 1024 * 1024 / double(kEntries); };
        std::printf("peak memory, 65535 attributes: zemwma info %.1f MB (%.0f bytes per attribute over %.1f MB "
                    "for the sample; goal: at most mutagen's: %s), mutagen read %.1f MB\n",
                    read, perAttribute(read), base, read <= peerRead ? "met" : "MISSED", peerRead);
        std::printf("peak memory, 65535 attributes: zemwma tags --set %.1f MB (%.0f bytes per attribute), mutagen "
                    "setting Title %.1f MB\n",
                    write, perAttribute(write), peerWrite);
    }

    for (const auto& [file, label] : {std::pair{markers, "zemwma tags --set, 65535 markers"},
                                      std::pair{scripts, "zemwma tags --set, 65535 script commands"}}) {
        const fs::path copy = work / "copy.wma";
        const std::string fresh = "cp " + quoted(file) + " " + quoted(copy);
        const double ours = medianSeconds(runs, zemwma + " tags " + quoted(copy) + " --set Title=bench", fresh);
        const double oursCpu = lastCpu;
        const double peer = medianSeconds(runs, mutagenWrite + quoted(copy), fresh, kPeerLimitSeconds);
        report(label, ours, oursCpu, 0.5, "mutagen setting Title", peer);
    }
    return 0;
}
