/*
 * Makes ASF test files by taking ffmpeg's output apart and writing it back with a changed header
 * or regrouped audio data. Two of the makers go through one editing step that parses the header,
 * lets a callback change the object list, and copies the remaining bytes unchanged. The
 * audio-spread file instead reads the media objects, interleaves their bytes and packs them into
 * new data packets under a new data object. Results stay in the program's scratch folder under
 * fixed names, so later calls return the existing file.
 */
#include "support/crafted_asf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/peers.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/data_object.h"
#include "zem/asf/file_reader.h"
#include "zem/asf/guids.h"
#include "zem/asf/packetizer.h"

namespace zem::support {
namespace fs = std::filesystem;
namespace asf = zem::asf;

namespace {

std::vector<uint8_t> readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

asf::ExtendedStreamProperties extendedFor(uint8_t number, uint32_t bitrate) {
    asf::ExtendedStreamProperties extended;
    extended.dataBitrate = bitrate;
    extended.bufferSize = 3000;
    extended.initialBufferFullness = 3000;
    extended.alternateDataBitrate = bitrate;
    extended.alternateBufferSize = 3000;
    extended.alternateInitialBufferFullness = 3000;
    extended.streamNumber = number;
    return extended;
}

// The phase is (low + 400t)t, so the left pitch climbs at 800 Hz per second: 300 Hz becomes 2700
// Hz after 3 s. The right one falls at 400 Hz per second. With one channel, high is unused. The
// double quotes keep the shell from taking the | between the channels as a pipe.
std::string chirpInput(int rate, int channels, double low, double high) {
    const std::string left = "0.6*sin(2*PI*(" + std::to_string(low) + "+400*t)*t)";
    const std::string right = "0.4*sin(2*PI*(" + std::to_string(high) + "-200*t)*t)";
    return "-f lavfi -i \"aevalsrc=" + (channels == 1 ? left : left + "|" + right) + ":d=3:s=" + std::to_string(rate) +
           "\"";
}

}  // namespace

void editAsfHeader(const fs::path& source, const fs::path& out, const std::function<void(asf::Header&)>& edit) {
    const std::vector<uint8_t> bytes = readAll(source);
    auto size = asf::Header::declaredSize(bytes);
    ASSERT_TRUE(size.ok() && *size <= bytes.size()) << source;
    auto header = asf::Header::parse(std::span(bytes).first(static_cast<size_t>(*size)));
    ASSERT_TRUE(header.ok()) << source << ": " << header.error().message;
    edit(*header);
    const size_t rest = bytes.size() - static_cast<size_t>(*size);
    // The size field has a fixed width, so the header can be rendered once to measure it and again
    // with the value in place. With 4300 bytes after the header and a new header of 800, the field
    // holds 5100.
    header->find<asf::FileProperties>()->fileSize = header->render().size() + rest;
    const std::vector<uint8_t> rendered = header->render();
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(rendered.data()), static_cast<std::streamsize>(rendered.size()));
    file.write(reinterpret_cast<const char*>(bytes.data() + *size), static_cast<std::streamsize>(rest));
    ASSERT_TRUE(file.good()) << out;
}

fs::path multipleBitrateFile(ExclusionObject where) {
    const fs::path two = makeWithFfmpeg(
        "two-rates.asf", chirpInput(8000, 1, 300, 700) + " " + chirpInput(44100, 2, 150, 900) +
                             " -map 0 -map 1 -c:a wmav2 -b:a:0 32k -b:a:1 128k -f asf");
    const fs::path out =
        scratchDir() / (where == ExclusionObject::Bitrate ? "mbr-bitrate-exclusion.wma" : "mbr-advanced-exclusion.wma");
    if (fs::exists(out)) return out;
    editAsfHeader(two, out, [&](asf::Header& header) {
        // Stream 2's properties move into its Extended Stream Properties object.
        std::optional<asf::StreamProperties> second;
        // Removing the object while copying it out leaves stream 2 described in one place. This
        // comes before findOrAdd, whose reference points into the header and could be invalidated
        // by the erase.
        std::erase_if(header.objects, [&](const asf::HeaderObject& object) {
            const auto* stream = std::get_if<asf::StreamProperties>(&object);
            if (!stream || stream->streamNumber() != 2) return false;
            second = *stream;
            return true;
        });
        ASSERT_TRUE(second) << "ffmpeg wrote no stream 2";
        asf::HeaderExtension& extension = header.findOrAdd<asf::HeaderExtension>();
        extension.objects.push_back(extendedFor(1, 32000));
        asf::ExtendedStreamProperties extended = extendedFor(2, 128000);
        extended.streamProperties = *second;
        extension.objects.push_back(std::move(extended));
        asf::MutualExclusion exclusion;
        // Both variants exclude by bit rate; what differs is the object identifier and the place,
        // inside the Header Extension or in the header's own list.
        exclusion.exclusionType = asf::guids::kMutexBitrate;
        exclusion.streamNumbers = {1, 2};
        if (where == ExclusionObject::Advanced) {
            exclusion.objectId = asf::guids::kAdvancedMutualExclusion;
            extension.objects.push_back(exclusion);
        } else {
            exclusion.objectId = asf::guids::kBitrateMutualExclusion;
            header.objects.push_back(exclusion);
        }
    });
    return out;
}

fs::path mp3BesideImageFile() {
    const fs::path mp3 =
        makeWithFfmpeg("mp3-only.asf", chirpInput(44100, 2, 150, 900) + " -c:a libmp3lame -b:a 128k -f asf");
    const fs::path out = scratchDir() / "mp3-beside-image.wma";
    if (fs::exists(out)) return out;
    editAsfHeader(mp3, out, [](asf::Header& header) {
        asf::StreamProperties image;
        image.streamType = asf::guids::kJfifMedia;
        image.errorCorrectionType = asf::guids::kNoErrorCorrection;
        image.setStreamNumber(2);
        // Width, height, reserved.
        image.typeSpecificData = {0x40, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0};
        // No packet is added for stream 2, so the header announces a 64 by 64 image that the data
        // does not deliver.
        header.objects.push_back(image);
    });
    return out;
}

fs::path audioSpreadFile() {
    const fs::path plain =
        makeWithFfmpeg("spread-source.asf", chirpInput(44100, 2, 150, 900) + " -c:a wmav2 -b:a 128k -f asf");
    const fs::path out = scratchDir() / "audio-spread.wma";
    if (fs::exists(out)) return out;
    auto source = asf::FileReader::open(plain);
    EXPECT_TRUE(source.ok()) << plain;
    if (!source) return out;
    asf::Header header = source->header();
    auto* stream = std::get_if<asf::StreamProperties>(&*std::find_if(
        header.objects.begin(), header.objects.end(),
        [](const asf::HeaderObject& o) { return std::holds_alternative<asf::StreamProperties>(o); }));
    const uint16_t block = stream->waveFormat()->blockAlign;
    constexpr uint8_t kSpan = 4;
    // The smallest chunk length that divides the block, so that chunks really move.
    uint16_t chunk = 1;
    // A block of 35 bytes gives 5; a prime block size finds no divisor and keeps 1.
    for (uint16_t d = 2; d < block; ++d)
        if (block % d == 0) {
            chunk = d;
            break;
        }
    stream->setAudioSpread({kSpan, block, chunk, {0}});

    const auto& props = header.fileProperties();
    const uint32_t packetSize = props.maxPacketSize;
    std::vector<uint8_t> packets;
    uint64_t count = 0;
    // The callback writes to packets and count by reference, so both are declared before the
    // packetizer and outlive it.
    auto packetizer = asf::Packetizer::create({packetSize, static_cast<uint32_t>(props.prerollMs), true},
                                              [&](std::span<const uint8_t> p, const asf::PacketInfo&) {
                                                  packets.insert(packets.end(), p.begin(), p.end());
                                                  ++count;
                                              });
    EXPECT_TRUE(packetizer.ok());
    if (!packetizer) return out;
    std::vector<asf::MediaObject> objects;
    while (auto object = source->next()) objects.push_back(std::move(*object));
    for (size_t first = 0; first < objects.size(); first += kSpan) {
        std::vector<uint8_t> unit;
        for (size_t i = first; i < objects.size() && i < first + kSpan; ++i)
            unit.insert(unit.end(), objects[i].bytes.begin(), objects[i].bytes.end());
        std::vector<uint8_t> stored = unit;
        // The positions below assume four whole blocks. With two blocks left, chunk 3 would go to
        // slot 3 * chunksPerPacket, past the end of stored.
        if (unit.size() == size_t{kSpan} * block) {
            const size_t chunksPerPacket = block / chunk;
            for (size_t at = 0; at < unit.size() / chunk; ++at) {
                // Consecutive chunks are dealt out to four rows in turn. With block 6 and chunk 2
                // a row holds three chunks: chunks 0, 1, 2, 3 go to slots 0, 3, 6, 9 and chunk 4
                // goes to slot 1, so the stored order starts 0, 4, 8, 1, 5, 9.
                const size_t to = at / kSpan + (at % kSpan) * chunksPerPacket;
                std::copy_n(unit.begin() + static_cast<ptrdiff_t>(at * chunk), chunk,
                            stored.begin() + static_cast<ptrdiff_t>(to * chunk));
            }
        }
        asf::MediaObjectInput in;
        in.streamNumber = objects[first].streamNumber;
        in.presentationTimeMs = objects[first].presentationTimeMs;
        in.bytes = stored;
        EXPECT_TRUE(packetizer->add(in).ok());
    }
    // Flushing hands over the last, partly filled packet, so count and packets are final just
    // after this line.
    packetizer->flush();

    auto& file = *header.find<asf::FileProperties>();
    file.dataPacketsCount = count;
    file.fileSize = header.render().size() + asf::DataObjectHeader::kSize + packets.size();
    asf::ByteWriter bytes;
    bytes.bytes(header.render());
    asf::DataObjectHeader data;
    data.objectSize = asf::DataObjectHeader::kSize + packets.size();
    // The data object repeats the file identifier and packet count of File Properties; the two
    // places must agree.
    data.fileId = file.fileId;
    data.totalDataPackets = count;
    data.render(bytes);
    bytes.bytes(packets);
    std::ofstream written(out, std::ios::binary | std::ios::trunc);
    written.write(reinterpret_cast<const char*>(bytes.data().data()), static_cast<std::streamsize>(bytes.data().size()));
    EXPECT_TRUE(written.good()) << out;
    return out;
}

}  // namespace zem::support
