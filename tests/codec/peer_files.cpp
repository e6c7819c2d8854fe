/*
 * Reads an ASF file along two independent paths and joins the results for the codec tests. The
 * wave format comes from a search of the raw file bytes, the packets and their times from
 * libavformat. Errors are recorded as test failures and what was gathered so far is returned, so a
 * caller may get a default format or an empty packet list.
 */
#include "peer_files.h"

#include "sample_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zem::codec::test {
namespace fs = std::filesystem;

fs::path samplesDir() { return zem::test::SamplesDir(); }

namespace {

// ASF GUIDs in file byte order.
constexpr std::array<uint8_t, 16> kStreamPropertiesObject = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                                             0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr std::array<uint8_t, 16> kAudioMedia = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                                 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

// The caller makes sure four bytes are there. The top byte is widened to unsigned first, since
// shifting it as an int could reach the sign bit.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The stream properties object: GUID, size, stream type, error correction type,
// time offset, type-specific length, error correction length, flags, reserved.
zem::base::WaveFormat waveFormatFromHeader(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Offsets from the start of the object: 16 + 8 = 24 for the type, 24 + 16 + 16 + 8 = 64 for
    // the length, 64 + 4 + 4 + 2 + 4 = 78 for the data.
    constexpr size_t kTypeOffset = 24, kLengthOffset = 64, kDataOffset = 78;
    // Tries every byte position instead of walking the objects. The bound keeps all fixed fields
    // readable, and a file that could not be opened gives no bytes and falls through to the
    // failure below.
    for (size_t at = 0; at + kDataOffset <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, kStreamPropertiesObject.data(), 16) != 0) continue;
        // Stream properties of another media type, such as an image, are passed over.
        if (std::memcmp(bytes.data() + at + kTypeOffset, kAudioMedia.data(), 16) != 0) continue;
        const size_t length = le32(bytes, at + kLengthOffset);
        if (at + kDataOffset + length > bytes.size()) break;
        auto parsed = zem::base::WaveFormat::parse(std::span(bytes).subspan(at + kDataOffset, length));
        EXPECT_TRUE(parsed.ok()) << file;
        if (parsed.ok()) return parsed.value();
        break;
    }
    ADD_FAILURE() << "no audio stream properties in " << file;
    return {};
}

struct FormatClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

}  // namespace

DemuxedStream demux(const fs::path& file) {
    DemuxedStream stream;
    stream.format = waveFormatFromHeader(file);
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "libavformat cannot open " << file;
        return stream;
    }
    // Takes ownership only once the open has succeeded, so each return below closes the file.
    std::unique_ptr<AVFormatContext, FormatClose> context(raw);
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        ADD_FAILURE() << "no audio stream in " << file;
        return stream;
    }
    const AVRational timeBase = raw->streams[index]->time_base;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(raw, packet) >= 0) {
        if (packet->stream_index == index) {
            MediaObject& object = stream.packets.emplace_back();
            // The bytes are copied because the unref below lets go of the packet's buffer.
            object.bytes.assign(packet->data, packet->data + packet->size);
            // Converts to 100 ns units: 1500 in a time base of 1/1000 becomes 15,000,000.
            object.time100ns = av_rescale_q(packet->pts, timeBase, AVRational{1, 10'000'000});
        }
        // Runs for packets of other streams too, before the packet is reused for the next read.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return stream;
}

}  // namespace zem::codec::test
