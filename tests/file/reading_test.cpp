// ReadFile: exact frame counts whatever the runtime's sample sizes, the header in front of every
// array, the end of the stream, and the refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "peer_files.h"
#include "wmf/wmsdk.h"
#include "sample_files.h"

namespace zem::file::test {
namespace {

class Reading : public testing::Test {
protected:
    void SetUp() override {
        prepareHost();
        // An ASSERT inside prepareHost leaves only that function, so its failure has to be looked
        // up here before an object is created.
        if (HasFatalFailure()) return;
        object_ = createFileObject();
        ASSERT_TRUE(object_);
    }
    // A failed ASSERT returns from this helper, not from the test that called it.
    void Open(const fs::path& file) { ASSERT_EQ(object_->OpenFile(atl::Bstr(file.string()).get()), S_OK); }

    ComPtr<IAudioFileWMA3> object_;
};

struct SizeMix {
    const char* name;
    // Needs at least one non-zero size: an empty list would make the index divide by zero, and
    // zeros alone would never give the short read that ends the loop.
    std::vector<LONG> sizes;  // repeated until the end of the stream
};

class ReadSizes : public Reading, public testing::WithParamInterface<SizeMix> {};

TEST_P(ReadSizes, AnyMixOfSizesGivesTheBytesOfOneLongRead) {
    ZEM_NEED_SAMPLES();
    const fs::path file = samplesDir() / "mutagen-silence-1.wma";
    Open(file);
    const InfoValues info = readInfo(object_.get());
    // Longer than the stream: one read takes it all.
    const ReadResult whole = readFrames(object_.get(), static_cast<LONG>(info.samples + 100000));
    ASSERT_EQ(whole.hr, S_OK);
    EXPECT_TRUE(whole.pcm == ffmpegPcm(file));

    Open(file);
    std::vector<uint8_t> pieces;
    for (size_t i = 0;; ++i) {
        const LONG size = GetParam().sizes[i % GetParam().sizes.size()];
        const ReadResult read = readFrames(object_.get(), size);
        ASSERT_EQ(read.hr, S_OK);
        ASSERT_TRUE(read.header == whole.header);
        pieces.insert(pieces.end(), read.pcm.begin(), read.pcm.end());
        if (read.pcm.size() < static_cast<size_t>(size) * static_cast<size_t>(info.blockAlign)) break;
        ASSERT_EQ(read.pcm.size(), static_cast<size_t>(size) * static_cast<size_t>(info.blockAlign));
    }
    EXPECT_EQ(pieces.size(), whole.pcm.size());
    EXPECT_TRUE(pieces == whole.pcm);
}

INSTANTIATE_TEST_SUITE_P(Mixes, ReadSizes,
                         testing::Values(SizeMix{"OneSevenThousandThree", {1, 7, 1000, 3}},
                                         SizeMix{"SingleFrames", {1}},
                                         SizeMix{"Block4096", {4096}},
                                         SizeMix{"ZerosBetween", {0, 2047, 0, 1, 65536, 13}},
                                         SizeMix{"PrimesAroundPacketSizes", {2039, 2053, 4093, 1021, 8191}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reading, ArrayStartsWithTheWaveFormatOfTheDeliveredPcm) {
    // Name and arguments equal those of an entry in decodablePeerFiles, so both use the same
    // encoded file.
    Open(pathOf({"wmav2-44100-2ch-128k.wma",
                 "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=4\" -ac 2 -c:a wmav2 -b:a 128k"}));
    const ReadResult read = readFrames(object_.get(), 1000);
    ASSERT_EQ(read.hr, S_OK);
    ASSERT_EQ(read.header.size(), 18u);
    // 1000 frames of 16-bit stereo at 4 bytes each.
    EXPECT_EQ(read.pcm.size(), 4000u);
    WAVEFORMATEX format{};
    // The size check on the header has to stay ahead of this copy, which takes sizeof format bytes
    // from the vector.
    std::memcpy(&format, read.header.data(), sizeof format);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.cbSize, 0);
}

TEST_F(Reading, ZeroFramesGiveTheHeaderAloneAndConsumeNothing) {
    ZEM_NEED_SAMPLES();
    const fs::path file = samplesDir() / "mutagen-silence-1.wma";
    Open(file);
    const ReadResult empty = readFrames(object_.get(), 0);
    EXPECT_EQ(empty.hr, S_OK);
    EXPECT_EQ(empty.header.size(), 18u);
    EXPECT_TRUE(empty.pcm.empty());
    const ReadResult first = readFrames(object_.get(), 10);
    const std::vector<uint8_t> expected = ffmpegPcm(file);
    ASSERT_EQ(first.pcm.size(), 40u);
    EXPECT_TRUE(std::equal(first.pcm.begin(), first.pcm.end(), expected.begin()));
    EXPECT_EQ(readInfo(object_.get()).position, readInfo(object_.get()).size * 10 / readInfo(object_.get()).samples);
}

TEST_F(Reading, EndOfStreamGivesTheRestThenTheHeaderAlone) {
    ZEM_NEED_SAMPLES();
    const fs::path file = samplesDir() / "mutagen-silence-1.wma";
    const size_t total = ffmpegPcm(file).size() / 4;
    Open(file);
    const LONG block = 1000;
    size_t frames = 0;
    ReadResult read;
    do {
        read = readFrames(object_.get(), block);
        ASSERT_EQ(read.hr, S_OK);
        frames += read.pcm.size() / 4;
    } while (read.pcm.size() == block * 4u);
    EXPECT_EQ(frames, total);
    EXPECT_EQ(read.pcm.size() / 4, total % block);
    for (int i = 0; i < 3; ++i) {
        const ReadResult after = readFrames(object_.get(), block);
        EXPECT_EQ(after.hr, S_OK);
        EXPECT_EQ(after.header.size(), 18u);
        EXPECT_TRUE(after.pcm.empty());
    }
}

TEST_F(Reading, PositionFollowsTheFramesHandedOut) {
    ZEM_NEED_SAMPLES();
    Open(samplesDir() / "mutagen-silence-1.wma");
    LONGLONG frames = 0;
    for (LONG size : {1, 7, 1000, 3, 50000}) {
        ASSERT_EQ(readFrames(object_.get(), size).hr, S_OK);
        frames += size;
        const InfoValues info = readInfo(object_.get());
        EXPECT_EQ(info.position, info.size * frames / info.samples) << frames;
    }
}

TEST_F(Reading, NegativeSizeIsRefusedAndConsumesNothing) {
    ZEM_NEED_SAMPLES();
    const fs::path file = samplesDir() / "mutagen-silence-1.wma";
    Open(file);
    ASSERT_EQ(readFrames(object_.get(), 5).hr, S_OK);
    const InfoValues before = readInfo(object_.get());
    const ReadResult refused = readFrames(object_.get(), -3);
    EXPECT_EQ(refused.hr, E_INVALIDARG);
    EXPECT_TRUE(refused.pcm.empty());
    EXPECT_EQ(readInfo(object_.get()).position, before.position);
    const ReadResult next = readFrames(object_.get(), 5);
    const std::vector<uint8_t> expected = ffmpegPcm(file);
    ASSERT_EQ(next.pcm.size(), 20u);
    EXPECT_TRUE(std::equal(next.pcm.begin(), next.pcm.end(), expected.begin() + 20));
}

// Every state in which ReadFile has nothing to read from.
TEST_F(Reading, BeforeOpeningAndAfterClosingTheArrayIsEmptyAndTheCallInvalid) {
    ZEM_NEED_SAMPLES();
    for (int round = 0; round < 2; ++round) {
        SetErrorInfo(0, nullptr);
        const ReadResult read = readFrames(object_.get(), 100);
        EXPECT_EQ(read.hr, static_cast<HRESULT>(0x80040307));
        EXPECT_TRUE(read.arrayHandedOut);
        EXPECT_TRUE(read.header.empty());
        EXPECT_TRUE(read.pcm.empty());
        const ErrorObject error = takeErrorObject();
        EXPECT_EQ(error.description, u"Invalid operation.");
        Open(samplesDir() / "mutagen-silence-1.wma");
        ASSERT_EQ(object_->CloseFile(), S_OK);
    }
}

}  // namespace
}  // namespace zem::file::test
