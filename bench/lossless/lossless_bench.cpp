// WMA 9 Lossless as zemwma makes it against FLAC on the same inputs in the same run: file size
// and encode time against `flac -5` and `flac -8`, and the decode time of both through ffmpeg
// (libavcodec). Each of our files is checked to decode to exactly its input.
//
// Inputs: the audio of every file in the shared samples directory that ffmpeg decodes, looped to
// a minute at 44100 Hz stereo (skipped with a line when there is no such directory), and
// synthetic music-like signals of a minute (16-bit 44.1 kHz stereo and 24-bit 48 kHz stereo).
// Without the flac program the FLAC columns are skipped.
//
// Usage: lossless_bench [--seconds S] [--samples DIR] [--keep DIR]
#include <sys/resource.h>
#include <sys/wait.h>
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

namespace {

namespace fs = std::filesystem;

// Builds a set of WAV inputs, encodes each one with zemwma and, when it is installed, with flac at
// two levels, and prints one table row per input and then the totals. The inputs are gathered
// first into one list; the main loop then takes each entry through encoding, a comparison of
// decoded samples by MD5, and timed decoding. External programs run through the shell, and their
// cost is read as the growth of this process's child CPU counters, so timed commands have to run
// one after another. A failed encode or a decoded mismatch makes the exit status 1.
std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

// RUSAGE_CHILDREN covers only children that have ended and been waited for. std::system waits, so
// a command's time is in the counters as soon as it returns.
double childCpu() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a shell command; the processor time it took, or a negative value when it failed.
double timed(const std::string& command) {
    const double before = childCpu();
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    // A real difference of the counters cannot be negative, so -1 is free to mark failure. A
    // non-zero exit code of the command counts as failure too.
    if (status != 0) return -1;
    return childCpu() - before;
}

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The bytes go out in the host's own order, which matches the little-endian fields of a WAV file
// on a little-endian host.
void put16(std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }
void put32(std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }

// Partials with vibrato and note envelopes, channels related but not equal, a little noise.
void writeMusic(const fs::path& file, double seconds, uint32_t rate, int bits) {
    const auto frames = static_cast<size_t>(seconds * rate);
    const int bytes = bits / 8;
    std::ofstream out(file, std::ios::binary);
    // Two channels per frame: 60 s at 44100 Hz and 16 bits is 2,646,000 frames and 10,584,000
    // bytes.
    const auto dataBytes = static_cast<uint32_t>(frames * 2 * bytes);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the fmt chunk and
    // 8 for the data chunk's header make 36.
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    // Format tag 1 is integer PCM; the 2 after it is the channel count.
    put16(out, 1);
    put16(out, 2);
    put32(out, rate);
    put32(out, rate * 2 * bytes);
    put16(out, static_cast<uint16_t>(2 * bytes));
    put16(out, static_cast<uint16_t>(bits));
    out.write("data", 4);
    put32(out, dataBytes);
    // The fixed seed gives the same noise on each run, so file sizes can be compared between runs.
    std::mt19937 noise(11);
    std::normal_distribution<double> hiss(0, 1);
    const double notes[] = {220.0, 246.9, 261.6, 293.7, 329.6, 349.2, 392.0, 440.0};
    // The largest positive sample: 32767 for 16 bits, 8388607 for 24.
    const double full = std::ldexp(1.0, bits - 1) - 1;
    std::vector<char> buffer;
    buffer.reserve(frames * 2 * bytes);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // A new note starts every half second and the eight repeat after 4 s; t = 2.6 gives
        // int(5.2) = 5, the 349.2 Hz note.
        const int note = static_cast<int>(t * 2) % 8;
        const double f = notes[note] * (1 + 0.004 * std::sin(2 * M_PI * 5.5 * t));
        // Restarts with each note: 1.0 at its start, falling to about 0.36 just before the next
        // one.
        const double envelope = 0.3 + 0.7 * std::exp(-std::fmod(t, 0.5) * 5);
        for (int c = 0; c < 2; ++c) {
            double v = 0;
            for (int k = 1; k <= 6; ++k) v += std::sin(2 * M_PI * f * k * t + c * 0.4 * k) / (k * k * 0.6 + 1);
            // The phase offset by c and a separate noise draw per channel keep left and right from
            // being identical.
            v = 0.3 * envelope * v + 0.3 * std::sin(2 * M_PI * notes[(note + 4) % 8] / 2 * t + c) + 0.0005 * hiss(noise);
            // Clamping before scaling keeps loud peaks from wrapping around when only the low
            // bytes are stored.
            const auto s = static_cast<int32_t>(std::lround(std::clamp(v, -1.0, 1.0) * full));
            // Lowest byte first; for 24 bits the low three bytes of the two's complement value
            // keep its sign.
            for (int b = 0; b < bytes; ++b) buffer.push_back(static_cast<char>(s >> (8 * b)));
        }
    }
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

// One row of the table. The profile has to fit the WAV's rate and depth, and the stem of the WAV's
// name also names the encoded files, so stems must differ.
struct Input {
    std::string name;
    fs::path wav;
    const char* profile;
    int bits;
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    fs::path samples = fs::path(ZEM_SOURCE_DIR) / ".." / "shared" / "samples";
    fs::path keep;
    // Options are read in pairs; an unknown name, or a last option without a value, is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--samples")) samples = argv[i + 1];
        else if (!std::strcmp(argv[i], "--keep")) keep = argv[i + 1];
    }
    if (!have("ffmpeg")) {
        std::puts("lossless_bench: ffmpeg is not installed; nothing to compare with");
        return 0;
    }
    const bool flac = have("flac");
    // The process id keeps simultaneous runs out of each other's files. A directory given with
    // --keep is used as it is and not deleted at the end.
    const fs::path dir = keep.empty() ? fs::temp_directory_path() / ("lossless-bench-" + std::to_string(getpid())) : keep;
    fs::create_directories(dir);
    const fs::path zemwma = fs::path(ZEM_BIN_DIR) / "zemwma";
    const std::string secondsText = std::to_string(seconds);

    std::vector<Input> inputs;
    if (fs::is_directory(samples)) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(samples))
            if (entry.path().extension() == ".wma") files.push_back(entry.path());
        // Directory iteration has no defined order; sorting keeps the rows in the same order
        // between runs.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const fs::path wav = dir / (file.stem().string() + ".wav");
            // The input is repeated without end, so -t is what stops ffmpeg.
            const std::string make = "ffmpeg -nostdin -y -v error -stream_loop -1 -i " + quote(file) + " -t " + secondsText +
                                     " -ar 44100 -ac 2 -c:a pcm_s16le " + quote(wav);
            if (timed(make) < 0 || fs::file_size(wav) < 1000) continue;  // not decodable
            inputs.push_back({file.stem().string() + " (looped)", wav, "Lossless 44 kHz, 16 bit, stereo", 16});
        }
    } else {
        std::printf("lossless_bench: no samples directory %s; synthetic inputs only\n", samples.string().c_str());
    }
    writeMusic(dir / "music16.wav", seconds, 44100, 16);
    inputs.push_back({"synthetic music 16-bit 44.1 kHz", dir / "music16.wav", "Lossless 44 kHz, 16 bit, stereo", 16});
    writeMusic(dir / "music24.wav", seconds, 48000, 24);
    inputs.push_back({"synthetic music 24-bit 48 kHz", dir / "music24.wav", "Lossless 48 kHz, 24 bit, stereo", 24});

    if (!flac) std::puts("lossless_bench: flac is not installed; the FLAC columns are skipped");
    std::printf("%-40s %10s %10s %10s %7s %7s | %7s %7s %7s | %7s %7s | exact\n", "input", "ours", "flac -5",
                "flac -8", "/-5", "/-8", "enc s", "-5 s", "-8 s", "dec s", "flac s");
    uintmax_t totalOurs = 0, totalFlac5 = 0, totalFlac8 = 0;
    double encOurs = 0, enc5 = 0;
    bool allExact = true;
    for (const Input& in : inputs) {
        const fs::path ours = dir / (in.wav.stem().string() + ".wma");
        const fs::path f5 = dir / (in.wav.stem().string() + "-5.flac");
        const fs::path f8 = dir / (in.wav.stem().string() + "-8.flac");
        const double tOurs = timed(quote(zemwma) + " encode " + quote(in.wav) + " " + quote(ours) + " --profile " +
                                   quote(in.profile));
        if (tOurs < 0) {
            std::printf("%-40s zemwma encode failed\n", in.name.c_str());
            // The input gets no figures and stays out of the totals, but the run still ends with
            // status 1.
            allExact = false;
            continue;
        }
        // Both files are decoded to the same raw sample format, so the hashes compare samples and
        // not containers.
        const char* format = in.bits == 24 ? "s24le" : "s16le";
        const std::string pcmOf = std::string(" -f ") + format + " - | md5sum";
        const auto md5 = [&](const fs::path& f) {
            std::string out;
            if (FILE* p = popen(("ffmpeg -nostdin -v quiet -i " + quote(f) + pcmOf).c_str(), "r")) {
                char line[128] = {};
                if (fgets(line, sizeof line, p)) out = line;
                pclose(p);
            }
            return out;
        };
        const bool exact = md5(ours) == md5(in.wav);
        allExact = allExact && exact;
        // Decoded a second time with the output discarded, so that hashing is not part of the
        // figure.
        const double tDec = timed("ffmpeg -nostdin -v error -i " + quote(ours) + " -f " + format + " -y /dev/null");
        const uintmax_t sOurs = fs::file_size(ours);
        // These zeros are printed when flac is missing, and the ratios below test for them before
        // dividing.
        double t5 = 0, t8 = 0, tDecFlac = 0;
        uintmax_t s5 = 0, s8 = 0;
        if (flac) {
            t5 = timed("flac -5 -f -s -o " + quote(f5) + " " + quote(in.wav));
            t8 = timed("flac -8 -f -s -o " + quote(f8) + " " + quote(in.wav));
            s5 = fs::file_size(f5);
            s8 = fs::file_size(f8);
            tDecFlac = timed("ffmpeg -nostdin -v error -i " + quote(f5) + " -f " + format + " -y /dev/null");
        }
        std::printf("%-40s %10ju %10ju %10ju %7.4f %7.4f | %7.2f %7.2f %7.2f | %7.2f %7.2f | %s\n", in.name.c_str(), sOurs, s5,
                    s8, s5 ? double(sOurs) / s5 : 0.0, s8 ? double(sOurs) / s8 : 0.0, tOurs, t5, t8, tDec, tDecFlac,
                    exact ? "yes" : "NO");
        totalOurs += sOurs;
        totalFlac5 += s5;
        totalFlac8 += s8;
        encOurs += tOurs;
        enc5 += t5;
    }
    if (flac && totalFlac5 > 0) {
        std::printf("total: ours %ju, flac -5 %ju (%.4f, goal at most 1.05), flac -8 %ju (%.4f); encode %.2f s against flac -5 %.2f s (%.1fx)\n",
                    totalOurs, totalFlac5, double(totalOurs) / totalFlac5, totalFlac8, double(totalOurs) / totalFlac8,
                    encOurs, enc5, enc5 > 0 ? encOurs / enc5 : 0.0);
    }
    std::printf("every file decodes to its input: %s\n", allExact ? "yes" : "NO");
    if (keep.empty()) fs::remove_all(dir);
    return allExact ? 0 : 1;
}
