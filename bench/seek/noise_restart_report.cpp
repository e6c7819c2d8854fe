// How far a seek strays from the decode from the start in WMA 1/2 streams whose high bands the
// codec fills with noise: the noise generator's place is all the decode so far, so the decoder
// that the reader restarts near the target draws other noise for those bands. For music-like
// signals encoded by ffmpeg at low bit rates, the runtime's reader is sent (SetRange) to many
// frames; for one second after each, what it delivers is compared with its decode from the
// start: RMS level of the difference relative to the signal's, the largest sample difference,
// how many came out identical (the generator happened to stand where the decode from the start
// has it), and whether every seek was placed exactly (its first sample's time is the target's,
// and the frames match better there than one frame either way). Also the slowest seek.
//
// Usage: seek_noise_report [--places N] [--keep DIR]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "atl/comptr.h"
#include "ole/ole.h"
#include "wmf/wmsdk.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zem::atl::ComPtr;

PFN_WMCreateSyncReader readerFactory() {
    const std::string path = std::string(ZEM_BIN_DIR) + "/wmvcore.so";
    HMODULE module = LoadLibraryA(path.c_str());
    auto factory = module ? reinterpret_cast<PFN_WMCreateSyncReader>(GetProcAddress(module, "WMCreateSyncReader"))
                          : nullptr;
    if (!factory) {
        std::fprintf(stderr, "cannot load the reader from %s\n", path.c_str());
        std::exit(2);
    }
    return factory;
}

// As the component opens a file: the first output, discrete PCM of its stream.
struct Opened {
    ComPtr<IWMSyncReader> reader;
    WORD stream = 0;
    WAVEFORMATEX format{};
};

bool open(PFN_WMCreateSyncReader factory, const fs::path& file, Opened& opened) {
    if (FAILED(factory(nullptr, WMT_RIGHT_PLAYBACK, opened.reader.put()))) return false;
    IWMSyncReader* reader = opened.reader.get();
    const std::string narrow = file.string();
    const std::u16string name(narrow.begin(), narrow.end());
    if (FAILED(reader->Open(name.c_str()))) return false;
    const BOOL on = TRUE;
    reader->SetOutputSetting(0, g_wszEnableDiscreteOutput, WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&on), 4);
    ComPtr<IWMOutputMediaProps> props;
    DWORD size = 0;
    if (FAILED(reader->GetOutputFormat(0, 0, props.put())) || FAILED(props->GetMediaType(nullptr, &size))) return false;
    std::vector<uint64_t> block((size + 7) / 8);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    if (FAILED(props->GetMediaType(type, &size)) || type->cbFormat < sizeof(WAVEFORMATEX)) return false;
    std::memcpy(&opened.format, type->pbFormat, sizeof opened.format);
    reader->GetStreamNumberForOutput(0, &opened.stream);
    WMT_STREAM_SELECTION selected = WMT_ON;
    reader->SetStreamsSelected(1, &opened.stream, &selected);
    reader->SetReadStreamSamples(opened.stream, FALSE);
    return opened.format.wBitsPerSample == 16 && opened.format.nChannels > 0;
}

// Samples from the reader's position on, `limit` at most, and the first one's time.
std::vector<int16_t> read(const Opened& opened, size_t limit, QWORD* firstTime = nullptr) {
    std::vector<int16_t> samples;
    while (samples.size() < limit) {
        ComPtr<INSSBuffer> sample;
        QWORD time = 0;
        if (opened.reader->GetNextSample(opened.stream, sample.put(), &time, nullptr, nullptr, nullptr, nullptr) !=
            S_OK)
            break;
        if (samples.empty() && firstTime) *firstTime = time;
        BYTE* bytes = nullptr;
        DWORD length = 0;
        sample->GetBufferAndLength(&bytes, &length);
        const size_t at = samples.size();
        samples.resize(at + length / 2);
        std::memcpy(samples.data() + at, bytes, length / 2 * 2);
    }
    samples.resize(std::min(samples.size(), limit));
    return samples;
}

// RMS of the difference of `part` from `whole` at sample `at` against the RMS of the signal, in
// dB (-200 for none); the largest sample difference goes to `largest`.
double levelDb(const std::vector<int16_t>& part, const std::vector<int16_t>& whole, int64_t at, int* largest) {
    double difference = 0, level = 0;
    for (size_t i = 0; i < part.size(); ++i) {
        const int64_t j = at + static_cast<int64_t>(i);
        if (j < 0 || j >= static_cast<int64_t>(whole.size())) continue;
        const int a = whole[static_cast<size_t>(j)], b = part[i];
        difference += double(a - b) * double(a - b);
        level += double(a) * double(a);
        if (largest) *largest = std::max(*largest, std::abs(a - b));
    }
    if (level == 0) return 0;
    return difference == 0 ? -200 : 10 * std::log10(difference / level);
}

struct Stray {
    double levelDb = -200;  // the difference at the target
    double shiftedDb = 0;   // the same one frame either way, the closer of the two
    int largest = 0;        // largest sample difference
    bool placed = true;
    double ms = 0;          // SetRange and the read of the second after it
};

}  // namespace

int main(int argc, char** argv) {
    int places = 40;
    fs::path dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--places" && i + 1 < argc) places = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--keep" && i + 1 < argc) dir = argv[++i];
    }
    const bool removeDir = dir.empty();
    if (removeDir) dir = fs::temp_directory_path() / ("zem-noise-report-" + std::to_string(getpid()));
    fs::create_directories(dir);

    // Two minutes each: chords with a beat and decaying notes, a voice-like band of noise
    // bursts, and a bright pad over noise.
    const struct {
        const char* name;
        const char* source;
    } signals[] = {
        {"piano-like notes",
         "aevalsrc='0.3*sin(2*PI*220*t)*exp(-3*mod(t,0.5))+0.2*sin(2*PI*330*t)*exp(-2*mod(t+0.25,0.5))+"
         "0.1*sin(2*PI*1320*t)*exp(-6*mod(t,0.5))+0.05*sin(2*PI*5280*t)*exp(-9*mod(t,0.25))':s=44100:d=120"},
        {"pad over noise",
         "aevalsrc='0.2*sin(2*PI*(440+3*sin(t))*t)+0.2*sin(2*PI*554*t)+0.15*sin(2*PI*659*t)+0.05*(random(0)-0.5)':"
         "s=44100:d=120"},
        {"noise bursts (voice-like)",
         "aevalsrc='(random(0)-0.5)*0.4*(0.5+0.5*sin(2*PI*3*t))*gt(sin(2*PI*0.7*t),-0.3)+0.1*sin(2*PI*180*t)':"
         "s=44100:d=120"},
    };
    const struct {
        const char* name;
        const char* args;
    } codings[] = {
        {"WMA 2, 44100 Hz stereo, 32 kbps", "-ac 2 -c:a wmav2 -b:a 32k"},
        {"WMA 2, 22050 Hz mono, 24 kbps", "-ac 1 -ar 22050 -c:a wmav2 -b:a 24k"},
        {"WMA 1, 32000 Hz stereo, 32 kbps", "-ac 2 -ar 32000 -c:a wmav1 -b:a 32k"},
        // Without noise filling a restart gives the same bytes: the check that the measure is sound.
        {"WMA 2, 44100 Hz stereo, 128 kbps", "-ac 2 -c:a wmav2 -b:a 128k"},
    };
    const PFN_WMCreateSyncReader factory = readerFactory();
    int status = 0;
    std::printf("seeks through the reader against its decode from the start, %d places, 1 s after each\n", places);
    for (const auto& coding : codings) {
        for (const auto& signal : signals) {
            const fs::path file = dir / ("noise-" +
                                         std::to_string(&coding - codings) + "-" + std::to_string(&signal - signals) +
                                         ".wma");
            if (!fs::exists(file)) {
                const std::string make = std::string("ffmpeg -v error -nostdin -y -f lavfi -i \"") + signal.source +
                                         "\" " + coding.args + " '" + file.string() + "'";
                if (std::system(make.c_str()) != 0) return 2;
            }
            Opened opened;
            if (!open(factory, file, opened)) return 3;
            const unsigned channels = opened.format.nChannels;
            const auto rate = static_cast<int64_t>(opened.format.nSamplesPerSec);
            if (opened.reader->SetRange(0, 0) != S_OK) return 4;
            const std::vector<int16_t> whole = read(opened, SIZE_MAX);
            const int64_t frames = static_cast<int64_t>(whole.size() / channels);
            if (frames < rate * 10) return 4;

            std::mt19937 random(15);
            std::uniform_int_distribution<int64_t> anywhere(rate * 2, frames - rate * 2);
            std::vector<Stray> strays;
            for (int k = 0; k < places; ++k) {
                const int64_t target = anywhere(random);
                Stray stray;
                QWORD firstTime = 0;
                const auto begin = Clock::now();
                if (opened.reader->SetRange(static_cast<QWORD>((target * 10'000'000 + rate - 1) / rate), 0) != S_OK)
                    return 5;
                const std::vector<int16_t> part = read(opened, static_cast<size_t>(rate) * channels, &firstTime);
                stray.ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
                const int64_t at = target * channels;
                stray.levelDb = levelDb(part, whole, at, &stray.largest);
                stray.shiftedDb = std::min(levelDb(part, whole, at - channels, nullptr),
                                           levelDb(part, whole, at + channels, nullptr));
                stray.placed = firstTime == static_cast<QWORD>(target * 10'000'000 / rate) &&
                               part.size() == static_cast<size_t>(rate) * channels && stray.levelDb < stray.shiftedDb;
                strays.push_back(stray);
            }
            std::sort(strays.begin(), strays.end(), [](const Stray& a, const Stray& b) { return a.levelDb < b.levelDb; });
            const bool allPlaced = std::all_of(strays.begin(), strays.end(), [](const Stray& s) { return s.placed; });
            int largest = 0, identical = 0;
            double slowest = 0, closestShift = 0;
            for (const Stray& s : strays) {
                largest = std::max(largest, s.largest);
                identical += s.levelDb <= -200;
                slowest = std::max(slowest, s.ms);
                closestShift = std::min(closestShift, s.shiftedDb);
            }
            std::printf("  %-34s %-27s ", coding.name, signal.name);
            const size_t differing = strays.size() - static_cast<size_t>(identical);
            if (differing == 0)
                std::printf("identical at every place");
            else
                std::printf("%2zu of %zu differ: %6.1f dB median, %6.1f dB worst, largest %4d of 32767", differing,
                            strays.size(), strays[static_cast<size_t>(identical) + differing / 2].levelDb,
                            strays.back().levelDb, largest);
            std::printf("; a frame off: %5.1f dB or more; %s; slowest seek %.1f ms\n", closestShift,
                        allPlaced ? "every seek placed" : "SOME SEEKS NOT PLACED", slowest);
            if (!allPlaced) status = 1;
        }
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("(%ld cores, load %.2f)\n", sysconf(_SC_NPROCESSORS_ONLN), load[0]);
    if (removeDir) fs::remove_all(dir);
    return status;
}
