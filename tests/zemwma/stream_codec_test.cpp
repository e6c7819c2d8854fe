// info names the codec a file's audio was written with, from its stream's own format tag, while
// AudioInfo.FormatTag keeps the component's fixed value: Windows-made samples, files ffmpeg makes
// (WMA and other codecs in an ASF file), and files our own encode writes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sample_files.h"
#include "support.h"

namespace zemwma::test {
namespace {

enum class Made { Sample, Ffmpeg, Ours };

struct CodecCase {
    const char* label;
    Made made;
    const char* source;  // the sample's name, ffmpeg's codec options, or our encode's --profile
    const char* extension;
    const char* codec;
    int formatTag;
    const char* line;  // the Codec line of the text form
};

class StreamCodec : public ::testing::TestWithParam<CodecCase> {
protected:
    static void SetUpTestSuite() {
        sources_ = new Folder;
        ASSERT_TRUE(ffmpeg("-f lavfi -i sine=f=440:d=0.5:sample_rate=44100 -ac 2", *sources_ / "tone.wav"));
    }
    static void TearDownTestSuite() {
        delete sources_;
        sources_ = nullptr;
    }
    static Folder* sources_;
    Folder dir_;
};

Folder* StreamCodec::sources_ = nullptr;

TEST_P(StreamCodec, InfoNamesItBesideTheComponentsFormatTag) {
    const CodecCase& c = GetParam();
    fs::path file = dir_ / (std::string("made") + c.extension);
    switch (c.made) {
        case Made::Sample:
            ZEM_NEED_SAMPLES();
            file = zem::test::SamplesDir() / c.source;
            break;
        case Made::Ffmpeg:
            ASSERT_TRUE(ffmpeg("-i " + quote(*sources_ / "tone.wav") + " " + c.source, file));
            break;
        case Made::Ours: {
            const Outcome encode = zemwma(dir_.path(), "encode " + quote(*sources_ / "tone.wav") + " " + quote(file) +
                                                           " --profile " + quote(c.source));
            ASSERT_EQ(encode.status, 0) << encode.err;
            break;
        }
    }
    const Outcome json = zemwma(dir_.path(), "info --json " + quote(file));
    ASSERT_EQ(json.status, 0) << json.err;
    const auto values = nlohmann::json::parse(json.out);
    EXPECT_EQ(values["FormatTag"], 354);
    EXPECT_EQ(values["Codec"], c.codec);
    EXPECT_EQ(values["CodecFormatTag"], c.formatTag);

    const Outcome text = zemwma(dir_.path(), "info " + quote(file));
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  FormatTag     354\n  Codec         " + std::string(c.line) + "\n"), std::string::npos)
        << text.out;
}

const CodecCase kCases[] = {
    {"SampleWma2", Made::Sample, "mutagen-silence-1.wma", "", "WMA 2", 0x0161, "WMA 2 (format tag 0x0161)"},
    {"SampleWmaPro", Made::Sample, "mutagen-silence-2.wma", "", "WMA Pro", 0x0162, "WMA Pro (format tag 0x0162)"},
    {"SampleWmaLossless", Made::Sample, "taglib-lossless.wma", "", "WMA Lossless", 0x0163,
     "WMA Lossless (format tag 0x0163)"},
    {"FfmpegWma1", Made::Ffmpeg, "-c:a wmav1 -b:a 64k", ".wma", "WMA 1", 0x0160, "WMA 1 (format tag 0x0160)"},
    {"FfmpegWma2", Made::Ffmpeg, "-c:a wmav2 -b:a 64k", ".wma", "WMA 2", 0x0161, "WMA 2 (format tag 0x0161)"},
    {"FfmpegMp3", Made::Ffmpeg, "-c:a libmp3lame -b:a 64k", ".asf", "MP3", 0x0055, "MP3 (format tag 0x0055)"},
    {"FfmpegPcm", Made::Ffmpeg, "-c:a pcm_s16le", ".asf", "PCM", 0x0001, "PCM (format tag 0x0001)"},
    // An extensible format is named by the tag its sub-format stands for.
    {"FfmpegFloatExtensible", Made::Ffmpeg, "-c:a pcm_f32le", ".asf", "IEEE float PCM", 0xFFFE,
     "IEEE float PCM (format tag 0xFFFE, sub-format 0x0003)"},
    {"OursWma1", Made::Ours, "Windows Media Audio 1", ".wma", "WMA 1", 0x0160, "WMA 1 (format tag 0x0160)"},
    {"OursWma2", Made::Ours, "0", ".wma", "WMA 2", 0x0161, "WMA 2 (format tag 0x0161)"},
    {"OursLossless", Made::Ours, "lossless", ".wma", "WMA Lossless", 0x0163, "WMA Lossless (format tag 0x0163)"},
    {"OursPcm", Made::Ours, "PCM", ".wma", "PCM", 0x0001, "PCM (format tag 0x0001)"},
};

INSTANTIATE_TEST_SUITE_P(Files, StreamCodec, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace zemwma::test
