// How far a decoder restarted in mid-stream strays from the decode from the start in WMA 1/2
// streams whose high bands the codec fills with noise: the noise generator's place is all the
// decode so far, so a restart draws other noise for those bands. For music-like signals encoded
// by ffmpeg at low bit rates, the decoder is restarted (as the reader's seek does it: lead learned
// from the start, reset, fed from two packets before the target) at many places; for one second
// after each the difference from the continuous decode is measured against the signal: RMS level
// of the difference relative to the signal's, and the largest sample difference.
//
// Usage: seek_noise_report [--places N] [--keep DIR]
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "zem/codec/audio_decoder.h"

namespace {

namespace fs = std::filesystem;
using zem::codec::AudioDecoder;
using zem::codec::DecodedAudio;
using zem::codec::WaveFormat;

struct Packet {
    std::vector<uint8_t> bytes;
    int64_t time100ns;
};

bool demux(const fs::path& file, WaveFormat& format, std::vector<Packet>& packets) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0) return false;
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&context);
        return false;
    }
    const AVCodecParameters* par = context->streams[index]->codecpar;
    format.formatTag = static_cast<uint16_t>(par->codec_tag);
    format.channels = static_cast<uint16_t>(par->ch_layout.nb_channels);
    format.samplesPerSec = static_cast<uint32_t>(par->sample_rate);
    format.avgBytesPerSec = static_cast<uint32_t>(par->bit_rate / 8);
    format.blockAlign = static_cast<uint16_t>(par->block_align);
    format.bitsPerSample = 16;
    format.extraData.assign(par->extradata, par->extradata + par->extradata_size);
    const AVRational timeBase = context->streams[index]->time_base;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        if (packet->stream_index == index)
            packets.push_back({std::vector<uint8_t>(packet->data, packet->data + packet->size),
                               av_rescale_q(packet->pts, timeBase, AVRational{1, 10'000'000})});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return true;
}

// Interleaved samples by frame index on the stream's timeline.
struct Timeline {
    std::vector<int16_t> samples;
    int64_t first = 0;
    void put(const DecodedAudio& out, unsigned channels) {
        if (out.frames <= 0) return;
        if (samples.empty()) first = out.firstFrame;
        const size_t at = static_cast<size_t>(out.firstFrame - first) * channels;
        samples.resize(std::max(samples.size(), at + static_cast<size_t>(out.frames) * channels));
        std::copy_n(reinterpret_cast<const int16_t*>(out.pcm.data()), out.frames * channels, samples.begin() + at);
    }
};

struct Stray {
    double levelDb = -200;  // RMS of the difference against the RMS of the signal
    int largest = 0;        // largest sample difference
    bool placed = true;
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
    std::printf("restart in mid-stream against the decode from the start, %d places, 1 s after each\n", places);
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
            WaveFormat format;
            std::vector<Packet> packets;
            if (!demux(file, format, packets) || packets.size() < 20) return 3;
            const unsigned channels = format.channels;
            const auto rate = static_cast<int64_t>(format.samplesPerSec);

            auto made = AudioDecoder::create(format, 16);
            if (!made) return 4;
            Timeline whole;
            DecodedAudio out;
            for (const Packet& p : packets) {
                (void)made.value()->decode(p.bytes, p.time100ns, out);
                whole.put(out, channels);
            }
            (void)made.value()->flush(out);
            whole.put(out, channels);

            std::mt19937 random(15);
            std::uniform_int_distribution<size_t> anywhere(20, packets.size() - 10);
            std::vector<Stray> strays;
            for (int k = 0; k < places; ++k) {
                const size_t target = anywhere(random);
                auto decoder = AudioDecoder::create(format, 16);
                if (!decoder) return 4;
                // As the reader does: from the start until three packets have given output.
                for (size_t i = 0, productive = 0; i < packets.size() && productive < 3; ++i) {
                    (void)decoder.value()->decode(packets[i].bytes, packets[i].time100ns, out);
                    if (out.frames > 0) ++productive;
                }
                if (!decoder.value()->reset()) return 5;
                Timeline restarted;
                bool placed = true;
                for (size_t i = target - 2; i < packets.size() && restarted.samples.size() < size_t(rate) * channels * 2;
                     ++i) {
                    (void)decoder.value()->decode(packets[i].bytes, packets[i].time100ns, out);
                    if (out.frames > 0 && !out.exactPosition) placed = false;
                    restarted.put(out, channels);
                }
                Stray stray;
                stray.placed = placed;
                double difference = 0, level = 0;
                size_t n = 0;
                // One second from the restart's first frame.
                const size_t count = std::min<size_t>(restarted.samples.size(), size_t(rate) * channels);
                for (size_t i = 0; i < count; ++i) {
                    const int64_t at = (restarted.first - whole.first) * channels + static_cast<int64_t>(i);
                    if (at < 0 || at >= static_cast<int64_t>(whole.samples.size())) continue;
                    const int a = whole.samples[static_cast<size_t>(at)], b = restarted.samples[i];
                    difference += double(a - b) * double(a - b);
                    level += double(a) * double(a);
                    stray.largest = std::max(stray.largest, std::abs(a - b));
                    ++n;
                }
                if (n == 0 || level == 0) continue;
                stray.levelDb = difference == 0 ? -200 : 10 * std::log10(difference / level);
                strays.push_back(stray);
            }
            std::sort(strays.begin(), strays.end(), [](const Stray& a, const Stray& b) { return a.levelDb < b.levelDb; });
            const bool allPlaced = std::all_of(strays.begin(), strays.end(), [](const Stray& s) { return s.placed; });
            int largest = 0;
            for (const Stray& s : strays) largest = std::max(largest, s.largest);
            if (strays.back().levelDb <= -200) {
                std::printf("  %-34s %-27s identical at every place%s\n", coding.name, signal.name,
                            allPlaced ? "" : " (some restarts not placed)");
                continue;
            }
            std::printf("  %-34s %-27s difference %6.1f dB median, %6.1f dB worst; largest %5d of 32767%s\n",
                        coding.name, signal.name, strays[strays.size() / 2].levelDb, strays.back().levelDb, largest,
                        allPlaced ? "" : " (some restarts not placed)");
        }
    }
    if (removeDir) fs::remove_all(dir);
    return 0;
}
