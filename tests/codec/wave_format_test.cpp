/*
 * Checks parsing, rendering and PCM construction of wave format headers against bytes built by
 * hand. Malformed lengths must be refused, and what parses must carry the right fields and render
 * back to the same bytes. Formats made for PCM are rendered and parsed again, which ties the two
 * directions together.
 */
#include <gtest/gtest.h>

#include <vector>

#include "zem/base/wave_format.h"

namespace zem::codec::test {
namespace {

// Builds the 18 fixed bytes for 44100 Hz 16-bit stereo plus filler. The declared cbSize and the
// bytes really appended are separate arguments, so that a test can make them disagree.
std::vector<uint8_t> header(uint16_t tag, uint16_t cbSize, size_t extensionBytes) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8), 2, 0, 0x44, 0xAC, 0, 0,
                              0x10, 0xB1, 2, 0, 4, 0, 16, 0,
                              static_cast<uint8_t>(cbSize), static_cast<uint8_t>(cbSize >> 8)};
    b.resize(b.size() + extensionBytes, 0xAB);
    return b;
}

// The extraBytes value counts only where parsing is expected to succeed.
struct ParseCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
    size_t extraBytes;
};

TEST(WaveFormatParse, LengthsAreChecked) {
    // The edges are 17 bytes, one short of the fixed part, and a cbSize of 11 over 10 bytes, one
    // too many. A cbSize of 4 over 10 bytes is accepted and yields 4.
    const ParseCase cases[] = {
        {"empty", {}, false, 0},
        {"17 bytes", std::vector<uint8_t>(17, 0), false, 0},
        {"bare header", header(zem::base::kTagPcm, 0, 0), true, 0},
        {"extension present", header(zem::base::kTagWma2, 10, 10), true, 10},
        {"bytes after the extension are not part of it", header(zem::base::kTagWma2, 4, 10), true, 4},
        {"cbSize past the end", header(zem::base::kTagWma2, 11, 10), false, 0},
        {"cbSize 65535 with nothing after", header(zem::base::kTagWma2, 0xFFFF, 0), false, 0},
        {"extensible with a short extension", header(zem::base::kTagExtensible, 10, 10), false, 0},
    };
    for (const auto& c : cases) {
        auto parsed = zem::base::WaveFormat::parse(c.bytes);
        // Stops on a mismatch, so the dereference below is reached only with a parsed value.
        ASSERT_EQ(parsed.ok(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(parsed->extraData.size(), c.extraBytes) << c.name;
        }
    }
}

TEST(WaveFormatParse, FieldsAndRoundTrip) {
    auto parsed = zem::base::WaveFormat::parse(header(zem::base::kTagWma2, 10, 10));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->formatTag, zem::base::kTagWma2);
    EXPECT_EQ(parsed->channels, 2);
    EXPECT_EQ(parsed->samplesPerSec, 44100u);
    EXPECT_EQ(parsed->avgBytesPerSec, 176400u);
    EXPECT_EQ(parsed->blockAlign, 4);
    EXPECT_EQ(parsed->bitsPerSample, 16);
    EXPECT_EQ(parsed->render(), header(zem::base::kTagWma2, 10, 10));
}

struct PcmCase {
    uint16_t channels;
    uint16_t bits;
    uint32_t mask;
    uint16_t tag;
    size_t renderedBytes;
};

// An extensible header is 18 + 22 = 40 bytes. Six channels of 16 bits give a block of 12 bytes and
// 576000 bytes per second at 48000 Hz.
TEST(WaveFormatPcm, ExtensibleAboveTwoChannels) {
    const PcmCase cases[] = {
        {1, 16, 0x4, zem::base::kTagPcm, 18},
        {2, 24, 0x3, zem::base::kTagPcm, 18},
        {6, 16, 0x60F, zem::base::kTagExtensible, 40},
        {8, 24, 0x63F, zem::base::kTagExtensible, 40},
    };
    for (const auto& c : cases) {
        const zem::base::WaveFormat f = zem::base::WaveFormat::pcm(48000, c.channels, c.bits, c.mask);
        EXPECT_EQ(f.formatTag, c.tag);
        EXPECT_EQ(f.blockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(f.avgBytesPerSec, 48000u * f.blockAlign);
        const auto bytes = f.render();
        ASSERT_EQ(bytes.size(), c.renderedBytes);
        auto back = zem::base::WaveFormat::parse(bytes);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->effectiveTag(), std::optional<uint16_t>(zem::base::kTagPcm));
        // The plain header has no field for the mask, so it can survive the round trip only in the
        // extensible form.
        if (c.tag == zem::base::kTagExtensible) {
            EXPECT_EQ(back->channelMask, c.mask);
        }
    }
}

}  // namespace
}  // namespace zem::codec::test
