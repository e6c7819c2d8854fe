// Packets the packetizer writes, read back by the library's reader and by ffprobe/ffmpeg.
#include <gtest/gtest.h>

#include "support.h"
#include "zem/asf/data_packet.h"
#include "zem/asf/file_reader.h"
#include "zem/asf/packetizer.h"

using namespace zem::asf;

namespace {

// Collects what the sink received: the packets joined end to end, so packet n starts at n x
// packetSize, and how many there were. The duration leaves out the preroll.
struct Written {
    std::vector<uint8_t> packets;
    uint64_t count = 0;
    SimpleIndex index;
    uint64_t durationMs = 0;
};

// Packetizes objects (times as stored) the way a file sink does; with `take` the sink takes each
// packet's bytes, as the writer does, and the packetizer starts the next one in a new block.
Written packetize(const std::vector<MediaObject>& objects, PacketizerOptions options, bool take = false) {
    Written w;
    SimpleIndexBuilder indexBuilder(10'000'000);
    auto packetizer = Packetizer::create(options, [&](std::vector<uint8_t>& packet, const PacketInfo& info) {
        EXPECT_EQ(packet.size(), options.packetSize);
        // Packets have to be numbered from 0 without a gap: the count is raised only after this
        // check.
        EXPECT_EQ(info.packetNumber, w.count);
        w.packets.insert(w.packets.end(), packet.begin(), packet.end());
        if (take) std::vector<uint8_t>().swap(packet);  // left as a sink that moves the bytes out leaves it
        ++w.count;
    });
    EXPECT_TRUE(packetizer);
    for (const auto& object : objects) {
        MediaObjectInput in;
        in.streamNumber = object.streamNumber;
        in.presentationTimeMs = object.presentationTimeMs;
        in.keyframe = object.keyframe;
        in.bytes = object.bytes;
        auto placement = packetizer->add(in);
        EXPECT_TRUE(placement);
        // Index times have no preroll and count 100-nanosecond units. Widening to 64 bits first
        // matters, since a 32-bit product would overflow after about 429 seconds.
        uint64_t time = (uint64_t{object.presentationTimeMs} - options.prerollMs) * 10000;
        indexBuilder.addKeyObject(time, static_cast<uint32_t>(placement->firstPacket),
                                  static_cast<uint16_t>(placement->packetCount));
    }
    // Hands out the last, partly filled packet. Without it the count and the packets in w would be
    // short.
    packetizer->flush();
    w.durationMs = packetizer->endTimeMs() - options.prerollMs;
    w.index = indexBuilder.finish(Guid{}, w.durationMs * 10000);
    return w;
}

struct PacketCase {
    const char* name;
    uint32_t packetSize;
    bool multiple;
    bool taken = false;  // the sink takes every packet's bytes
};

const PacketCase kPacketCases[] = {
    {"common", 3200, true},
    {"singlePayloads", 3200, false},
    {"smallPacketsSplitObjects", 400, true},
    {"smallSinglePayloads", 300, false},
    {"largePackets", 20000, true},
    {"commonTaken", 3200, true, true},
    {"smallSinglePayloadsTaken", 300, false, true},
};

class PacketizerRoundTrip : public ::testing::TestWithParam<PacketCase> {};

// Takes a file from ffmpeg apart into media objects, packs them anew with the case's packet layout
// and writes them under the source's header. The result is then compared with the source twice,
// through the library's reader and through ffprobe, so an error shared by writer and reader would
// still show.
TEST_P(PacketizerRoundTrip, ReaderAndFfprobeSeeTheSameObjects) {
    const auto& c = GetParam();
    asftest::TempDir dir;
    auto source = dir / "source.wma";
    ASSERT_TRUE(asftest::makeWma(source, "wmav2", 44100, 2, 128000, 4.0));
    auto sourceReader = FileReader::open(source);
    ASSERT_TRUE(sourceReader);
    Header header = sourceReader->header();
    std::vector<MediaObject> objects;
    while (auto o = sourceReader->next()) objects.push_back(std::move(*o));

    PacketizerOptions options;
    options.packetSize = c.packetSize;
    // Taken from the source, because the stored times of its objects already include this preroll.
    options.prerollMs = static_cast<uint32_t>(header.fileProperties().prerollMs);
    options.multiplePayloads = c.multiple;
    auto written = packetize(objects, options, c.taken);
    written.index.fileId = header.fileProperties().fileId;
    auto out = dir / "out.wma";
    asftest::writeAsf(out, header, c.packetSize, written.packets, written.count, written.durationMs, &written.index);

    // Every packet parses on its own with the layout asked for.
    for (uint64_t n = 0; n < written.count; ++n) {
        auto packet = parseDataPacket(std::span(written.packets).subspan(n * c.packetSize, c.packetSize));
        ASSERT_TRUE(packet) << packet.error().message;
        EXPECT_EQ(packet->multiplePayloads, c.multiple);
        EXPECT_TRUE(packet->hasErrorCorrection);
    }

    auto reader = FileReader::open(out);
    ASSERT_TRUE(reader) << reader.error().message;
    std::vector<MediaObject> reread;
    while (auto o = reader->next()) reread.push_back(std::move(*o));
    EXPECT_EQ(reader->dataEnd(), DataEnd::Complete);
    ASSERT_EQ(reread.size(), objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(reread[i].bytes, objects[i].bytes);
        EXPECT_EQ(reread[i].presentationTimeMs, objects[i].presentationTimeMs);
    }
    ASSERT_EQ(reader->simpleIndexes().size(), 1u);
    EXPECT_EQ(reader->simpleIndexes()[0].entries, written.index.entries);

    auto expected = asftest::probePackets(source);
    auto probed = asftest::probePackets(out);
    ASSERT_EQ(probed.size(), expected.size());
    for (size_t i = 0; i < probed.size(); ++i) {
        EXPECT_EQ(probed[i].pts, expected[i].pts) << i;
        EXPECT_EQ(probed[i].size, expected[i].size) << i;
        EXPECT_EQ(probed[i].crc, expected[i].crc) << i;
    }
    // ffmpeg decodes it without a complaint.
    int status = 0;
    // Only errors are logged and stderr is joined to the output, so an empty text means that
    // decoding reported none.
    auto complaints = asftest::runText("ffmpeg -nostdin -v error -i " + asftest::shellQuoted(out) + " -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(complaints, "");
}

INSTANTIATE_TEST_SUITE_P(Table, PacketizerRoundTrip, ::testing::ValuesIn(kPacketCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Packetizer, InterleavesStreamsAndSplitsLargeObjects) {
    std::vector<std::vector<uint8_t>> emitted;
    auto packetizer = Packetizer::create({256, 1000, true}, [&](std::span<const uint8_t> p, const PacketInfo&) {
        emitted.emplace_back(p.begin(), p.end());
    });
    ASSERT_TRUE(packetizer);
    std::vector<uint8_t> big(1000), small(30, 7);
    // The pattern repeats every 256 bytes, so a fragment put at the wrong offset shows up unless
    // it is off by a multiple of 256.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(packetizer->add({1, 1000, 0, true, big}));
    ASSERT_TRUE(packetizer->add({2, 1010, 0, false, small}));
    ASSERT_TRUE(packetizer->add({1, 1020, 0, true, small}));
    packetizer->flush();
    // The large object alone needs four packets, as 1000 bytes do not fit in 3 x 256 = 768.
    ASSERT_GE(emitted.size(), 4u);

    Reassembler reassembler;
    std::vector<MediaObject> out;
    for (size_t n = 0; n < emitted.size(); ++n) {
        auto packet = parseDataPacket(emitted[n]);
        ASSERT_TRUE(packet) << packet.error().message;
        for (const auto& f : packet->fragments) reassembler.add(f, n, out);
    }
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].bytes, big);
    EXPECT_EQ(out[0].streamNumber, 1);
    EXPECT_EQ(out[1].streamNumber, 2);
    EXPECT_FALSE(out[1].keyframe);
    // Object numbers run per stream: this is the second object of stream 1, so it has number 1
    // although an object of stream 2 came between.
    EXPECT_EQ(out[2].objectNumber, 1u);
    EXPECT_EQ(out[2].presentationTimeMs, 1020u);
}

TEST(Packetizer, SendTimesLeaveOutThePreroll) {
    std::vector<PacketInfo> infos;
    auto packetizer = Packetizer::create({200, 1500, false}, [&](std::span<const uint8_t>, const PacketInfo& i) {
        infos.push_back(i);
    });
    ASSERT_TRUE(packetizer);
    std::vector<uint8_t> bytes(50, 1);
    ASSERT_TRUE(packetizer->add({1, 1500, 20, true, bytes}));
    ASSERT_TRUE(packetizer->add({1, 1520, 20, true, bytes}));
    packetizer->flush();
    // Two objects in single-payload packets give two packets. Their send times are 1500 - 1500 = 0
    // and 1520 - 1500 = 20.
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].sendTimeMs, 0u);
    EXPECT_EQ(infos[1].sendTimeMs, 20u);
    EXPECT_EQ(infos[0].durationMs, 20);
    // Unlike the send times this includes the preroll: 1520 + 20 = 1540.
    EXPECT_EQ(packetizer->endTimeMs(), 1540u);
}

struct BadInput {
    const char* name;
    PacketizerOptions options;
    MediaObjectInput object;
    bool createFails;
};

const std::vector<uint8_t> kSomeBytes(10, 1);

// Stream numbers run from 1 to 127, so 0 and 128 lie just outside on either side.
const BadInput kBadInputs[] = {
    {"packetTooSmall", {20, 0, true}, {}, true},
    {"packetTooLarge", {70000, 0, true}, {}, true},
    {"streamZero", {400, 0, true}, {0, 0, 0, true, kSomeBytes}, false},
    {"stream128", {400, 0, true}, {128, 0, 0, true, kSomeBytes}, false},
    {"emptyObject", {400, 0, true}, {1, 0, 0, true, {}}, false},
};

class PacketizerBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(PacketizerBadInput, IsRefused) {
    const auto& c = GetParam();
    auto packetizer = Packetizer::create(c.options, [](std::span<const uint8_t>, const PacketInfo&) {});
    ASSERT_EQ(!packetizer, c.createFails);
    if (c.createFails) return;
    EXPECT_FALSE(packetizer->add(c.object));
    packetizer->flush();
    // A refused object must leave nothing behind that flush() would write out.
    EXPECT_EQ(packetizer->packetsWritten(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, PacketizerBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimpleIndexBuilder, EntriesPointAtTheLatestKeyObject) {
    SimpleIndexBuilder builder(10'000'000);
    builder.addKeyObject(0, 0, 1);
    builder.addKeyObject(15'000'000, 4, 2);
    builder.addKeyObject(25'000'000, 9, 1);
    auto index = builder.finish(Guid{}, 40'000'000);
    // One entry per second from 0 to 4, each naming the last key object at or before it. At 1 s
    // that is still the object at 0, at 2 s the one at 1.5 s, at 3 s and 4 s the one at 2.5 s.
    const std::vector<SimpleIndex::Entry> expected = {{0, 1}, {0, 1}, {4, 2}, {9, 1}, {9, 1}};
    EXPECT_EQ(index.entries, expected);
    EXPECT_EQ(index.maximumPacketCount, 2u);
    // 12,000,000 falls in the second starting at 10,000,000, so entry 1 is used. A time past the
    // end gets the last entry.
    EXPECT_EQ(index.entryFor(12'000'000)->packetNumber, 0u);
    EXPECT_EQ(index.entryFor(99'000'000)->packetNumber, 9u);
}

}  // namespace
