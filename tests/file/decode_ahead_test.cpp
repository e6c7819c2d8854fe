// The file object reads the same frames whether the runtime decodes ahead on eight worker threads
// or on the calling thread alone: reads of 1, 4 096 and 100 000 frames with seeks between them,
// on files of our own writer and of ffmpeg; and zemwma decode --jobs gives the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support.h"

namespace zem::file::test {
namespace {

// One input file for the comparison. Its name becomes part of both the file name and the test
// name, so it must be unique and hold only letters, digits and underscores.
struct MadeFile {
    const char* name;
    // zemwma encode --profile with this stock profile, or (when null) ffmpeg with `ffmpegArgs`.
    const char* profile;
    // Placed after the input on the ffmpeg command line, so these act as output options; make()
    // does not look at them when a profile is given.
    const char* ffmpegArgs;
};

const MadeFile kFiles[] = {
    {"writer_wma2_128k", "0", nullptr},
    {"writer_wma2_32k_noise", "1", nullptr},
    {"writer_wma1_64k", "72", nullptr},
    {"writer_lossless", "73", nullptr},
    {"writer_pcm", "75", nullptr},
    {"ffmpeg_wma1_32000_noise", nullptr, "-ar 32000 -c:a wmav1 -b:a 64k"},
    {"ffmpeg_mp3", nullptr, "-c:a libmp3lame -b:a 128k"},
};

// The bar separates the left and right channel expressions. Both are sweeps, the left rising from
// 150 Hz, so the signal keeps changing and frames read from a wrong position show up as different
// bytes. Eight seconds at 44100 Hz are 352800 frames.
const char* kTone =
    "-f lavfi -i \"aevalsrc=0.6*sin(2*PI*(150+400*t)*t)|0.4*sin(2*PI*(900-200*t)*t):d=8:s=44100\"";

fs::path make(const MadeFile& f) {
    if (!f.profile) return makeWithFfmpeg(std::string("ahead_") + f.name + ".wma", std::string(kTone) + " " + f.ffmpegArgs);
    const fs::path wav = makeWithFfmpeg("ahead_tone.wav", kTone);
    const fs::path out = scratchDir() / (std::string("ahead_") + f.name + ".wma");
    // A file already in the scratch directory is used again, so after a change to the encoder it
    // has to be deleted before the tests see the new output.
    if (!fs::exists(out)) {
        const CommandResult made = run(shellQuoted(binDir() / "zemwma") + " encode --profile " + f.profile + " " +
                                       shellQuoted(wav) + " " + shellQuoted(out) + " 2>&1");
        EXPECT_EQ(made.status, 0) << made.text();
    }
    return out;
}

struct Read {
    HRESULT hr;
    std::vector<uint8_t> pcm;
    bool operator==(const Read&) const = default;
};

// Reads of every size with seeks between them, as the workers' setting has it.
std::vector<Read> readAround(const fs::path& file, const char* jobs) {
    // Set before the object is created, so the job count is in place for creation, opening and
    // every read.
    setenv("ZEM_DECODE_JOBS", jobs, 1);
    std::vector<Read> reads;
    ComPtr<IAudioFileWMA3> object = createFileObject();
    EXPECT_TRUE(object);
    if (!object) return reads;
    EXPECT_EQ(object->OpenFile(atl::Bstr(file.string()).get()), S_OK);
    const LONGLONG samples = readInfo(object.get()).samples;
    auto read = [&](LONG frames) {
        ReadResult r = readFrames(object.get(), frames);
        reads.push_back({r.hr, std::move(r.pcm)});
    };
    // A seek is recorded as an entry without PCM, so its result is compared too and the two lists
    // stay aligned by index.
    auto seek = [&](LONGLONG sample) {
        const PositionResult at = seekSamples(object.get(), *i8(sample), 0);
        reads.push_back({at.hr, {}});
    };
    for (LONG frames : {1, 1, 1, 4096, 4096, 100000}) read(frames);
    // The extra 7 moves the target off a round position: 352800 samples would give 141127.
    seek(samples * 2 / 5 + 7);
    for (LONG frames : {1, 4096, 100000, 100000}) read(frames);
    seek(samples / 9);
    for (int i = 0; i < 40; ++i) read(4096);
    // The next read asks for 100000 frames with about 5000 left, so it crosses the end, and the
    // one after it starts from there.
    seek(samples - 5000);
    for (LONG frames : {100000, 1}) read(frames);
    seek(0);
    // Five reads ask for 500000 frames, more than the whole tone, so this pass runs from the start
    // through the end.
    for (int i = 0; i < 5; ++i) read(100000);
    // The variable belongs to the whole process, so code run later would otherwise inherit this
    // job count.
    unsetenv("ZEM_DECODE_JOBS");
    return reads;
}

class AheadReads : public testing::TestWithParam<MadeFile> {
protected:
    void SetUp() override { prepareHost(); }
};

TEST_P(AheadReads, AreTheReadsOfTheSerialDecode) {
    const fs::path file = make(GetParam());
    const std::vector<Read> serial = readAround(file, "1");
    const std::vector<Read> ahead = readAround(file, "8");
    ASSERT_EQ(serial.size(), ahead.size());
    // This adds up PCM bytes, not frames. It only has to be above zero, because two runs that both
    // read nothing would compare equal.
    size_t frames = 0;
    for (size_t i = 0; i < serial.size(); ++i) {
        EXPECT_EQ(ahead[i].hr, serial[i].hr) << "read " << i;
        EXPECT_TRUE(ahead[i].pcm == serial[i].pcm) << "read " << i;
        frames += serial[i].pcm.size();
    }
    EXPECT_GT(frames, 0u);
}

TEST_P(AheadReads, ZemwmaDecodeGivesTheBytesOfOneJob) {
    const fs::path file = make(GetParam());
    const CommandResult one = zemwmaDecode(file, "--jobs 1");
    const CommandResult eight = zemwmaDecode(file, "--jobs 8");
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(eight.status, 0);
    EXPECT_FALSE(one.out.empty());
    EXPECT_TRUE(one.out == eight.out);
    // At 44100 Hz this part covers frames 110250 to 210250, well inside the tone, so the job
    // counts are also compared after a start in the middle.
    const CommandResult part = zemwmaDecode(file, "--jobs 8 --start-ms 2500 --frames 100000");
    const CommandResult partOne = zemwmaDecode(file, "--jobs 1 --start-ms 2500 --frames 100000");
    EXPECT_TRUE(part.out == partOne.out);
}

INSTANTIATE_TEST_SUITE_P(Files, AheadReads, testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zem::file::test
