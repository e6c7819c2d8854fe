// Encodes 10 minutes of stereo from a WAV file into the default profile (WMA 2, 128 kbps, 44100 Hz)
// with `zemwma encode` and with ffmpeg, process against process: once from 44100 Hz (`ffmpeg -i
// IN.wav -c:a wmav2 -b:a 128k OUT.wma`, goal at most 1.0) and once from 48000 Hz, which the
// converter resamples (against ffmpeg's default resampler, `-ar 44100`, goal at most 1.0, and
// against `-af aresample=resampler=soxr -ar 44100`, goal at most 0.9). Runs interleaved; prints the
// medians and the ratios of processor time, and of wall time beside them; also the component's own
// WriteFile inside this process, for reference.
//
// Usage: encode_bench [--runs N] [--seconds S] [--keep DIR]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ZemAudioFileWMA3.h"
#include "atl/atl.h"
#include "hostkit/audio_format_wma.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zem::atl::ComPtr;

// A full block is 4096 * 4 = 16384 bytes of PCM, about 93 ms at 44100 Hz.
constexpr size_t kBlockFrames = 4096;

// Makes a path one shell word even with spaces in it; the path must not contain a single quote
// itself.
std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor time (user and system) of this process, or of its finished children.
double cpuSeconds(int who) {
    // RUSAGE_CHILDREN counts a child only once it has been waited for. std::system waits, so the
    // difference around such a call is the cost of that command.
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Takes a copy, so the caller's run order survives the sort. The list must not be empty; with an
// even count the upper middle is taken, so 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A tone with some noise, so that the encoder has real work to do.
std::vector<int16_t> makeSignal(size_t frames, uint32_t rate) {
    std::vector<int16_t> pcm(frames * 2);
    // The fixed seed gives the same noise on every launch, which keeps results comparable.
    std::mt19937 noise(7);
    std::uniform_real_distribution<double> jitter(-0.02, 0.02);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // The peak is at most 32767 * (0.4 + 0.02), about 13762, so the cast to 16 bits cannot
        // overflow.
        pcm[2 * i] = static_cast<int16_t>(32767 * (0.4 * std::sin(2 * M_PI * 440 * t) + jitter(noise)));
        pcm[2 * i + 1] = static_cast<int16_t>(32767 * (0.4 * std::sin(2 * M_PI * 660 * t) + jitter(noise)));
    }
    return pcm;
}

// Both helpers write the host's byte order, which matches WAV on a little-endian machine.
void put16(std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }
void put32(std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }

void writeWav(const fs::path& file, const std::vector<int16_t>& pcm, uint32_t rate) {
    std::ofstream out(file, std::ios::binary);
    // The size fields are 32 bits wide; the default 600 s at 44100 Hz needs 105,840,000 bytes.
    const auto bytes = static_cast<uint32_t>(pcm.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36, plus the
    // samples.
    put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    // Format tag 1 is plain PCM, followed by 2 channels.
    put16(out, 1);
    put16(out, 2);
    put32(out, rate);
    // Bytes per second, at 4 bytes a frame: 176400 for 44100 Hz.
    put32(out, rate * 4);
    put16(out, 4);
    put16(out, 16);
    out.write("data", 4);
    put32(out, bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

// Registration goes to the file named by ZEM_REGISTRY_FILE, so main sets that variable before
// calling this. The module can be freed afterwards, as CoCreateInstance finds it again through the
// registered class.
bool registerModule(const char* name) {
    const std::string path = std::string(ZEM_BIN_DIR) + "/" + name;
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) return false;
    auto run = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    const bool ok = run && run() == S_OK;
    FreeLibrary(module);
    return ok;
}

// One array per block: header and frames, made afresh as a host would.
SAFEARRAY* makeArray(const int16_t* frames, size_t count, uint32_t rate) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(18 + count * 4));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    auto* p = static_cast<uint8_t*>(data);
    // These nine words form an 18-byte WAVEFORMATEX, with 32-bit fields split low half first. At
    // 48000 Hz the byte rate 192000 is 0x2EE00, stored as 0xEE00 and then 2.
    const uint16_t header[9] = {1, 2, static_cast<uint16_t>(rate & 0xFFFF), static_cast<uint16_t>(rate >> 16),
                                static_cast<uint16_t>((rate * 4) & 0xFFFF), static_cast<uint16_t>((rate * 4) >> 16),
                                4, 16, 0};
    std::memcpy(p, header, 18);
    std::memcpy(p + 18, frames, count * 4);
    // Ends the lock taken by SafeArrayAccessData; a locked array cannot be destroyed. The caller
    // owns the result.
    SafeArrayUnaccessData(array);
    return array;
}

bool encodeThroughWriteFile(const std::vector<int16_t>& pcm, uint32_t rate, const fs::path& out) {
    CLSID clsid{};
    // The lookup by name works only after main has registered the modules.
    if (CLSIDFromProgID(u"ZemAudioFileWMA3.AudioFileWMA3", &clsid) != S_OK) return false;
    ComPtr<IAudioFileWMA3> file;
    if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMA3, file.put_void()) != S_OK) return false;
    ComPtr<IAudioFormatWMA> format;
    if (zem::hostkit::CreateAudioFormatWMA(format.put()) != S_OK || file->SetFormat(format.get()) != S_OK) return false;
    if (file->CreateFile(zem::atl::Bstr(out.string()).get()) != S_OK) return false;
    const size_t frames = pcm.size() / 2;
    // The last block is shorter when the frames do not divide evenly: 26,460,000 frames make 6459
    // full blocks and one of 3936.
    for (size_t first = 0; first < frames; first += kBlockFrames) {
        zem::atl::SafeArrayPtr array(makeArray(pcm.data() + first * 2, std::min(kBlockFrames, frames - first), rate));
        // WriteFile takes the address of a SAFEARRAY pointer, so it gets this local copy while the
        // smart pointer keeps ownership and frees the array after each block.
        SAFEARRAY* passed = array.get();
        if (file->WriteFile(&passed) != S_OK) return false;
    }
    // The file is closed before the check, so success means that finishing it worked too.
    return file->CloseFile() == S_OK && fs::exists(out);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    double length = 600;
    fs::path dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // At least one run, since median needs a value.
        if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc) length = std::max(1.0, std::atof(argv[++i]));
        else if (arg == "--keep" && i + 1 < argc) dir = argv[++i];
    }
    bool removeDir = false;
    if (dir.empty()) {
        // mkdtemp fills in the X characters in place, so it needs a writable string, which then
        // holds the real path.
        std::string pattern = (fs::temp_directory_path() / "zem-encode-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return 2;
        dir = pattern;
        // Only a folder made here is deleted at the end; one given with --keep stays, with its
        // inputs and outputs.
        removeDir = true;
    }
    fs::create_directories(dir);
    // Must come before registration, and the commands started later inherit it, so they see the
    // same registry file.
    setenv("ZEM_REGISTRY_FILE", (dir / "registry.reg").c_str(), 1);
    // CoInitialize may return S_FALSE, a success code, so only negative values count as failure.
    if (CoInitialize(nullptr) < 0 || !registerModule("ZemAudioCompress3.so") || !registerModule("ZemAudioFileWMA3.so")) {
        std::fprintf(stderr, "cannot register the modules in %s\n", ZEM_BIN_DIR);
        return 3;
    }

    double load[3] = {};
    getloadavg(load, 3);
    std::printf("encode %.0f s of stereo into WMA 2 128 kbps 44100 Hz, medians of %d interleaved runs (%ld cores, "
                "load %.2f)\n", length, runs, sysconf(_SC_NPROCESSORS_ONLN), load[0]);
    int status = 0;
    const std::string zemwma = std::string(ZEM_BIN_DIR) + "/zemwma";
    for (const uint32_t rate : {44100u, 48000u}) {
        const auto pcm = makeSignal(static_cast<size_t>(length * rate), rate);
        const fs::path wav = dir / ("in-" + std::to_string(rate) + ".wav");
        writeWav(wav, pcm, rate);
        // Every contender is a whole process reading the same WAV file and writing a WMA file.
        struct Contender {
            std::string label;
            std::string command;
            double goal;  // at most this share of our time against theirs; 0: ours
            std::vector<double> wall, cpu;
        };
        const std::string ffmpeg = "ffmpeg -v error -nostdin -y -i " + quote(wav);
        const std::string wmav2 = " -c:a wmav2 -b:a 128k " + quote(dir / "ffmpeg.wma");
        // Our own encoder must stay first: the report takes it with front() and compares the
        // entries from index 1 on with it. Its goal of 0 is therefore not read.
        std::vector<Contender> contenders = {{"zemwma encode", quote(zemwma) + " encode " + quote(wav) + " " +
                                                                  quote(dir / "zemwma.wma") + " >/dev/null", 0, {}, {}}};
        if (rate == 44100) {
            contenders.push_back({"ffmpeg", ffmpeg + wmav2, 1.0, {}, {}});
        } else {
            contenders.push_back({"ffmpeg, its default resampler", ffmpeg + " -ar 44100" + wmav2, 1.0, {}, {}});
            contenders.push_back({"ffmpeg with soxr", ffmpeg + " -af aresample=resampler=soxr -ar 44100" + wmav2, 0.9,
                                  {}, {}});
        }
        std::vector<double> library;
        // Each round runs every contender once, so a slow spell of the machine is spread over them
        // all instead of hitting one.
        for (int run = 0; run < runs; ++run) {
            for (Contender& c : contenders) {
                const auto start = Clock::now();
                const double cpu = cpuSeconds(RUSAGE_CHILDREN);
                if (std::system(c.command.c_str()) != 0) {
                    std::fprintf(stderr, "%s failed\n", c.label.c_str());
                    return 5;
                }
                c.wall.push_back(seconds(Clock::now() - start));
                c.cpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpu);
            }
            // This encode runs inside the benchmark process, so its cost shows under RUSAGE_SELF.
            // It includes building the arrays but no WAV reading.
            const double cpu = cpuSeconds(RUSAGE_SELF);
            if (!encodeThroughWriteFile(pcm, rate, dir / "ours.wma")) {
                std::fprintf(stderr, "encoding through WriteFile failed\n");
                return 4;
            }
            library.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
        }
        const Contender& ours = contenders.front();
        std::printf("  from %u Hz: zemwma encode %.3f s wall, %.3f s processor (%ju bytes)\n", rate, median(ours.wall),
                    median(ours.cpu), static_cast<uintmax_t>(fs::file_size(dir / "zemwma.wma")));
        for (size_t i = 1; i < contenders.size(); ++i) {
            const Contender& c = contenders[i];
            const double ratio = median(ours.cpu) / median(c.cpu);
            std::printf("    against %s: %.3f s wall, %.3f s processor; ratio wall %.2f, processor %.2f (goal at most "
                        "%.1f)\n", c.label.c_str(), median(c.wall), median(c.cpu), median(ours.wall) / median(c.wall),
                        ratio, c.goal);
            // Only processor time decides the exit status; wall time is just shown. With a goal of
            // 0.9, 1.8 s against 2.0 s passes, while 1.9 s gives 0.95 and fails.
            if (ratio > c.goal) status = 1;
        }
        std::printf("    (the component alone, WriteFile of 4096-frame arrays inside this process: %.3f s processor)\n",
                    median(library));
    }
    // The COM pointers live inside encodeThroughWriteFile, so they are all released by now.
    CoUninitialize();
    if (removeDir) fs::remove_all(dir);
    return status;
}
