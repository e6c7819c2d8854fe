// Seeks in 60-minute WMA 2 files at 32 kbps (whose high bands the codec fills with noise) and at
// 128 kbps: through AudioFileWMA3 (SeekFileToMs, then ReadFile of 100 ms), as a host does, and
// with `ffmpeg -ss T -i FILE -t 0.1 -f s16le -y /dev/null` for each seek. Prints the time of
// one seek to 55:00, of 100 random seeks (the same times for both), the slowest single seek
// and the ratios. Goals: every seek at most 50 ms, 100 seeks at most 0.5 x ffmpeg's.
//
// Usage: seek_bench [--seeks N] [--keep DIR] [--only 32|128]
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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zem::atl::ComPtr;

constexpr int kMinutes = 60;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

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

bool registerModule(const char* name) {
    const std::string path = std::string(ZEM_BIN_DIR) + "/" + name;
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) return false;
    auto run = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    const bool ok = run && run() == S_OK;
    FreeLibrary(module);
    return ok;
}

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
    VariantClear(&reached);
    if (hr != S_OK) return -1;
    SAFEARRAY* raw = nullptr;
    if (audioFile->ReadFile(4410, &raw) != S_OK) {
        if (raw) SafeArrayDestroy(raw);
        return -1;
    }
    zem::atl::SafeArrayPtr array(raw);
    return seconds(Clock::now() - start);
}

double ffmpegSeek(const fs::path& file, long long ms) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string at = std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
        execlp("ffmpeg", "ffmpeg", "-v", "error", "-nostdin", "-ss", at.c_str(), "-i", file.c_str(), "-t", "0.1", "-f",
               "s16le", "-y", "/dev/null", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds(Clock::now() - start) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int seeks = 100;
    fs::path dir;
    int only = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seeks" && i + 1 < argc) seeks = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--keep" && i + 1 < argc) dir = argv[++i];
        else if (arg == "--only" && i + 1 < argc) only = std::atoi(argv[++i]);
    }
    bool removeDir = false;
    if (dir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "zem-seek-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return 2;
        dir = pattern;
        removeDir = true;
    }
    fs::create_directories(dir);
    setenv("ZEM_REGISTRY_FILE", (dir / "registry.reg").c_str(), 1);
    if (CoInitialize(nullptr) < 0 || !registerModule("ZemAudioCompress3.so") || !registerModule("ZemAudioFileWMA3.so")) {
        std::fprintf(stderr, "cannot register the modules in %s\n", ZEM_BIN_DIR);
        return 3;
    }
    int status = 0;
    for (const int kbps : {32, 128}) {
        if (only && only != kbps) continue;
        const fs::path file = makeWma2(dir, kbps);
        std::mt19937 random(15);
        std::uniform_int_distribution<long long> anywhere(0, kMinutes * 60 * 1000LL - 1000);
        std::vector<long long> times(seeks);
        for (long long& t : times) t = anywhere(random);

        ComPtr<IAudioFileWMA3> audioFile = openFile(file);
        if (!audioFile) {
            std::fprintf(stderr, "cannot open %s\n", file.c_str());
            return 4;
        }
        const double one = seekAndRead(audioFile.get(), 55 * 60 * 1000LL);
        const double oneFfmpeg = ffmpegSeek(file, 55 * 60 * 1000LL);
        double ours = 0, slowest = 0, ffmpeg = 0;
        long long slowestAt = 0;
        std::vector<double> each;
        for (const long long t : times) {
            const double s = seekAndRead(audioFile.get(), t);
            const double f = ffmpegSeek(file, t);
            if (s < 0 || f < 0 || one < 0 || oneFfmpeg < 0) {
                std::fprintf(stderr, "a seek failed\n");
                return 5;
            }
            ours += s;
            ffmpeg += f;
            if (s > slowest) slowestAt = t;
            slowest = std::max(slowest, s);
            each.push_back(s);
        }
        std::sort(each.begin(), each.end());
        double load[3] = {};
        getloadavg(load, 3);
        std::printf("60-minute WMA 2, %d kbps, 44100 Hz stereo (%ld cores, load %.2f)\n", kbps,
                    sysconf(_SC_NPROCESSORS_ONLN), load[0]);
        std::printf("  one seek to 55:00 + 100 ms: ours %.3f s, ffmpeg %.3f s, ratio %.2f\n", one, oneFfmpeg,
                    one / oneFfmpeg);
        std::printf("  %d random seeks + 100 ms each: ours %.3f s, ffmpeg %.3f s, ratio %.2f (goal at most 0.5)\n",
                    seeks, ours, ffmpeg, ours / ffmpeg);
        std::printf("  our seeks: median %.1f ms, 90th percentile %.1f ms, slowest %.1f ms at %lld ms (goal at most 50 ms)\n",
                    each[each.size() / 2] * 1000, each[each.size() * 9 / 10] * 1000, slowest * 1000, slowestAt);
        if (ours > 0.5 * ffmpeg || slowest > 0.05 || one > 0.05) status = 1;
    }
    if (removeDir) fs::remove_all(dir);
    return status;
}
