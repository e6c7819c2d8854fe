// The streaming reader against ffprobe, on the samples and on files ffmpeg writes.
#include <gtest/gtest.h>

#include "support.h"
#include "zem/asf/file_reader.h"
#include "sample_files.h"

using namespace zem::asf;

namespace {

// The media objects we reassemble must be the packets ffprobe reports: same
// count, sizes, times (ffprobe removes the preroll) and bytes.
void expectMatchesProbe(const std::filesystem::path& file) {
    // Drains the reader before looking at dataEnd and stats, since these describe the reading done
    // so far.
    auto reader = FileReader::open(file);
    ASSERT_TRUE(reader) << reader.error().message;
    uint64_t preroll = reader->header().fileProperties().prerollMs;
    std::vector<MediaObject> objects;
    while (auto object = reader->next()) objects.push_back(std::move(*object));
    EXPECT_EQ(reader->dataEnd(), DataEnd::Complete);
    EXPECT_EQ(reader->stats().damagedPackets, 0u);
    EXPECT_EQ(reader->stats().droppedFragments, 0u);

    auto probed = asftest::probePackets(file);
    ASSERT_FALSE(probed.empty());
    ASSERT_EQ(objects.size(), probed.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i].bytes.size(), probed[i].size) << "object " << i;
        // Signed on both sides: with a preroll of 3100 ms an object at 3000 ms is at -100, which
        // unsigned subtraction would turn into a huge number.
        EXPECT_EQ(int64_t(objects[i].presentationTimeMs) - int64_t(preroll), probed[i].pts) << "object " << i;
        EXPECT_EQ(asftest::crc32(objects[i].bytes), probed[i].crc) << "object " << i;
    }
}

class SoundSample : public ::testing::TestWithParam<const char*> {};

TEST_P(SoundSample, ObjectsMatchFfprobe) {
    ZEM_NEED_SAMPLES();
    expectMatchesProbe(asftest::sample(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Samples, SoundSample,
                         ::testing::Values("mutagen-silence-1.wma", "mutagen-silence-2.wma", "taglib-lossless.wma"));

struct Encoding {
    const char* codec;
    int rate;
    int channels;
    int bitrate;
};

const Encoding kEncodings[] = {
    {"wmav2", 44100, 2, 128000}, {"wmav2", 48000, 2, 192000}, {"wmav2", 8000, 1, 32000}, {"wmav2", 22050, 1, 32000},
    {"wmav2", 32000, 2, 64000},  {"wmav1", 44100, 2, 128000}, {"wmav1", 11025, 1, 24000}, {"wmav1", 16000, 2, 48000},
};

class FfmpegFile : public ::testing::TestWithParam<Encoding> {};

TEST_P(FfmpegFile, ObjectsMatchFfprobe) {
    const auto& e = GetParam();
    asftest::TempDir dir;
    auto file = dir / "x.wma";
    ASSERT_TRUE(asftest::makeWma(file, e.codec, e.rate, e.channels, e.bitrate));
    expectMatchesProbe(file);
}

// The name leaves out the bitrate, and test names must be unique, so two encodings need to differ
// in codec, rate or channels.
INSTANTIATE_TEST_SUITE_P(Ffmpeg, FfmpegFile, ::testing::ValuesIn(kEncodings), [](const auto& info) {
    return std::string(info.param.codec) + "_" + std::to_string(info.param.rate) + "_" +
           std::to_string(info.param.channels);
});

// Files whose header can be read but whose data cannot: opening succeeds, the failure shows
// through hasData and dataProblem, and next and seekToPacket refuse, even for packet 0.
class DamagedSample : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedSample, HeaderReadsAndDataEndsAtOnce) {
    ZEM_NEED_SAMPLES();
    auto reader = FileReader::open(asftest::sample(GetParam()));
    ASSERT_TRUE(reader) << reader.error().message;
    EXPECT_NE(reader->header().firstAudioStream(), nullptr);
    EXPECT_FALSE(reader->hasData());
    EXPECT_FALSE(reader->dataProblem().empty());
    EXPECT_FALSE(reader->next());
    EXPECT_EQ(reader->dataEnd(), DataEnd::NoData);
    EXPECT_FALSE(reader->seekToPacket(0));
}

INSTANTIATE_TEST_SUITE_P(Samples, DamagedSample, ::testing::Values("beets-full.wma", "beets-image.wma"));

// A copy of a sound sample cut or damaged in the Data object.
class DamagedData : public ::testing::Test {
protected:
    // Records the packet layout and the objects of the sound file as the reference the tests
    // compare with. A fatal failure here keeps the test body from running, so the bodies can rely
    // on these fields.
    void SetUp() override {
        ZEM_NEED_SAMPLES();
        source_ = asftest::sample("mutagen-silence-1.wma");
        auto reader = FileReader::open(source_);
        ASSERT_TRUE(reader);
        packetSize_ = reader->packetSize();
        firstPacket_ = reader->firstPacketOffset();
        packetCount_ = reader->packetCount();
        while (auto object = reader->next()) all_.push_back(std::move(*object));
    }

    // Applies damage to a fresh copy of the bytes, leaving the sample itself untouched. Each call
    // writes the same damaged.wma, so a second call in one test replaces the first copy.
    std::filesystem::path copyWith(const std::function<void(std::vector<uint8_t>&)>& damage) {
        auto bytes = asftest::readFile(source_);
        damage(bytes);
        auto path = dir_ / "damaged.wma";
        asftest::writeFile(path, bytes);
        return path;
    }

    asftest::TempDir dir_;
    std::filesystem::path source_;
    uint32_t packetSize_ = 0;
    uint64_t firstPacket_ = 0;
    uint64_t packetCount_ = 0;
    std::vector<MediaObject> all_;
};

// The packet the file ends inside is read as far as it goes, as other readers do: its
// objects come whole where they are whole, and the one it cuts comes as far as it is there.
TEST_F(DamagedData, TruncatedFileDeliversWhatItHoldsThenEnds) {
    // Keeps packets 0 to 4 whole and half of packet 5: with 1000-byte packets, 5500 bytes after
    // firstPacket_. packetCount must then give 5, the whole packets only, though packet 5 is still
    // read.
    auto path = copyWith([&](auto& b) { b.resize(firstPacket_ + packetSize_ * 5 + packetSize_ / 2); });
    auto reader = FileReader::open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->packetCount(), 5u);
    std::vector<MediaObject> got;
    while (auto object = reader->next()) got.push_back(std::move(*object));
    EXPECT_EQ(reader->dataEnd(), DataEnd::Truncated);
    ASSERT_FALSE(got.empty());
    ASSERT_LE(got.size(), all_.size());
    bool fromCutPacket = false;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_LE(got[i].packetNumber, 5u);
        fromCutPacket = fromCutPacket || got[i].packetNumber == 5;
        // Only the last object may be cut, and then it must be a prefix of the original; the ones
        // before it must be identical.
        if (i + 1 < got.size()) {
            EXPECT_EQ(got[i].bytes, all_[i].bytes);
        } else {
            ASSERT_LE(got[i].bytes.size(), all_[i].bytes.size());
            EXPECT_TRUE(std::equal(got[i].bytes.begin(), got[i].bytes.end(), all_[i].bytes.begin()));
        }
    }
    // Without this, a reader that stopped after the five whole packets would pass too.
    EXPECT_TRUE(fromCutPacket);
}

// Bytes inserted into or lost from the data move every packet after them: the reader finds the
// next packet again and reads on, losing only the objects the damaged packet cannot give.
struct ShiftCase {
    const char* name;
    uint64_t packet;  // the shift happens inside this packet
    int shift;        // bytes inserted (positive) or removed (negative)
};

class ShiftedData : public DamagedData, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(ShiftedData, FindsTheNextPacketAndReadsOn) {
    const ShiftCase& c = GetParam();
    // Makes sure that packet c.packet + 2 exists, where the exact comparison below begins.
    ASSERT_LT(c.packet + 2, packetCount_);
    auto path = copyWith([&](auto& b) {
        // The middle of the packet: its start stays in place while its second half and all later
        // packets move by shift bytes.
        const auto at = b.begin() + static_cast<ptrdiff_t>(firstPacket_ + c.packet * packetSize_ + packetSize_ / 2);
        if (c.shift > 0) b.insert(at, static_cast<size_t>(c.shift), uint8_t{0});
        else b.erase(at, at + (-c.shift));
    });
    auto reader = FileReader::open(path);
    ASSERT_TRUE(reader);
    std::vector<MediaObject> got;
    while (auto object = reader->next()) got.push_back(std::move(*object));
    EXPECT_GE(reader->stats().damagedPackets, 1u);
    EXPECT_EQ(reader->stats().resynchronisations, reader->stats().damagedPackets);
    // Everything from the packet after the damaged one on comes, unchanged, the first of them
    // marked as following damage.
    const uint64_t after = c.packet + 2;
    // With the shift in packet 2, after is 4, and first becomes the index of the sound file's
    // first object with packet number 4 or more.
    size_t first = 0;
    while (first < all_.size() && all_[first].packetNumber < after) ++first;
    ASSERT_LT(first, all_.size());
    // Number and bytes must both agree, so an object with the right number but changed contents
    // does not count as found.
    auto it = std::find_if(got.begin(), got.end(), [&](const MediaObject& o) {
        return o.objectNumber == all_[first].objectNumber && o.bytes == all_[first].bytes;
    });
    ASSERT_NE(it, got.end()) << "the objects after the damage are lost";
    // The two tails must be equally long, so that no object is missing or added after the damage.
    EXPECT_EQ(static_cast<size_t>(got.end() - it), all_.size() - first);
    for (size_t i = 0; it + static_cast<ptrdiff_t>(i) != got.end(); ++i) EXPECT_EQ(it[i].bytes, all_[first + i].bytes);
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const MediaObject& o) { return o.afterDamage; }));
    // Nothing before the damage is lost.
    EXPECT_EQ(got.front().bytes, all_.front().bytes);
}

INSTANTIATE_TEST_SUITE_P(Shifts, ShiftedData,
                         ::testing::Values(ShiftCase{"ten_inserted", 2, 10}, ShiftCase{"seven_inserted", 3, 7},
                                           ShiftCase{"hundred_inserted", 1, 100}, ShiftCase{"five_removed", 2, -5}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DamagePolicyCase {
    const char* name;
    ReaderOptions::OnDamage onDamage;
    DataEnd end;
};

class DamagedPacketPolicy : public DamagedData, public ::testing::WithParamInterface<DamagePolicyCase> {};

TEST_P(DamagedPacketPolicy, SkipsOrStops) {
    const uint64_t bad = 3;
    // Overwrites the packet's first eight bytes without changing the file's length, so unlike a
    // shift this leaves the later packets at their expected offsets.
    auto path = copyWith([&](auto& b) { std::fill_n(b.begin() + static_cast<ptrdiff_t>(firstPacket_ + bad * packetSize_), 8, 0xFF); });
    ReaderOptions options;
    options.onDamage = GetParam().onDamage;
    auto reader = FileReader::open(path, options);
    ASSERT_TRUE(reader);
    std::vector<MediaObject> got;
    while (auto object = reader->next()) got.push_back(std::move(*object));
    EXPECT_EQ(reader->dataEnd(), GetParam().end);
    EXPECT_EQ(reader->stats().damagedPackets, 1u);
    EXPECT_NE(reader->stats().lastProblem.find("packet 3"), std::string::npos);
    // Every object delivered is one of the sound file's, unchanged.
    size_t j = 0;
    // j only moves forward through the sound file's objects: it jumps over those that were lost,
    // and the delivered ones must keep the original order.
    for (const auto& object : got) {
        while (j < all_.size() && all_[j].objectNumber != object.objectNumber) ++j;
        ASSERT_LT(j, all_.size());
        EXPECT_EQ(object.bytes, all_[j].bytes);
        EXPECT_NE(object.packetNumber, bad);
    }
    // Skip must deliver something from beyond packet 3, or it would not differ from stopping; Stop
    // must deliver nothing from there, and may deliver nothing at all.
    if (GetParam().onDamage == ReaderOptions::OnDamage::Skip)
        EXPECT_TRUE(!got.empty() && got.back().packetNumber > bad);
    else
        EXPECT_TRUE(got.empty() || got.back().packetNumber < bad);
}

INSTANTIATE_TEST_SUITE_P(Policies, DamagedPacketPolicy,
                         ::testing::Values(DamagePolicyCase{"skip", ReaderOptions::OnDamage::Skip, DataEnd::Complete},
                                           DamagePolicyCase{"stop", ReaderOptions::OnDamage::Stop, DataEnd::Damaged}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DamagedData, DataObjectSizeBeyondFileReadsToTheEnd) {
    // A writer that died leaves the Data object's size as it was at the start.
    auto reader0 = FileReader::open(source_);
    ASSERT_TRUE(reader0);
    uint64_t dataAt = reader0->headerSize();
    auto path = copyWith([&](auto& b) {
        // The Data object follows the header, and its size sits after the 16-byte identifier.
        // Eight FF bytes declare UINT64_MAX, far beyond the file, yet packet count and objects
        // must be those of the sound file.
        for (int i = 0; i < 8; ++i) b[dataAt + 16 + i] = 0xFF;
    });
    auto reader = FileReader::open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->packetCount(), packetCount_);
    size_t count = 0;
    while (reader->next()) ++count;
    EXPECT_EQ(count, all_.size());
}

TEST(FileReaderSeek, ContinuesWithObjectsStartingAtThePacket) {
    asftest::TempDir dir;
    auto file = dir / "x.wma";
    ASSERT_TRUE(asftest::makeWma(file, "wmav2", 44100, 2, 128000, 5.0));
    auto all = asftest::readAllObjects(file);
    auto reader = FileReader::open(file);
    ASSERT_TRUE(reader);
    ASSERT_GT(reader->packetCount(), 4u);
    // Jumps to the end, back, to the start and forward again on one reader, so that nothing left
    // from an earlier position may show: with 10 packets the order is 9, 2, 0, 5.
    for (uint64_t packet : {reader->packetCount() - 1, uint64_t{2}, uint64_t{0}, reader->packetCount() / 2}) {
        ASSERT_TRUE(reader->seekToPacket(packet));
        auto object = reader->next();
        // A packet may only continue an object begun earlier, so the expected object is the first
        // one numbered at or after the packet sought.
        auto expected = std::find_if(all.begin(), all.end(), [&](const auto& o) { return o.packetNumber >= packet; });
        ASSERT_NE(expected, all.end());
        ASSERT_TRUE(object);
        EXPECT_EQ(object->objectNumber, expected->objectNumber);
        EXPECT_EQ(object->presentationTimeMs, expected->presentationTimeMs);
        EXPECT_EQ(object->bytes, expected->bytes);
    }
    // Packets count from 0, so packetCount itself is one past the last.
    EXPECT_FALSE(reader->seekToPacket(reader->packetCount()));
    // After a seek, the rest of an object begun before the target must not be counted as dropped.
    EXPECT_EQ(reader->stats().droppedFragments, 0u);
}

TEST(FileReaderFilter, DeliversOnlyTheChosenStream) {
    ZEM_NEED_SAMPLES();
    auto reader = FileReader::open(asftest::sample("mutagen-silence-1.wma"));
    ASSERT_TRUE(reader);
    // No object of this sample is on stream 2, so next delivers nothing, but filtering out
    // everything is still a full read and ends as Complete.
    reader->setStreamFilter(2);
    EXPECT_FALSE(reader->next());
    EXPECT_EQ(reader->dataEnd(), DataEnd::Complete);
}

}  // namespace
