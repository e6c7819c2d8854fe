// Data packets in each layout, built here field by field from the published
// packet layout, then parsed and reassembled.
#include <gtest/gtest.h>

#include "zem/asf/byte_writer.h"
#include "zem/asf/data_packet.h"
#include "zem/asf/reassembler.h"

using namespace zem::asf;

namespace {

// Describes either an ordinary fragment or, when `subPayloads` is filled, a compressed payload. In
// the second case `offset`, `objectSize` and `data` are not written.
struct TestPayload {
    uint8_t stream = 1;
    bool key = true;
    uint32_t objectNumber = 0;
    uint32_t offset = 0;
    uint32_t objectSize = 0;  // 0: the data size
    uint32_t pts = 0;
    std::vector<uint8_t> data;
    std::vector<std::vector<uint8_t>> subPayloads;  // non-empty: a compressed payload
    uint8_t ptsDelta = 0;
};

// The type members are the format's two-bit length codes: 0, 1, 2 and 3 stand for a field of 0, 1,
// 2 and 4 bytes. They go into the packet's flag bytes as they are and also decide how wide each
// field is written.
struct Layout {
    const char* name;
    bool errorCorrection;
    unsigned packetLengthType, sequenceType, paddingType;
    unsigned replicatedType, offsetType, objectNumberType;
    unsigned payloadLengthType;  // 0: single payload
    bool shortStoredLength;      // packet length field below the packet size
};

std::vector<uint8_t> payloadBytes(const Layout& l, const TestPayload& p) {
    ByteWriter out;
    // The top bit marks a key frame and the rest is the stream number, so stream 1 with a key
    // frame gives 0x81.
    out.u8(static_cast<uint8_t>(p.stream | (p.key ? 0x80 : 0)));
    out.sized(l.objectNumberType, p.objectNumber);
    if (!p.subPayloads.empty()) {
        // A compressed payload has no use for an offset, so this field carries the presentation
        // time. The replicated length of 1 is what tells the parser so, and the single byte after
        // it is the time step between the objects.
        out.sized(l.offsetType, p.pts);
        out.sized(l.replicatedType, 1);
        out.u8(p.ptsDelta);
        ByteWriter subs;
        for (const auto& sub : p.subPayloads) {
            // A one-byte length precedes the data of each sub-payload, which must therefore stay
            // under 256 bytes. Sizes 2, 3 and 1 give 3 + 6 = 9 bytes in total.
            subs.u8(static_cast<uint8_t>(sub.size()));
            subs.bytes(sub);
        }
        out.sized(l.payloadLengthType, static_cast<uint32_t>(subs.size()));
        out.bytes(subs.data());
        return out.take();
    }
    out.sized(l.offsetType, p.offset);
    // The eight replicated bytes are the object size and the presentation time, four bytes each.
    out.sized(l.replicatedType, 8);
    out.u32(p.objectSize ? p.objectSize : static_cast<uint32_t>(p.data.size()));
    out.u32(p.pts);
    // With type 0 nothing is written: a single payload runs up to the padding, so its length
    // follows from the packet.
    out.sized(l.payloadLengthType, static_cast<uint32_t>(p.data.size()));
    out.bytes(p.data);
    return out.take();
}

// Builds a packet of `packetSize` bytes; with neither packet length nor padding
// fields, the packet is exactly as long as its content.
std::vector<uint8_t> buildPacket(const Layout& l, const std::vector<TestPayload>& payloads, size_t packetSize) {
    bool multiple = l.payloadLengthType != 0;
    ByteWriter body;
    // Payload count in the low six bits, payload length type in the top two: two payloads with
    // type 2 give 0x82.
    if (multiple) body.u8(static_cast<uint8_t>(payloads.size() | l.payloadLengthType << 6));
    for (const auto& p : payloads) body.bytes(payloadBytes(l, p));
    auto fieldSize = [](unsigned type) { return type == 3 ? 4u : type; };
    // The body is built first because the length and padding fields stand before it and depend on
    // its size. The constants are 3 bytes of error correction, 2 flag bytes, and 6 for send time
    // and duration. For "classic" that is 3 + 2 + 2 + 6 = 13.
    size_t headerSize = (l.errorCorrection ? 3 : 0) + 2 + fieldSize(l.packetLengthType) + fieldSize(l.sequenceType) +
                        fieldSize(l.paddingType) + 6;
    size_t used = headerSize + body.size();
    if (l.paddingType == 0 && l.packetLengthType == 0) packetSize = used;
    // Without a padding field the stored length is just what is used, and `shortStoredLength` then
    // leaves a zero tail that the length does not cover. With a padding field the full size is
    // stored and the rest is declared as padding: 33 bytes used of 200 give 167. `packetSize` must
    // not be smaller than `used`, as the subtraction is unsigned.
    uint32_t storedLength = static_cast<uint32_t>(l.shortStoredLength || l.paddingType == 0 ? used : packetSize);
    uint32_t padding = l.paddingType == 0 ? 0 : static_cast<uint32_t>(storedLength - used);

    ByteWriter out;
    if (l.errorCorrection) {
        // Announces error correction data of two bytes, which follow as zeros.
        out.u8(0x82);
        out.u16(0);
    }
    out.u8(static_cast<uint8_t>((multiple ? 1 : 0) | l.sequenceType << 1 | l.paddingType << 3 | l.packetLengthType << 5));
    // The 1 << 6 says that the stream number takes one byte. For "classic" the sum is 1 + 12 + 16
    // + 64 = 0x5D.
    out.u8(static_cast<uint8_t>(l.replicatedType | l.offsetType << 2 | l.objectNumberType << 4 | 1 << 6));
    out.sized(l.packetLengthType, storedLength);
    out.sized(l.sequenceType, 7);
    out.sized(l.paddingType, padding);
    out.u32(1234);
    out.u16(56);
    out.bytes(body.data());
    out.zeros(packetSize - out.size());
    return out.take();
}

// Rows 0 and 2 are picked by index for the damaged packets, whose byte positions depend on their
// field widths; add new rows at the end.
const Layout kLayouts[] = {
    {"classic", true, 0, 0, 2, 1, 3, 1, 0, false},
    {"noErrorCorrection", false, 0, 0, 2, 1, 3, 1, 0, false},
    {"wordFieldsMultiple", true, 2, 1, 1, 1, 3, 1, 2, false},
    {"dwordFieldsMultiple", true, 3, 3, 3, 2, 2, 3, 1, false},
    {"exactFillNoPadding", false, 0, 0, 0, 1, 3, 1, 0, false},
    {"shortStoredLength", true, 2, 0, 0, 1, 3, 1, 2, true},
    {"byteOffsets", true, 1, 0, 1, 1, 1, 1, 1, false},
};

class PacketLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(PacketLayout, ParsesEveryFieldAndPayload) {
    const Layout& l = GetParam();
    bool multiple = l.payloadLengthType != 0;
    std::vector<TestPayload> payloads;
    payloads.push_back({1, true, 3, 0, 0, 4000, {1, 2, 3, 4, 5}, {}, 0});
    // A fragment from the middle of an object, on another stream and without the key flag, so
    // values mixed up between payloads would show.
    if (multiple) payloads.push_back({2, false, 9, 20, 40, 4100, {6, 7, 8}, {}, 0});
    auto packet = buildPacket(l, payloads, 200);
    auto parsed = parseDataPacket(packet);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->hasErrorCorrection, l.errorCorrection);
    EXPECT_EQ(parsed->multiplePayloads, multiple);
    EXPECT_EQ(parsed->sendTimeMs, 1234u);
    EXPECT_EQ(parsed->durationMs, 56);
    // A layout without the field must report 0, not the 7 that was given to the writer.
    EXPECT_EQ(parsed->sequence, l.sequenceType ? 7u : 0u);
    // For the short length, the bytes behind it count as padding: packet length and padding
    // together must make up the whole packet.
    EXPECT_EQ(parsed->packetLength + 0u, l.shortStoredLength ? packet.size() - parsed->paddingLength : packet.size());
    ASSERT_EQ(parsed->fragments.size(), payloads.size());
    for (size_t i = 0; i < payloads.size(); ++i) {
        const auto& f = parsed->fragments[i];
        const auto& p = payloads[i];
        EXPECT_EQ(f.streamNumber, p.stream);
        EXPECT_EQ(f.keyframe, p.key);
        EXPECT_EQ(f.mediaObjectNumber, p.objectNumber);
        EXPECT_EQ(f.offset, p.offset);
        EXPECT_EQ(f.mediaObjectSize, p.objectSize ? p.objectSize : p.data.size());
        EXPECT_EQ(f.presentationTimeMs, p.pts);
        EXPECT_EQ(std::vector<uint8_t>(f.data.begin(), f.data.end()), p.data);
    }
}

TEST_P(PacketLayout, CompressedPayloadGivesWholeObjects) {
    const Layout& l = GetParam();
    TestPayload compressed;
    compressed.objectNumber = 10;
    compressed.pts = 200;  // fits every offset field width
    compressed.ptsDelta = 23;
    compressed.subPayloads = {{1, 1}, {2, 2, 2}, {3}};
    std::vector<TestPayload> payloads = {compressed};
    // Continues where the compressed payload stops: objects 10 to 12 are used, and 200 + 3 * 23 =
    // 269.
    if (l.payloadLengthType != 0) payloads.push_back({1, true, 13, 0, 0, 269, {4, 4, 4, 4}, {}, 0});
    auto packet = buildPacket(l, payloads, 120);
    auto parsed = parseDataPacket(packet);
    ASSERT_TRUE(parsed) << parsed.error().message;
    ASSERT_EQ(parsed->fragments.size(), payloads.size() == 1 ? 3u : 4u);
    for (uint32_t i = 0; i < 3; ++i) {
        const auto& f = parsed->fragments[i];
        EXPECT_TRUE(f.fromCompressedPayload);
        // Only the first number and time are stored; the parser counts on from there, giving
        // objects 10, 11, 12 at 200, 223, 246.
        EXPECT_EQ(f.mediaObjectNumber, 10 + i);
        EXPECT_EQ(f.presentationTimeMs, 200 + 23 * i);
        EXPECT_EQ(f.offset, 0u);
        EXPECT_EQ(f.mediaObjectSize, compressed.subPayloads[i].size());
        EXPECT_EQ(std::vector<uint8_t>(f.data.begin(), f.data.end()), compressed.subPayloads[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PacketLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged packets: each is refused with an error, never read out of bounds.
struct DamageCase {
    const char* name;
    std::vector<uint8_t> packet;
};

// Damages a sound 64-byte packet. Flags are at bytes 3 and 4, padding at 5 and 6, the payload
// starts at 13, and its replicated length is at 19.
std::vector<uint8_t> classicWith(std::function<void(std::vector<uint8_t>&)> damage) {
    auto packet = buildPacket(kLayouts[0], {{1, true, 0, 0, 0, 100, std::vector<uint8_t>(20, 9), {}, 0}}, 64);
    damage(packet);
    return packet;
}

// Same idea with a multiple-payload packet of 80 bytes: payload flags at byte 15 and the 16-bit
// payload length at 31 and 32. Setting byte 32 to 0x7F turns a length of 20 into 0x7F14.
std::vector<uint8_t> multipleWith(std::function<void(std::vector<uint8_t>&)> damage) {
    auto packet = buildPacket(kLayouts[2], {{1, true, 0, 0, 0, 100, std::vector<uint8_t>(20, 9), {}, 0}}, 80);
    damage(packet);
    return packet;
}

const DamageCase kDamage[] = {
    {"empty", {}},
    {"headerCutShort", {0x82, 0x00, 0x00, 0x10, 0x5D, 0x00}},
    {"unsupportedErrorCorrection", classicWith([](auto& p) { p[0] = 0xE2; })},
    {"paddingBeyondPacket", classicWith([](auto& p) { p[5] = 0xFF; p[6] = 0x7F; })},
    {"replicatedDataOfThreeBytes", classicWith([](auto& p) { p[19] = 3; })},
    {"replicatedDataPastEnd", classicWith([](auto& p) { p[19] = 0xFF; })},
    {"noStreamNumberField", classicWith([](auto& p) { p[4] = 0x1D; })},
    // Packet length field (bytes 5-6) larger than the 80 bytes that exist.
    {"packetLengthBeyondPacket", multipleWith([](auto& p) { p[5] = 0x00; p[6] = 0x10; })},
    {"payloadLengthBeyondPacket", multipleWith([](auto& p) { p[32] = 0x7F; })},
    {"multipleWithoutPayloadLengths", multipleWith([](auto& p) { p[15] = 0x01; })},
};

class DamagedPacket : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedPacket, IsRefused) {
    auto parsed = parseDataPacket(GetParam().packet);
    EXPECT_FALSE(parsed);
    // The expectation above does not end the test, so the error is only read when there is one.
    if (!parsed) {
        EXPECT_NE(parsed.error().message.find("damaged data packet"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedPacket, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// Reassembly over a sequence of fragments.
struct Piece {
    uint8_t stream;
    uint32_t object;
    uint32_t offset;
    // Size of the whole object, while `length` is what this fragment brings.
    uint32_t size;
    uint32_t length;
};

struct ReassemblyCase {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<std::pair<uint8_t, uint32_t>> expected;  // (stream, object) completed, in order
    uint64_t droppedFragments;
    uint64_t droppedObjects;
};

// In "lostMiddle" bytes 10 to 19 are missing, so the fragment at 20 is dropped and the object with
// it. In "neverFinished" no fragment is bad, but object 1 starts while object 0 has 10 of 30
// bytes. Where no new object follows the bad fragment, the open one is not counted as dropped.
// "interleavedStreams" needs separate state per stream, as stream 2 finishes inside stream 1's
// object.
const ReassemblyCase kReassembly[] = {
    {"wholeObjects", {{1, 0, 0, 10, 10}, {1, 1, 0, 5, 5}}, {{1, 0}, {1, 1}}, 0, 0},
    {"splitInThree", {{1, 4, 0, 30, 10}, {1, 4, 10, 30, 10}, {1, 4, 20, 30, 10}}, {{1, 4}}, 0, 0},
    {"interleavedStreams", {{1, 0, 0, 20, 10}, {2, 0, 0, 8, 8}, {1, 0, 10, 20, 10}}, {{2, 0}, {1, 0}}, 0, 0},
    {"lostMiddle", {{1, 0, 0, 30, 10}, {1, 0, 20, 30, 10}, {1, 1, 0, 4, 4}}, {{1, 1}}, 1, 1},
    {"neverFinished", {{1, 0, 0, 30, 10}, {1, 1, 0, 4, 4}}, {{1, 1}}, 0, 1},
    {"wrongObjectNumber", {{1, 0, 0, 20, 10}, {1, 7, 10, 20, 10}}, {}, 1, 0},
    {"fragmentLargerThanObject", {{1, 0, 0, 5, 10}}, {}, 1, 0},
    {"zeroSizeObject", {{1, 0, 0, 0, 0}}, {}, 1, 0},
    {"offsetBeyondObject", {{1, 0, 0, 20, 10}, {1, 0, 25, 20, 10}}, {}, 1, 0},
};

class Reassembly : public ::testing::TestWithParam<ReassemblyCase> {};

TEST_P(Reassembly, CompletesOnlySoundObjects) {
    const auto& c = GetParam();
    Reassembler reassembler;
    std::vector<MediaObject> out;
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    for (const auto& piece : c.pieces) {
        PayloadFragment f;
        f.streamNumber = piece.stream;
        f.mediaObjectNumber = piece.object;
        f.offset = piece.offset;
        f.mediaObjectSize = piece.size;
        f.presentationTimeMs = 100 * piece.object;
        // Byte i of the source holds i, so a fragment taken at its own offset puts the value k at
        // position k of the object, which is checked below. That holds for offsets under 32; the
        // remainder just keeps the range inside the 64 bytes.
        f.data = std::span<const uint8_t>(bytes).subspan(piece.offset % 32, piece.length);
        reassembler.add(f, 0, out);
    }
    ASSERT_EQ(out.size(), c.expected.size());
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].streamNumber, c.expected[i].first);
        EXPECT_EQ(out[i].objectNumber, c.expected[i].second);
        EXPECT_EQ(out[i].presentationTimeMs, 100 * c.expected[i].second);
    }
    for (const auto& object : out)
        for (size_t k = 0; k < object.bytes.size(); ++k) ASSERT_EQ(object.bytes[k], k) << k;
    EXPECT_EQ(reassembler.droppedFragments(), c.droppedFragments);
    EXPECT_EQ(reassembler.droppedObjects(), c.droppedObjects);
}

INSTANTIATE_TEST_SUITE_P(Table, Reassembly, ::testing::ValuesIn(kReassembly),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
