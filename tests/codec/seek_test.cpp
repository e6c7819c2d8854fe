// After reset() the decoder must tell exactly where its output sits on the frame
// timeline of a decode from the start, so that a reader can land on any frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "peer_files.h"
#include "zem/codec/audio_decoder.h"
#include "sample_files.h"

namespace zem::codec::test {
namespace {

// Not periodic, so output placed at a wrong frame cannot match by accident.
const char* const kChirp = "-f lavfi -i \"aevalsrc=0.6*sin(2*PI*(150+400*t)*t)|0.4*sin(2*PI*(900-200*t)*t):d=4:s=";

struct SeekCase {
    std::string name;
    std::string sample;
    std::string ffmpegArgs;
    // Noise-filled bands draw on a generator whose state is the whole decode so far,
    // so after a seek they differ a little; the position must still be exact.
    int tolerance = 0;
};

std::vector<SeekCase> seekCases() {
    return {
        {"wma2_windows", "mutagen-silence-1.wma", ""},
        {"wmapro_windows", "mutagen-silence-2.wma", ""},
        {"lossless_windows", "taglib-lossless.wma", ""},
        {"wmav2_44100_2", "", std::string(kChirp) + "44100\" -c:a wmav2"},
        {"wmav2_48000_2_64k", "", std::string(kChirp) + "48000\" -c:a wmav2 -b:a 64k"},
        {"wmav1_22050_1", "", std::string(kChirp) + "22050\" -ac 1 -c:a wmav1"},
        {"wmav2_8000_1", "", std::string(kChirp) + "8000\" -ac 1 -c:a wmav2 -b:a 32k"},
        {"wmav1_32000_2", "", std::string(kChirp) + "32000\" -c:a wmav1", 128},
    };
}

struct FullDecode {
    std::vector<uint8_t> pcm;
    std::vector<int64_t> packetEnds;  // timeline index after each packet's output
};

FullDecode decodeAll(AudioDecoder& decoder, const DemuxedStream& stream) {
    FullDecode full;
    DecodedAudio out;
    int64_t next = 0;
    for (const auto& p : stream.packets) {
        EXPECT_TRUE(decoder.decode(p.bytes, p.time100ns, out).ok());
        next += out.frames;
        full.pcm.insert(full.pcm.end(), out.pcm.begin(), out.pcm.end());
        full.packetEnds.push_back(next);
    }
    EXPECT_TRUE(decoder.flush(out).ok());
    full.pcm.insert(full.pcm.end(), out.pcm.begin(), out.pcm.end());
    return full;
}

// Largest difference between 16-bit samples of `part` and `whole` from byte `at` on.
int largestDifference(std::span<const uint8_t> part, std::span<const uint8_t> whole, size_t at) {
    int largest = 0;
    for (size_t i = 0; i + 1 < part.size(); i += 2) {
        int16_t a, b;
        std::memcpy(&a, part.data() + i, 2);
        std::memcpy(&b, whole.data() + at + i, 2);
        largest = std::max(largest, std::abs(a - b));
    }
    return largest;
}

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

class SeekLandsExactly : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekLandsExactly, FromEveryPacket) {
    const SeekCase& c = GetParam();
    if (!c.sample.empty()) ZEM_NEED_SAMPLES();
    const auto file = c.sample.empty() ? makeWithFfmpeg(c.name + ".wma", c.ffmpegArgs) : samplesDir() / c.sample;
    const DemuxedStream stream = demux(file);
    auto made = AudioDecoder::create(stream.format);
    ASSERT_TRUE(made.ok()) << made.error().message;
    AudioDecoder& decoder = *made.value();
    const size_t frameBytes = decoder.outputFormat().blockAlign;
    const FullDecode full = decodeAll(decoder, stream);
    const int64_t total = static_cast<int64_t>(full.pcm.size() / frameBytes);
    const std::set<int64_t> boundaries(full.packetEnds.begin(), full.packetEnds.end());

    const size_t count = stream.packets.size();
    const size_t stride = std::max<size_t>(1, count / 25);
    for (size_t start = 1; start + 4 < count; start += stride) {
        SCOPED_TRACE("reset before packet " + std::to_string(start));
        ASSERT_TRUE(decoder.reset().ok());
        DecodedAudio out;
        bool first = true;
        int64_t expectedNext = -1;
        auto check = [&] {
            if (out.frames == 0) return;
            ASSERT_TRUE(out.exactPosition);
            ASSERT_GE(out.firstFrame, 0);
            ASSERT_LE(out.firstFrame + out.frames, total);
            if (first) {
                // Where the held output ends is a packet boundary of the decode from the start,
                // and the output begins within two packets of the one fed first.
                EXPECT_LE(out.firstFrame, full.packetEnds[start + 1]);
                first = false;
            } else {
                EXPECT_EQ(out.firstFrame, expectedNext) << "output after the first is contiguous";
            }
            expectedNext = out.firstFrame + out.frames;
            ASSERT_LE(largestDifference(out.pcm, full.pcm, out.firstFrame * frameBytes), c.tolerance)
                << "frames " << out.firstFrame << "+" << out.frames << " differ from the decode from the start";
        };
        for (size_t i = start; i < count; ++i) {
            ASSERT_TRUE(decoder.decode(stream.packets[i].bytes, stream.packets[i].time100ns, out).ok());
            if (out.frames && first) {
                EXPECT_TRUE(boundaries.count(out.firstFrame + out.frames) || i + 1 == count);
            }
            check();
        }
        ASSERT_TRUE(decoder.flush(out).ok());
        check();
        EXPECT_FALSE(first) << "nothing decoded after the reset";
        EXPECT_EQ(expectedNext, total) << "the stream's end is reached";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SeekLandsExactly, ::testing::ValuesIn(seekCases()),
                         [](const auto& info) { return info.param.name; });

// A decoder that never saw the stream's start cannot know the lead; it says so and
// places output at the packet time, the numbering the command line's time stamps use.
TEST(SeekWithoutStart, FallsBackToPacketTime) {
    const auto file = makeWithFfmpeg("wmav2_44100_2.wma", std::string(kChirp) + "44100\" -c:a wmav2");
    const DemuxedStream stream = demux(file);
    ASSERT_GT(stream.packets.size(), 12u);
    auto made = AudioDecoder::create(stream.format);
    ASSERT_TRUE(made.ok());
    AudioDecoder& decoder = *made.value();
    ASSERT_TRUE(decoder.reset().ok());
    DecodedAudio out;
    for (size_t i = 10; i < stream.packets.size() && out.frames == 0; ++i)
        ASSERT_TRUE(decoder.decode(stream.packets[i].bytes, stream.packets[i].time100ns, out).ok());
    ASSERT_GT(out.frames, 0);
    EXPECT_FALSE(out.exactPosition);
}

}  // namespace
}  // namespace zem::codec::test
