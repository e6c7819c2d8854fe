// The three seeks: for targets across the file, in each unit and from each origin, the frames that
// follow are the matching slice of the whole decode; argument forms, modes and states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "crafted_files.h"
#include "peer_files.h"
#include "sample_files.h"

namespace zem::file::test {
namespace {

enum class Unit { Bytes, Ms, Samples };
// The values of both enums serve as indexes into the name arrays in caseName, and those of Where
// also into the target arrays of the table test. A change of order here has to be made there too.
enum class Where { Start, InsideFirstPacket, MidFile, Last100Ms, BeyondEnd };

// Only 1 and 2 have a meaning of their own; 3 stands for the start like the other values tried in
// EveryOtherOriginCountsFromTheStart.
constexpr LONG kFromStart = 3, kFromCurrent = 1, kFromEnd = 2;

struct SeekCase {
    Unit unit;
    Where where;
    LONG origin;
};

// gtest needs a unique name per case, made of letters, digits and underscores, such as
// Bytes_MidFile_FromEnd.
std::string caseName(const testing::TestParamInfo<SeekCase>& info) {
    static const char* units[] = {"Bytes", "Ms", "Samples"};
    static const char* places[] = {"Start", "InsideFirstPacket", "MidFile", "Last100Ms", "BeyondEnd"};
    const char* origin = info.param.origin == kFromStart ? "FromStart" : info.param.origin == kFromCurrent ? "FromCurrent" : "FromEnd";
    return std::string(units[static_cast<int>(info.param.unit)]) + "_" + places[static_cast<int>(info.param.where)] + "_" + origin;
}

// Three units, five places and three origins give 45 cases.
std::vector<SeekCase> allSeekCases() {
    std::vector<SeekCase> cases;
    for (Unit unit : {Unit::Bytes, Unit::Ms, Unit::Samples})
        for (Where where : {Where::Start, Where::InsideFirstPacket, Where::MidFile, Where::Last100Ms, Where::BeyondEnd})
            for (LONG origin : {kFromStart, kFromCurrent, kFromEnd}) cases.push_back({unit, where, origin});
    return cases;
}

class Seeking : public testing::Test {
protected:
    static constexpr LONG kFrameBytes = 4;  // both files are 16-bit stereo

    void SetUp() override {
        prepareHost();
        if (HasFatalFailure()) return;
        object_ = createFileObject();
        ASSERT_TRUE(object_);
    }
    // Besides opening, it takes the lengths and the rate that the expected values are computed
    // from, and stops on a file whose frames are not 4 bytes, since Slice and the byte counts
    // depend on that.
    void Open(const fs::path& file) {
        ASSERT_EQ(object_->OpenFile(atl::Bstr(file.string()).get()), S_OK);
        info_ = readInfo(object_.get());
        ASSERT_EQ(info_.blockAlign, kFrameBytes);
    }
    // The frames that the reader delivers from now on, `frames` at most.
    std::vector<uint8_t> Next(LONG frames) { return readFrames(object_.get(), frames).pcm; }
    // Cuts frames out of a decode by byte offset: first frame 10 and 10 frames give bytes 40 to
    // 80. Both ends are clamped to the data, so a start beyond the end gives an empty slice and a
    // huge count gives the rest. The 64-bit parameters keep 1 << 30 frames times 4 from
    // overflowing.
    static std::vector<uint8_t> Slice(const std::vector<uint8_t>& pcm, LONGLONG firstFrame, LONGLONG frames) {
        const size_t from = std::min(pcm.size(), static_cast<size_t>(firstFrame * kFrameBytes));
        const size_t to = std::min(pcm.size(), from + static_cast<size_t>(frames * kFrameBytes));
        return {pcm.begin() + static_cast<std::ptrdiff_t>(from), pcm.begin() + static_cast<std::ptrdiff_t>(to)};
    }
    // The frame at which the reader starts for a start time of `ms`.
    LONGLONG FrameAtMs(LONGLONG ms) const { return ms * info_.sampleRate / 1000; }

    ComPtr<IAudioFileWMA3> object_;
    // A snapshot from Open. Its position does not follow later reads and seeks, so the tests call
    // readInfo again for that.
    InfoValues info_;
};

class SeekTable : public Seeking, public testing::WithParamInterface<SeekCase> {};

TEST_P(SeekTable, FramesAfterTheSeekAreTheMatchingSliceOfTheWholeDecode) {
    const SeekCase c = GetParam();
    const fs::path file = longWma2File(12);
    const std::vector<uint8_t> whole = ffmpegPcm(file);
    Open(file);
    // Read a little first: the current positions are not 0 and frames wait in the carry-over.
    ASSERT_EQ(Next(1000).size(), 1000u * kFrameBytes);
    const InfoValues before = readInfo(object_.get());

    const LONGLONG durationMs = info_.duration;
    LONGLONG target = 0, end = 0, current = 0;
    switch (c.unit) {
        case Unit::Bytes: {
            const LONGLONG msToBytes[] = {0, info_.size * 20 / durationMs + 3, info_.size / 2,
                                          info_.size - info_.size * 60 / durationMs, info_.size + 5000};
            target = msToBytes[static_cast<int>(c.where)];
            end = info_.size;
            current = before.position;
            break;
        }
        case Unit::Ms: {
            const LONGLONG ms[] = {0, 20, durationMs / 2, durationMs - 60, durationMs + 1000};
            target = ms[static_cast<int>(c.where)];
            end = durationMs;
            current = 0;  // only a time seek moves the time position
            break;
        }
        case Unit::Samples: {
            const LONGLONG rate = info_.sampleRate;
            const LONGLONG frames[] = {0, rate * 20 / 1000 + 7, info_.samples / 2 + 3, info_.samples - rate * 60 / 1000,
                                       info_.samples + rate};
            target = frames[static_cast<int>(c.where)];
            end = info_.samples;
            current = 1000;
            break;
        }
    }
    const LONGLONG argument = c.origin == kFromStart ? target : c.origin == kFromCurrent ? target - current : end - target;

    PositionResult result;
    LONGLONG startMs = 0;
    LONGLONG expectedPosition = 0;
    switch (c.unit) {
        case Unit::Bytes:
            result = seekBytes(object_.get(), *i8(argument), c.origin);
            startMs = static_cast<LONGLONG>(static_cast<double>(target) * info_.duration / info_.size);
            expectedPosition = target;
            break;
        case Unit::Ms:
            result = seekMs(object_.get(), *i8(argument), c.origin);
            startMs = target;
            expectedPosition = static_cast<LONGLONG>(static_cast<double>(info_.size * target) / info_.duration);
            break;
        case Unit::Samples:
            result = seekSamples(object_.get(), *i8(argument), c.origin);
            startMs = target * 1000 / info_.sampleRate;
            expectedPosition = info_.size * target / info_.samples;
            break;
    }
    ASSERT_EQ(result.hr, S_OK);
    EXPECT_EQ(result.type, VT_I8);
    EXPECT_EQ(result.value, target);
    EXPECT_EQ(readInfo(object_.get()).position, expectedPosition);

    // A sample seek goes on from the frame asked for; the others from the frame of their millisecond.
    const LONGLONG firstFrame = c.unit == Unit::Samples ? target : FrameAtMs(startMs);
    const std::vector<uint8_t> after = c.where == Where::Last100Ms ? readToEnd(object_.get(), 1000) : Next(3000);
    const std::vector<uint8_t> expected = Slice(whole, firstFrame, c.where == Where::Last100Ms ? 1 << 30 : 3000);
    EXPECT_EQ(after.size(), expected.size()) << "first frame " << firstFrame;
    EXPECT_TRUE(after == expected) << "first frame " << firstFrame;
    if (c.where == Where::BeyondEnd) {
        EXPECT_TRUE(after.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(UnitsPlacesOrigins, SeekTable, testing::ValuesIn(allSeekCases()), caseName);

struct FrameTarget {
    LONG rate;
    LONGLONG frame;  // none of them starts a whole millisecond
};

class SampleSeeks : public Seeking, public testing::WithParamInterface<FrameTarget> {};

TEST_P(SampleSeeks, GoOnFromTheFrameAskedForEvenInsideAMillisecond) {
    const FrameTarget c = GetParam();
    ASSERT_NE(c.frame * 1000 % c.rate, 0) << "the target starts a millisecond";
    const std::string rate = std::to_string(c.rate);
    const fs::path file = makeWithFfmpeg(
        "seek-target-" + rate + ".wma", "-f lavfi -i \"sine=frequency=997:sample_rate=" + rate +
                                            ":duration=6\" -f lavfi -i \"anoisesrc=a=0.05:r=" + rate +
                                            ":d=6\" -filter_complex amix=inputs=2 -ac 2 -c:a wmav2 -b:a 128k");
    const std::vector<uint8_t> whole = ffmpegPcm(file);
    Open(file);
    ASSERT_EQ(info_.sampleRate, c.rate);
    ASSERT_EQ(Next(700).size(), 700u * kFrameBytes);

    const PositionResult r = seekSamples(object_.get(), *i8(c.frame), kFromStart);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value, c.frame);
    const std::vector<uint8_t> after = Next(3000);
    const std::vector<uint8_t> expected = Slice(whole, c.frame, 3000);
    ASSERT_EQ(after.size(), expected.size());
    EXPECT_TRUE(after == expected);
    // Reading on keeps the count: the sample position is the target plus what was read.
    EXPECT_EQ(seekSamples(object_.get(), *i8(0), kFromCurrent).value, c.frame + 3000);
    EXPECT_TRUE(Next(500) == Slice(whole, c.frame + 3000, 500));
}

INSTANTIATE_TEST_SUITE_P(
    At44100And48000, SampleSeeks,
    testing::Values(FrameTarget{44100, 1}, FrameTarget{44100, 440}, FrameTarget{44100, 442},
                    FrameTarget{44100, 2048 + 3}, FrameTarget{44100, 4410 * 7 + 3}, FrameTarget{44100, 97001},
                    FrameTarget{44100, 6 * 44100 - 5000 - 1}, FrameTarget{48000, 1}, FrameTarget{48000, 47},
                    FrameTarget{48000, 49}, FrameTarget{48000, 4096 + 5}, FrameTarget{48000, 97000},
                    FrameTarget{48000, 150001}, FrameTarget{48000, 6 * 48000 - 5000 - 7}),
    [](const testing::TestParamInfo<FrameTarget>& info) {
        return std::to_string(info.param.rate) + "_" + std::to_string(info.param.frame);
    });

TEST_F(Seeking, EveryOtherOriginCountsFromTheStart) {
    ZEM_NEED_SAMPLES();
    const fs::path file = samplesDir() / "mutagen-silence-1.wma";
    const std::vector<uint8_t> whole = ffmpegPcm(file);
    Open(file);
    for (LONG origin : {0, 3, 17, -1}) {
        const PositionResult r = seekSamples(object_.get(), *i8(48000), origin);
        EXPECT_EQ(r.value, 48000) << origin;
        EXPECT_TRUE(Next(100) == Slice(whole, 48000, 100)) << origin;
    }
}

TEST_F(Seeking, EachUnitKeepsItsOwnCurrentPosition) {
    ZEM_NEED_SAMPLES();
    const fs::path file = samplesDir() / "mutagen-silence-1.wma";
    const std::vector<uint8_t> whole = ffmpegPcm(file);
    Open(file);
    ASSERT_EQ(Next(1000).size(), 4000u);
    // After 1000 frames, a sample seek by 0 from the current position stays at frame 1000.
    EXPECT_EQ(seekSamples(object_.get(), *i8(0), kFromCurrent).value, 1000);
    EXPECT_EQ(seekMs(object_.get(), *i8(500), kFromStart).value, 500);
    EXPECT_EQ(seekMs(object_.get(), *i8(250), kFromCurrent).value, 750);
    EXPECT_TRUE(Next(100) == Slice(whole, FrameAtMs(750), 100));
    // The time seeks did not move the sample position: still 1000 plus the 100 frames just read.
    EXPECT_EQ(seekSamples(object_.get(), *i8(0), kFromCurrent).value, 1100);
    EXPECT_EQ(seekSamples(object_.get(), *i8(0), kFromEnd).value, info_.samples);
}

struct ArgumentForm {
    const char* name;
    // A plain function pointer, which the lambdas without captures convert to. It builds a fresh
    // argument for each of the three seeks.
    atl::Variant (*make)();
    HRESULT hr;
    LONGLONG value;  // when accepted
};

class SeekArguments : public Seeking, public testing::WithParamInterface<ArgumentForm> {};

TEST_P(SeekArguments, AreTakenByTheAutomationCoercionOrRefusedWithNothingChanged) {
    ZEM_NEED_SAMPLES();
    const fs::path file = samplesDir() / "mutagen-silence-1.wma";
    const std::vector<uint8_t> whole = ffmpegPcm(file);
    using Seek = PositionResult (*)(IAudioFileWMA3*, const VARIANT&, LONG);
    for (Seek seek : {Seek(seekBytes), Seek(seekMs), Seek(seekSamples)}) {
        Open(file);
        ASSERT_EQ(Next(10).size(), 40u);
        const LONGLONG positionBefore = readInfo(object_.get()).position;
        const atl::Variant argument = GetParam().make();
        const PositionResult r = seek(object_.get(), *argument, kFromStart);
        EXPECT_EQ(r.hr, GetParam().hr);
        EXPECT_EQ(r.type, VT_I8);
        if (SUCCEEDED(GetParam().hr)) {
            EXPECT_EQ(r.value, GetParam().value);
        } else {
            EXPECT_EQ(r.value, 0);
            EXPECT_EQ(readInfo(object_.get()).position, positionBefore);
            EXPECT_TRUE(Next(10) == Slice(whole, 10, 10));
        }
    }
}

// Values that convert to a 64-bit integer are accepted: 999.6 rounds to 1000, and an empty variant
// counts as 0. Text without a number and a null variant are type mismatches.
INSTANTIATE_TEST_SUITE_P(
    Forms, SeekArguments,
    testing::Values(ArgumentForm{"DigitsText", [] { return atl::Variant::MakeBstr(std::string_view("1000")); }, S_OK, 1000},
                    ArgumentForm{"Empty", [] { return atl::Variant(); }, S_OK, 0},
                    ArgumentForm{"Double", [] { return atl::Variant::MakeR8(999.6); }, S_OK, 1000},
                    ArgumentForm{"Long", [] { return atl::Variant::MakeI4(1000); }, S_OK, 1000},
                    ArgumentForm{"Letters", [] { return atl::Variant::MakeBstr(std::string_view("abc")); },
                                 DISP_E_TYPEMISMATCH, 0},
                    ArgumentForm{"Null",
                                 [] {
                                     atl::Variant v;
                                     v.put()->vt = VT_NULL;
                                     return v;
                                 },
                                 DISP_E_TYPEMISMATCH, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Seeking, WithNothingOpenEverySeekAnswersZeroOfTheModesType) {
    for (LONG mode : {1, 2}) {
        object_->put_VariantTypeRangeMode(mode);
        const VARTYPE type = mode == 1 ? VT_I4 : VT_I8;
        const atl::Variant number = i8(5000);
        const atl::Variant letters = atl::Variant::MakeBstr(std::string_view("abc"));
        // The letters are refused when a file is open. Here they give S_OK and 0 like the number,
        // so the missing file decides the answer before the argument is looked at.
        for (const VARIANT* argument : {number.get(), letters.get()}) {
            for (const PositionResult& r : {seekBytes(object_.get(), *argument, kFromStart),
                                            seekMs(object_.get(), *argument, kFromCurrent),
                                            seekSamples(object_.get(), *argument, kFromEnd)}) {
                EXPECT_EQ(r.hr, S_OK);
                EXPECT_EQ(r.type, type);
                EXPECT_EQ(r.value, 0);
            }
        }
    }
}

TEST_F(Seeking, ModeOneTypesTheResultAsLongAndKeepsAllSixtyFourBits) {
    ZEM_NEED_SAMPLES();
    Open(samplesDir() / "mutagen-silence-1.wma");
    object_->put_VariantTypeRangeMode(1);
    const PositionResult r = seekSamples(object_.get(), *i8(4294967301LL), kFromStart);
    EXPECT_EQ(r.type, VT_I4);
    EXPECT_EQ(r.value, 4294967301LL);
    EXPECT_EQ(static_cast<LONG>(r.value), 5);
    object_->put_VariantTypeRangeMode(2);
    EXPECT_EQ(seekSamples(object_.get(), *i8(4294967301LL), kFromStart).type, VT_I8);
    // Beyond the end: the header alone from now on.
    EXPECT_TRUE(Next(10).empty());
}

TEST_F(Seeking, ZeroSizeAndDurationDivideNothing) {
    ZEM_NEED_SAMPLES();
    const fs::path source = samplesDir() / "mutagen-silence-1.wma";
    const std::vector<uint8_t> whole = ffmpegPcm(source);
    Open(withoutSizeAndDuration(source, "no-lengths-seek.wma"));
    ASSERT_EQ(info_.size, 0);
    ASSERT_EQ(info_.duration, 0);

    EXPECT_EQ(seekBytes(object_.get(), *i8(1000), kFromStart).value, 1000);
    EXPECT_EQ(readInfo(object_.get()).position, 1000);
    EXPECT_TRUE(Next(100) == Slice(whole, 0, 100));

    EXPECT_EQ(seekMs(object_.get(), *i8(500), kFromStart).value, 500);
    EXPECT_EQ(readInfo(object_.get()).position, 0);
    EXPECT_TRUE(Next(100) == Slice(whole, FrameAtMs(500), 100));

    EXPECT_EQ(seekSamples(object_.get(), *i8(48000), kFromStart).value, 48000);
    EXPECT_EQ(readInfo(object_.get()).position, 0);
    EXPECT_TRUE(Next(100) == Slice(whole, 48000, 100));
    EXPECT_EQ(seekMs(object_.get(), *i8(100), kFromEnd).value, -100);
}

// While a new file is being made there is nothing to seek in.
TEST_F(Seeking, InCreatedAndWritingStatesSeeksDoNothing) {
    const fs::path out = scratchDir() / "created.wma";
    ASSERT_EQ(object_->OpenFile(atl::Bstr(longWma2File(12).string()).get()), S_OK);
    const ReadResult pcm = readFrames(object_.get(), 4410);
    object_->CloseFile();
    const HRESULT created = object_->CreateFile(atl::Bstr(out.string()).get());
    ASSERT_EQ(created, S_OK);
    for (LONG expectedStatus : {5, 2}) {
        LONG status = 0;
        object_->get_Status(&status);
        ASSERT_EQ(status, expectedStatus);
        for (const PositionResult& r : {seekBytes(object_.get(), *i8(100), kFromEnd),
                                        seekMs(object_.get(), *i8(100), kFromEnd),
                                        seekSamples(object_.get(), *i8(100), kFromEnd)}) {
            EXPECT_EQ(r.hr, S_OK);
            EXPECT_EQ(r.value, 0);
        }
        EXPECT_EQ(readInfo(object_.get()).position, 0);
        // The first write begins writing.
        std::vector<uint8_t> bytes = pcm.header;
        bytes.insert(bytes.end(), pcm.pcm.begin(), pcm.pcm.end());
        atl::SafeArrayPtr array = atl::MakeByteVector(bytes);
        SAFEARRAY* raw = array.get();
        ASSERT_EQ(object_->WriteFile(&raw), S_OK);
    }
    EXPECT_EQ(object_->CloseFile(), S_OK);
}

}  // namespace
}  // namespace zem::file::test
