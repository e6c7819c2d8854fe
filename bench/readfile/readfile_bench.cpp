// Decodes a 10-minute 128 kbps WMA 2 file through AudioFileWMA3::ReadFile, as a host does, in
// reads of 4096 frames and of one frame; the same file with bare libavcodec in this process
// (libavformat's packets, the decoder, libswresample's conversion to interleaved 16-bit, as the
// command line does it) and with `ffmpeg -i FILE -f s16le -y /dev/null`. The runs are interleaved
// and the medians printed with the ratios, like against like: inside this process, one-frame reads
// against 4096-frame reads (goal at most 3) and 4096-frame reads against bare libavcodec (goal
// within 3 %); as whole processes, the command-line host `zemwma decode FILE - --block 4096`
// against ffmpeg and against `--block 1` (goal at most 3). Then
// decodes a 1-minute and a 60-minute file in child processes and prints their peak resident
// memory, which must not grow with the length of the file.
//
// Usage: readfile_bench [--runs N] [--keep DIR]
//        readfile_bench --decode FILE [--block N]   (one decode, for the memory figures and profiles)
//        readfile_bench --bare FILE                 (one decode with bare libavcodec, for profiles)
#include <fcntl.h>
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
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "ZemAudioFileWMA3.h"
#include "atl/atl.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zem::atl::ComPtr;

constexpr LONG kBlockFrames = 4096;

std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

fs::path makeWma2(const fs::path& dir, int seconds) {
    const fs::path file = dir / ("readfile-bench-" + std::to_string(seconds) + "s.wma");
    if (fs::exists(file)) return file;
    const std::string s = std::to_string(seconds);
    const std::string make = "ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:d=" + s +
                             ":sample_rate=44100 -f lavfi -i anoisesrc=a=0.02:r=44100:d=" + s +
                             " -filter_complex amix=inputs=2 -ac 2 -c:a wmav2 -b:a 128k " + quote(file);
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

// Frames decoded, or -1 on failure.
long long decodeThroughReadFile(const fs::path& file, LONG blockFrames = kBlockFrames) {
    CLSID clsid{};
    if (CLSIDFromProgID(u"ZemAudioFileWMA3.AudioFileWMA3", &clsid) != S_OK) return -1;
    ComPtr<IAudioFileWMA3> audioFile;
    if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMA3, audioFile.put_void()) != S_OK)
        return -1;
    if (audioFile->OpenFile(zem::atl::Bstr(file.string()).get()) != S_OK) return -1;
    long long frames = 0;
    for (;;) {
        SAFEARRAY* raw = nullptr;
        if (audioFile->ReadFile(blockFrames, &raw) != S_OK) {
            if (raw) SafeArrayDestroy(raw);
            return -1;
        }
        zem::atl::SafeArrayPtr array(raw);
        const ULONG bytes = array.get()->rgsabound[0].cElements;
        // 16-bit stereo after an 18-byte header.
        const long long got = (static_cast<long long>(bytes) - 18) / 4;
        frames += got;
        if (got < blockFrames) break;
    }
    return frames;
}

// The same decode with libavcodec alone: frames, or -1 on failure.
long long decodeWithBareLibavcodec(const fs::path& file) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return -1;
    long long frames = -1;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* context = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwrContext* convert = nullptr;
    std::vector<uint8_t> pcm;
    if (context && packet && frame &&
        avcodec_parameters_to_context(context, format->streams[index]->codecpar) >= 0 &&
        avcodec_open2(context, codec, nullptr) >= 0 &&
        swr_alloc_set_opts2(&convert, &context->ch_layout, AV_SAMPLE_FMT_S16, context->sample_rate,
                            &context->ch_layout, context->sample_fmt, context->sample_rate, 0, nullptr) >= 0 &&
        swr_init(convert) >= 0) {
        frames = 0;
        auto drain = [&] {
            while (avcodec_receive_frame(context, frame) >= 0) {
                pcm.resize(static_cast<size_t>(frame->nb_samples) * 2 * context->ch_layout.nb_channels);
                uint8_t* out = pcm.data();
                frames += swr_convert(convert, &out, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                                      frame->nb_samples);
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(context, packet) >= 0) drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(context, nullptr);
        drain();
    }
    swr_free(&convert);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return frames;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor time (user and system) of this process, or of its finished children.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs `argv` as a child and returns its peak resident set in KiB and its wall time.
struct ChildRun {
    long maxRssKiB = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    int status = -1;
};
ChildRun runChild(const std::vector<std::string>& args, bool quiet = false) {
    ChildRun run;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            // What the child prints on its standard output goes nowhere.
            const int null = open("/dev/null", O_WRONLY);
            if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(126);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.wallSeconds = seconds(Clock::now() - start);
    run.cpuSeconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.maxRssKiB = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool setUpHost(const fs::path& dir) {
    // A registry of its own, so that the user's stays untouched.
    setenv("ZEM_REGISTRY_FILE", (dir / "registry.reg").c_str(), 1);
    if (CoInitialize(nullptr) < 0) return false;
    return registerModule("ZemAudioCompress3.so") && registerModule("ZemAudioFileWMA3.so");
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    fs::path dir;
    fs::path decodeOnly;
    fs::path bareOnly;
    LONG block = kBlockFrames;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--keep" && i + 1 < argc) dir = argv[++i];
        else if (arg == "--decode" && i + 1 < argc) decodeOnly = argv[++i];
        else if (arg == "--bare" && i + 1 < argc) bareOnly = argv[++i];
        else if (arg == "--block" && i + 1 < argc) block = std::max(1, std::atoi(argv[++i]));
    }
    if (!decodeOnly.empty()) {
        if (!setUpHost(decodeOnly.parent_path())) return 3;
        return decodeThroughReadFile(decodeOnly, block) > 0 ? 0 : 4;
    }
    if (!bareOnly.empty()) return decodeWithBareLibavcodec(bareOnly) > 0 ? 0 : 4;

    bool removeDir = false;
    if (dir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "zem-readfile-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return 2;
        dir = pattern;
        removeDir = true;
    }
    fs::create_directories(dir);
    if (!setUpHost(dir)) {
        std::fprintf(stderr, "cannot register the modules in %s\n", ZEM_BIN_DIR);
        return 3;
    }

    const fs::path tenMinutes = makeWma2(dir, 600);
    double loadBefore[3] = {};
    getloadavg(loadBefore, 3);
    std::vector<double> ours, oneFrame, bare, ffmpeg;
    // Processor time beside wall time: on a loaded machine it says more about the work done.
    std::vector<double> oursCpu, oneFrameCpu, bareCpu, ffmpegCpu;
    std::vector<double> hostBlock, hostOne, hostBlockCpu, hostOneCpu;  // zemwma decode, whole processes
    long long frames = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        double cpu = cpuSeconds(RUSAGE_SELF);
        frames = decodeThroughReadFile(tenMinutes);
        ours.push_back(seconds(Clock::now() - start));
        oursCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
        start = Clock::now();
        cpu = cpuSeconds(RUSAGE_SELF);
        const long long oneFrameFrames = decodeThroughReadFile(tenMinutes, 1);
        oneFrame.push_back(seconds(Clock::now() - start));
        oneFrameCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
        start = Clock::now();
        cpu = cpuSeconds(RUSAGE_SELF);
        const long long bareFrames = decodeWithBareLibavcodec(tenMinutes);
        bare.push_back(seconds(Clock::now() - start));
        bareCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
        if (frames <= 0 || oneFrameFrames != frames || bareFrames != frames) {
            std::fprintf(stderr, "decoding failed or the frame counts differ: %lld, %lld, %lld\n", frames,
                         oneFrameFrames, bareFrames);
            return 4;
        }
        const ChildRun peer = runChild({"ffmpeg", "-v", "error", "-nostdin", "-i", tenMinutes.string(), "-f",
                                        "s16le", "-y", "/dev/null"});
        if (peer.status != 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 5;
        }
        ffmpeg.push_back(peer.wallSeconds);
        ffmpegCpu.push_back(peer.cpuSeconds);
        // The command-line host as its users run it, raw PCM to standard output.
        for (const char* frames : {"4096", "1"}) {
            const ChildRun host = runChild(
                {(fs::path(ZEM_BIN_DIR) / "zemwma").string(), "decode", tenMinutes.string(), "-", "--block", frames},
                true);
            if (host.status != 0) {
                std::fprintf(stderr, "zemwma decode --block %s failed (%d)\n", frames, host.status);
                return 5;
            }
            (frames[0] == '1' ? hostOne : hostBlock).push_back(host.wallSeconds);
            (frames[0] == '1' ? hostOneCpu : hostBlockCpu).push_back(host.cpuSeconds);
        }
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("10-minute WMA 2, 128 kbps, 44100 Hz stereo: %lld frames (medians of %d interleaved runs, %ld cores, "
                "load %.2f before, %.2f after)\n", frames, runs, sysconf(_SC_NPROCESSORS_ONLN), loadBefore[0], load[0]);
    std::printf("                                           wall      processor\n");
    std::printf("  ReadFile(4096) through AudioFileWMA3: %8.3f s  %8.3f s\n", median(ours), median(oursCpu));
    std::printf("  ReadFile(1) through AudioFileWMA3:    %8.3f s  %8.3f s\n", median(oneFrame), median(oneFrameCpu));
    std::printf("  bare libavcodec + s16 conversion:     %8.3f s  %8.3f s\n", median(bare), median(bareCpu));
    std::printf("  ffmpeg -f s16le -y /dev/null:         %8.3f s  %8.3f s\n", median(ffmpeg), median(ffmpegCpu));
    std::printf("  ratio ReadFile(1) / ReadFile(4096):     wall %.2f, processor %.2f  (goal at most 3)\n",
                median(oneFrame) / median(ours), median(oneFrameCpu) / median(oursCpu));
    std::printf("  ratio ReadFile(4096) / bare libavcodec: wall %.3f, processor %.3f  (goal at most 1.03)\n",
                median(ours) / median(bare), median(oursCpu) / median(bareCpu));
    std::printf("  zemwma decode FILE - --block 4096:    %8.3f s  %8.3f s\n", median(hostBlock), median(hostBlockCpu));
    std::printf("  zemwma decode FILE - --block 1:       %8.3f s  %8.3f s\n", median(hostOne), median(hostOneCpu));
    std::printf("  ratio zemwma --block 1 / --block 4096:  wall %.2f, processor %.2f  (goal at most 3)\n",
                median(hostOne) / median(hostBlock), median(hostOneCpu) / median(hostBlockCpu));
    std::printf("  ratio zemwma --block 4096 / ffmpeg:     wall %.2f, processor %.2f  (processes)\n",
                median(hostBlock) / median(ffmpeg), median(hostBlockCpu) / median(ffmpegCpu));

    // Resident memory varies by a few pages from run to run: the least of a few runs is compared.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    long rss[2] = {0, 0};
    const int lengths[2] = {60, 3600};
    for (int i = 0; i < 2; ++i) {
        const fs::path file = makeWma2(dir, lengths[i]);
        long least = -1, most = -1;
        for (int run = 0; run < runs; ++run) {
            const ChildRun child = runChild({self.string(), "--decode", file.string()});
            if (child.status != 0) {
                std::fprintf(stderr, "decoding %s in a child failed (%d)\n", file.c_str(), child.status);
                return 6;
            }
            least = least < 0 ? child.maxRssKiB : std::min(least, child.maxRssKiB);
            most = std::max(most, child.maxRssKiB);
        }
        rss[i] = least;
        std::printf("  peak memory, %2d-minute file: %ld KiB (runs between %ld and %ld KiB)\n", lengths[i] / 60, least,
                    least, most);
    }
    std::printf("  peak memory difference, 60 minutes less 1 minute: %+ld KiB\n", rss[1] - rss[0]);
    if (removeDir) fs::remove_all(dir);
    return 0;
}
