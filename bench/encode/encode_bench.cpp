// Encodes 10 minutes of 44100 Hz stereo through AudioFileWMA3::WriteFile in arrays
// of 4096 frames, as a host does, with the default profile (WMA 2, 128 kbps), and
// the same audio from a WAV file with `ffmpeg -i IN.wav -c:a wmav2 -b:a 128k
// OUT.wma`; prints both times (best of a few runs each).
//
// Usage: encode_bench [--runs N] [--seconds S] [--keep DIR]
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

// Shared by the signal, the WAV header and the array header, which have to agree on it. A frame is
// two 16-bit samples, so the byte rate is kRate * 4 = 176400.
constexpr uint32_t kRate = 44100;
constexpr size_t kBlockFrames = 4096;

std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A tone with some noise, so that the encoder has real work to do.
std::vector<int16_t> makeSignal(size_t frames) {
    // Two samples per frame, interleaved: left at the even index, right at the odd one.
    std::vector<int16_t> pcm(frames * 2);
    // The fixed seed gives the same noise on each run, so that times from different runs compare
    // the same input.
    std::mt19937 noise(7);
    std::uniform_real_distribution<double> jitter(-0.02, 0.02);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // The peak is 0.4 + 0.02 = 0.42 of full scale, about 13762, so the cast to int16_t can't
        // overflow.
        pcm[2 * i] = static_cast<int16_t>(32767 * (0.4 * std::sin(2 * M_PI * 440 * t) + jitter(noise)));
        pcm[2 * i + 1] = static_cast<int16_t>(32767 * (0.4 * std::sin(2 * M_PI * 660 * t) + jitter(noise)));
    }
    return pcm;
}

// Writes the bytes in the machine's own order. WAV fields are little-endian, so the header relies
// on a little-endian host, as the samples written below do.
void put16(std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }
void put32(std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }

void writeWav(const fs::path& file, const std::vector<int16_t>& pcm) {
    std::ofstream out(file, std::ios::binary);
    // pcm counts samples, not frames, at 2 bytes each. The default 600 s give 26,460,000 frames
    // and 105,840,000 bytes, which fits the 32-bit size fields.
    const auto bytes = static_cast<uint32_t>(pcm.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for the
    // data chunk's header make 36.
    put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    // A 16-byte fmt chunk follows: PCM tag, 2 channels, sample rate, byte rate, 4 bytes per frame,
    // 16 bits per sample.
    put32(out, 16);
    put16(out, 1);
    put16(out, 2);
    put32(out, kRate);
    put32(out, kRate * 4);
    put16(out, 4);
    put16(out, 16);
    out.write("data", 4);
    put32(out, bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

// Loads the module just long enough to call its DllRegisterServer. A missing module, a missing
// export and a result other than S_OK all give false.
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
SAFEARRAY* makeArray(const int16_t* frames, size_t count) {
    // The 18-byte header plus 4 bytes per frame: a full block of 4096 frames takes 16402 bytes.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(18 + count * 4));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    auto* p = static_cast<uint8_t*>(data);
    // A WAVEFORMATEX as nine 16-bit words, with the 32-bit fields split low half first. 176400 is
    // 0x2B110, so it becomes 0xB110 and 0x0002. The final 0 says that no extra bytes follow.
    const uint16_t header[9] = {1, 2, static_cast<uint16_t>(kRate & 0xFFFF), static_cast<uint16_t>(kRate >> 16),
                                static_cast<uint16_t>((kRate * 4) & 0xFFFF), static_cast<uint16_t>((kRate * 4) >> 16),
                                4, 16, 0};
    std::memcpy(p, header, 18);
    std::memcpy(p + 18, frames, count * 4);
    // Ends the lock taken by SafeArrayAccessData; a locked array can't be destroyed by its owner
    // later.
    SafeArrayUnaccessData(array);
    return array;
}

// Creates a new file object for each call, so a timed run covers object creation, all the writes
// and CloseFile. The format is set before CreateFile, and the first result other than S_OK ends
// the attempt.
bool encodeThroughWriteFile(const std::vector<int16_t>& pcm, const fs::path& out) {
    CLSID clsid{};
    if (CLSIDFromProgID(u"ZemAudioFileWMA3.AudioFileWMA3", &clsid) != S_OK) return false;
    ComPtr<IAudioFileWMA3> file;
    if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMA3, file.put_void()) != S_OK) return false;
    ComPtr<IAudioFormatWMA> format;
    if (zem::hostkit::CreateAudioFormatWMA(format.put()) != S_OK || file->SetFormat(format.get()) != S_OK) return false;
    if (file->CreateFile(zem::atl::Bstr(out.string()).get()) != S_OK) return false;
    const size_t frames = pcm.size() / 2;
    // The last block may be shorter: 26,460,000 frames make 6459 full blocks and one of 3936.
    for (size_t first = 0; first < frames; first += kBlockFrames) {
        zem::atl::SafeArrayPtr array(makeArray(pcm.data() + first * 2, std::min(kBlockFrames, frames - first)));
        // WriteFile takes the address of an array pointer. It gets that of a local copy, while the
        // SafeArrayPtr keeps ownership and frees the array at the end of the pass.
        SAFEARRAY* passed = array.get();
        if (file->WriteFile(&passed) != S_OK) return false;
    }
    return file->CloseFile() == S_OK && fs::exists(out);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    double length = 600;
    fs::path dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Raised to at least 1, since atoi gives 0 for text that isn't a number and without a run
        // there would be no times to print.
        if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc) length = std::max(1.0, std::atof(argv[++i]));
        else if (arg == "--keep" && i + 1 < argc) dir = argv[++i];
    }
    bool removeDir = false;
    if (dir.empty()) {
        // mkdtemp replaces the six X in place, so it needs a writable string, and the changed
        // string is then the directory's name.
        std::string pattern = (fs::temp_directory_path() / "zem-encode-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return 2;
        dir = pattern;
        // Set just for the directory created here; one named with --keep may hold the user's files
        // and is left alone.
        removeDir = true;
    }
    fs::create_directories(dir);
    // Has to be set before the modules are loaded and registered below, so that the registry file
    // lies in the working directory.
    setenv("ZEM_REGISTRY_FILE", (dir / "registry.reg").c_str(), 1);
    if (CoInitialize(nullptr) < 0 || !registerModule("ZemAudioCompress3.so") || !registerModule("ZemAudioFileWMA3.so")) {
        std::fprintf(stderr, "cannot register the modules in %s\n", ZEM_BIN_DIR);
        return 3;
    }

    // The signal and the WAV file are made once, outside the timed part. Both encoders get the
    // same samples.
    const auto pcm = makeSignal(static_cast<size_t>(length * kRate));
    const fs::path wav = dir / "in.wav";
    writeWav(wav, pcm);

    double ours = 1e9, theirs = 1e9;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        if (!encodeThroughWriteFile(pcm, dir / "ours.wma")) {
            std::fprintf(stderr, "encoding through WriteFile failed\n");
            return 4;
        }
        ours = std::min(ours, seconds(Clock::now() - start));

        const std::string command = "ffmpeg -v error -nostdin -y -i " + quote(wav) + " -c:a wmav2 -b:a 128k " +
                                    quote(dir / "ffmpeg.wma");
        // Restarted after the command string is built, so this time is the ffmpeg process alone,
        // including its start and its reading of the WAV file.
        start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 5;
        }
        theirs = std::min(theirs, seconds(Clock::now() - start));
    }
    std::printf("encode %.0f s of 44100 Hz stereo, WMA 2 128 kbps, best of %d\n", length, runs);
    std::printf("  WriteFile(4096 frames):  %.3f s  (%.0fx real time), %ju bytes\n", ours, length / ours,
                static_cast<uintmax_t>(fs::file_size(dir / "ours.wma")));
    std::printf("  ffmpeg -c:a wmav2:       %.3f s  (%.0fx real time), %ju bytes\n", theirs, length / theirs,
                static_cast<uintmax_t>(fs::file_size(dir / "ffmpeg.wma")));
    std::printf("  ours / ffmpeg:           %.2f %s\n", ours / theirs, ours <= theirs ? "(at most ffmpeg's)" : "(SLOWER than ffmpeg)");
    // The COM pointers are local to encodeThroughWriteFile and already released, as they must be
    // before COM is shut down.
    CoUninitialize();
    // Comes after the report, which still reads the sizes of both output files from this
    // directory.
    if (removeDir) fs::remove_all(dir);
    return ours <= theirs ? 0 : 1;
}
