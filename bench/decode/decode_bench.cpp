// Decodes a 10-minute 128 kbps WMA 2 file through the runtime's synchronous
// reader and with `ffmpeg -i FILE -f s16le -y /dev/null`, and prints both times
// (best of three runs each); then the reader's peak resident memory after
// decoding a 1-minute and a 60-minute file, each in a process of its own.
//
// Usage: decode_bench [--bin DIR]            the whole comparison (DIR holds wmvcore.so)
//        decode_bench --decode FILE [--bin DIR]  decode FILE alone, print bytes and VmHWM
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "atl/comptr.h"
#include "ole/ole.h"
#include "wmf/wmsdk.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using zem::atl::ComPtr;

// The value "." doubles as "not set": main replaces it from ZEMWMA_BIN or the program's own
// location, and decodeInChild hands the result on with --bin.
std::string binDir = ".";

int run(const std::string& command) { return std::system(command.c_str()); }

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Peak resident set of this process, in KiB.
long peakKiB() {
    // VmHWM is a high-water mark that does not fall when memory is freed, so two files measured in
    // one process would share the larger peak.
    std::ifstream status("/proc/self/status");
    std::string line;
    // The label is 6 characters long; strtol skips the blanks after it and stops at the unit, so
    // "VmHWM:    5120 kB" gives 5120.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The module stays loaded for the life of the process, because the returned pointer leads into its
// code. Failures end the program with status 2, so callers need no null check.
PFN_WMCreateSyncReader loadReaderFactory() {
    const std::string path = binDir + "/wmvcore.so";
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        std::exit(2);
    }
    auto factory = reinterpret_cast<PFN_WMCreateSyncReader>(GetProcAddress(module, "WMCreateSyncReader"));
    if (!factory) {
        std::fprintf(stderr, "no WMCreateSyncReader in %s\n", path.c_str());
        std::exit(2);
    }
    return factory;
}

// What the component does: first audio output, discrete PCM, decoded samples of that stream.
ComPtr<IWMSyncReader> openReader(PFN_WMCreateSyncReader factory, const fs::path& file, WORD& stream) {
    ComPtr<IWMSyncReader> reader;
    if (FAILED(factory(nullptr, WMT_RIGHT_PLAYBACK, reader.put()))) std::exit(3);
    stream = 0;
    const std::string narrow = file.string();
    // Each byte becomes one UTF-16 unit, which is exact for ASCII paths.
    const std::u16string name(narrow.begin(), narrow.end());
    if (FAILED(reader->Open(name.c_str()))) {
        std::fprintf(stderr, "cannot open %s\n", narrow.c_str());
        std::exit(3);
    }
    const BOOL on = TRUE;
    // The last argument is the size of the BOOL in bytes.
    reader->SetOutputSetting(0, g_wszEnableDiscreteOutput, WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&on), 4);
    reader->GetStreamNumberForOutput(0, &stream);
    WMT_STREAM_SELECTION selected = WMT_ON;
    reader->SetStreamsSelected(1, &stream, &selected);
    // FALSE asks for decoded samples; TRUE would deliver the compressed ones, and the byte counts
    // would no longer be PCM.
    reader->SetReadStreamSamples(stream, FALSE);
    // A duration of 0 means up to the end of the file.
    reader->SetRange(0, 0);
    return reader;
}

// Reads `limit` bytes of PCM or to the end.
uint64_t readSamples(IWMSyncReader* reader, WORD stream, uint64_t limit = UINT64_MAX) {
    uint64_t bytes = 0;
    // The limit is tested before a read, not within one, so the total can pass it by part of the
    // last sample.
    while (bytes < limit) {
        // Declared inside the loop so that each buffer is released before the next one is
        // requested; holding them would raise the peak memory being measured.
        ComPtr<INSSBuffer> sample;
        QWORD time, duration;
        DWORD flags, output;
        WORD number;
        const HRESULT hr = reader->GetNextSample(stream, sample.put(), &time, &duration, &flags, &output, &number);
        // This code is itself a failure HRESULT, so it must be tested before FAILED or the normal
        // end of a file would exit with status 4.
        if (hr == NS_E_NO_MORE_SAMPLES) break;
        if (FAILED(hr)) std::exit(4);
        DWORD length = 0;
        BYTE* data = nullptr;
        sample->GetBufferAndLength(&data, &length);
        bytes += length;
    }
    return bytes;
}

// Opening and closing lie inside this call, so main's timing includes them, while loading the
// module does not count.
uint64_t decodeWithReader(PFN_WMCreateSyncReader factory, const fs::path& file) {
    WORD stream = 0;
    ComPtr<IWMSyncReader> reader = openReader(factory, file, stream);
    const uint64_t bytes = readSamples(reader.get(), stream);
    reader->Close();
    return bytes;
}

// SetRange to a time and the first second after it, as a seek followed by a read.
double timeRange(PFN_WMCreateSyncReader factory, const fs::path& file, QWORD start) {
    WORD stream = 0;
    ComPtr<IWMSyncReader> reader = openReader(factory, file, stream);
    // The clock starts after the file is open, so only the seek and the read that follows are
    // measured.
    const auto begin = Clock::now();
    reader->SetRange(start, 0);
    // One second of 16-bit stereo at 44100 Hz is 44100 * 4 = 176400 bytes.
    readSamples(reader.get(), stream, 44100 * 4);
    return seconds(begin);
}

// The name carries the length and bitrate, as in "10min-128k", and an existing file is reused.
// After changing the signal below, delete the old files or they will still be used.
fs::path makeFile(int minutes, const char* bitrate = "128k") {
    const fs::path file = fs::temp_directory_path() /
                          ("zem-decode-bench-" + std::to_string(minutes) + "min-" + bitrate + ".wma");
    if (!fs::exists(file)) {
        // The tone and the noise are one channel each; amerge joins them into the left and right
        // of a stereo stream.
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i \"sine=f=440:d=" + std::to_string(minutes * 60) +
            ":sample_rate=44100\" -f lavfi -i \"anoisesrc=d=" + std::to_string(minutes * 60) +
            ":c=pink:r=44100:a=0.1\" -filter_complex amerge=inputs=2 -c:a wmav2 -b:a " + bitrate + " '" + file.string() + "'";
        if (run(command) != 0) {
            std::fprintf(stderr, "ffmpeg cannot make %s\n", file.c_str());
            std::exit(5);
        }
    }
    return file;
}

int decodeAlone(const fs::path& file) {
    const PFN_WMCreateSyncReader factory = loadReaderFactory();
    // Taken after the module is loaded, so the rise from here to the final peak belongs to opening
    // and decoding.
    const long before = peakKiB();
    const uint64_t bytes = decodeWithReader(factory, file);
    // decodeInChild parses these three numbers, so their order and format must change together
    // with its fscanf.
    std::printf("%llu %ld %ld\n", static_cast<unsigned long long>(bytes), before, peakKiB());
    return 0;
}

struct AloneResult {
    unsigned long long bytes = 0;
    long before = 0;
    long peak = 0;
};

AloneResult decodeInChild(const char* self, const fs::path& file) {
    // The child gets the already resolved folder, so both processes load the same module; the
    // quotes keep paths with spaces in one piece.
    const std::string command = std::string("'") + self + "' --bin '" + binDir + "' --decode '" + file.string() + "'";
    AloneResult result;
    FILE* pipe = popen(command.c_str(), "r");
    // A child that fails exits before printing, so fewer than three numbers are read and the
    // benchmark stops here.
    if (!pipe || std::fscanf(pipe, "%llu %ld %ld", &result.bytes, &result.before, &result.peak) != 3) std::exit(6);
    pclose(pipe);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const char* decodeOnly = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--bin") && i + 1 < argc) binDir = argv[++i];
        else if (!std::strcmp(argv[i], "--decode") && i + 1 < argc) decodeOnly = argv[++i];
    }
    if (const char* env = std::getenv("ZEMWMA_BIN"); env && binDir == ".") binDir = env;
    // Two levels up from the program, then bin: /x/build/bench/decode_bench looks in /x/build/bin.
    if (binDir == ".") binDir = fs::absolute(argv[0]).parent_path().parent_path() / "bin";
    // Leaves before any file is made or timed, so the child's peak covers the decode alone.
    if (decodeOnly) return decodeAlone(decodeOnly);

    const fs::path tenMinutes = makeFile(10);
    const PFN_WMCreateSyncReader factory = loadReaderFactory();
    double ours = 1e9, theirs = 1e9;
    uint64_t bytes = 0;
    // The two decoders take turns within each round, so a change in machine load touches both; the
    // minimum then drops the disturbed runs.
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        bytes = decodeWithReader(factory, tenMinutes);
        ours = std::min(ours, seconds(start));
        start = Clock::now();
        if (run("ffmpeg -nostdin -v error -i '" + tenMinutes.string() + "' -f s16le -y /dev/null") != 0) return 7;
        theirs = std::min(theirs, seconds(start));
    }
    std::printf("10-minute WMA 2, 128 kbps, 44100 Hz stereo: %llu PCM bytes\n", static_cast<unsigned long long>(bytes));
    std::printf("  reader (GetNextSample to the end): %.3f s\n", ours);
    std::printf("  ffmpeg -i FILE -f s16le -y /dev/null: %.3f s\n", theirs);
    std::printf("  ratio reader / ffmpeg: %.2f\n", ours / theirs);

    // Both restart the decoder near the target; the 32 kbps stream's high bands are noise-filled.
    const double seekPlain = timeRange(factory, tenMinutes, 5ull * 60 * 10'000'000);
    // Times are in units of 100 ns: 5 * 60 * 10,000,000 = 3,000,000,000, too large for a signed
    // 32-bit int, hence the ull.
    const double seekNoiseFilled = timeRange(factory, makeFile(10, "32k"), 5ull * 60 * 10'000'000);
    std::printf("SetRange to 5:00 and one second read: %.3f s (128 kbps), %.3f s (32 kbps, noise-filled)\n",
                seekPlain, seekNoiseFilled);

    const AloneResult shortRun = decodeInChild(argv[0], makeFile(1));
    const AloneResult longRun = decodeInChild(argv[0], makeFile(60));
    std::printf("peak resident memory (VmHWM) of a process that decodes one file:\n");
    std::printf("   1 minute: %ld KiB (%ld KiB before decoding), %llu PCM bytes\n", shortRun.peak, shortRun.before,
                shortRun.bytes);
    std::printf("  60 minutes: %ld KiB (%ld KiB before decoding), %llu PCM bytes\n", longRun.peak, longRun.before,
                longRun.bytes);
    const bool fast = ours <= theirs;
    // A file 60 times longer may add less than 1 MiB: peaks of 9000 and 9300 KiB pass, 9000 and
    // 10024 do not.
    const bool flat = longRun.peak - shortRun.peak < 1024;
    std::printf("%s, %s\n", fast ? "no slower than ffmpeg" : "SLOWER than ffmpeg",
                flat ? "memory does not grow with the file" : "MEMORY GROWS with the file");
    // The seek times are only printed; speed and memory alone decide the exit status.
    return fast && flat ? 0 : 1;
}
