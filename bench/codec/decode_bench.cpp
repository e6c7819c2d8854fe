// Decodes a long WMA 2 file with AudioDecoder and with the ffmpeg command line and
// prints both times. Usage: codec_bench [file.wma]; without a file, ffmpeg makes a
// 10-minute 128 kbps stereo one in the temporary directory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "zem/codec/audio_decoder.h"
#include "zem/base/wave_format.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using zem::codec::AudioDecoder;
using zem::codec::DecodedAudio;
using zem::base::WaveFormat;

struct Packet {
    std::vector<uint8_t> bytes;
    // Presentation time in units of 100 ns, as decode() is given it.
    int64_t time100ns;
};

// The whole file in memory, so that decoding can be timed without reading or demuxing.
struct Stream {
    zem::base::WaveFormat format;
    std::vector<Packet> packets;
};

// libavformat is only the packet source here; the WAVEFORMATEX comes from its codec
// parameters, which hold the header's fields.
bool demux(const fs::path& file, Stream& out) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0) return false;
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&context);
        return false;
    }
    // Belongs to the context, so all that is needed from it is copied before the context is
    // closed.
    const AVCodecParameters* par = context->streams[index]->codecpar;
    out.format.formatTag = static_cast<uint16_t>(par->codec_tag);
    out.format.channels = static_cast<uint16_t>(par->ch_layout.nb_channels);
    out.format.samplesPerSec = static_cast<uint32_t>(par->sample_rate);
    // Bits to bytes: 128000 bits a second become 16000.
    out.format.avgBytesPerSec = static_cast<uint32_t>(par->bit_rate / 8);
    out.format.blockAlign = static_cast<uint16_t>(par->block_align);
    // Falls back to 16 when the container gives no sample size.
    out.format.bitsPerSample = static_cast<uint16_t>(par->bits_per_coded_sample ? par->bits_per_coded_sample : 16);
    out.format.extraData.assign(par->extradata, par->extradata + par->extradata_size);
    const AVRational timeBase = context->streams[index]->time_base;
    AVPacket* packet = av_packet_alloc();
    // Stops at the first negative result, which may be the end of the file or a read error; both
    // leave the packets read so far in out.
    while (av_read_frame(context, packet) >= 0) {
        // The bytes are copied because the packet's buffer is released below. With a time base of
        // 1/1000, a time of 1500 becomes 15,000,000 units of 100 ns.
        if (packet->stream_index == index)
            out.packets.push_back({std::vector<uint8_t>(packet->data, packet->data + packet->size),
                                   av_rescale_q(packet->pts, timeBase, AVRational{1, 10'000'000})});
        // Must run for packets of other streams too; av_read_frame() hands out a new reference
        // each time.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return true;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    fs::path file;
    if (argc > 1) {
        file = argv[1];
    } else {
        // The made file stays in the temporary directory, and later runs use it again instead of
        // encoding anew.
        file = fs::temp_directory_path() / "zem-codec-bench-10min.wma";
        if (!fs::exists(file)) {
            const std::string make = "ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:d=600:sample_rate=44100 "
                                     "-ac 2 -c:a wmav2 -b:a 128k '" + file.string() + "'";
            if (std::system(make.c_str()) != 0) return 1;
        }
    }
    // The fastest of three rounds counts, which lessens the effect of a cold file cache and of
    // other load.
    constexpr int kRounds = 3;

    double ours = 1e9, oursWithDemux = 1e9;
    int64_t frames = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Three time points split a round: start to demuxed is reading, demuxed to end is creating
        // the decoder, decoding and flushing.
        const auto start = Clock::now();
        Stream stream;
        if (!demux(file, stream)) return 1;
        const auto demuxed = Clock::now();
        auto made = AudioDecoder::create(stream.format);
        if (!made.ok()) {
            std::fprintf(stderr, "%s\n", made.error().message.c_str());
            return 1;
        }
        DecodedAudio out;
        // Reset in each round, so the printed number is for one pass through the file.
        frames = 0;
        for (const auto& p : stream.packets) {
            if (!made.value()->decode(p.bytes, p.time100ns, out).ok()) return 1;
            frames += out.frames;
        }
        // Fetches what the decoder still holds after the last packet; without it the end of the
        // audio would be missing from the count.
        if (!made.value()->flush(out).ok()) return 1;
        frames += out.frames;
        const auto end = Clock::now();
        ours = std::min(ours, seconds(end - demuxed));
        oursWithDemux = std::min(oursWithDemux, seconds(end - start));
    }

    double ffmpeg = 1e9;
    // Runs the complete program: process start, demuxing, decoding and conversion to 16-bit
    // samples. That is why the ratio below sets it against the time with demuxing, not the
    // decoder's alone.
    const std::string command = "ffmpeg -v error -nostdin -i '" + file.string() + "' -f s16le -y /dev/null";
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) return 1;
        ffmpeg = std::min(ffmpeg, seconds(Clock::now() - start));
    }

    std::printf("file: %s, %lld frames\n", file.c_str(), static_cast<long long>(frames));
    std::printf("AudioDecoder:                 %.3f s\n", ours);
    std::printf("libavformat + AudioDecoder:   %.3f s\n", oursWithDemux);
    std::printf("ffmpeg -f s16le (whole run):  %.3f s\n", ffmpeg);
    // Below 1 means less time than ffmpeg: 0.6 s against 0.8 s prints 0.75.
    std::printf("ratio (ours with demux / ffmpeg): %.2f\n", oursWithDemux / ffmpeg);
    return 0;
}
