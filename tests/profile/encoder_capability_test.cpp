// Whether a profile can be encoded, against the default table and against
// capabilities a writer supplies.
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "prx_texts.h"
#include "zem/profile/encoder_capability.h"
#include "zem/profile/prx.h"

namespace zem::profile::test {
namespace {

// One row of the table. `make` is called in the test body, so each test gets a freshly built
// profile. `messagePart` is a fragment of the expected error, which lets a row pin down the reason
// and leave the rest of the wording free.
struct CapabilityCase {
    const char* label;
    std::function<Profile()> make;
    const char* messagePart;  // null: accepted
};

// Takes the profile by value, so the caller's stays unchanged, and hands `change` the first stream
// together with its wave format. The profile must have a stream and that stream a wave format, as
// both are dereferenced unchecked.
Profile adjusted(Profile p, const std::function<void(StreamConfig&, WaveFormat&)>& change) {
    change(p.streams[0], *p.streams[0].waveFormat);
    return p;
}

// Refusal rows start from an accepted profile and disturb as little as they can, so the message
// shows which rule answered. The fields left alone matter too: the 100000 bit/s row keeps
// nAvgBytesPerSec at 16000, yet must be refused for 100000 bit/s. So the bit rate is taken from
// the stream, and the encoder is asked before the wave format fields are compared with its answer.
const CapabilityCase kDefaultTableCases[] = {
    {"WMA 2 128 kbps 44.1 kHz stereo", wma2Profile, nullptr},
    {"WMA 1 64 kbps", wma1Profile, nullptr},
    {"PCM 16-bit stereo", pcmProfile, nullptr},
    {"PCM 24-bit mono at 96 kHz",
     [] {
         // The figures depend on each other: 1 channel of 3 bytes gives a block of 3, 96000 blocks
         // a second give 288000 bytes, and 8 times that is the bit rate of 2304000.
         return adjusted(pcmProfile(), [](StreamConfig& s, WaveFormat& f) {
             f = WaveFormat{kFormatTagPcm, 1, 96000, 288000, 3, 24, {}};
             s.bitrate = 2304000;
             s.sampleSize = 3;
         });
     },
     nullptr},
    {"WMA 2 mono 22 kHz 32 kbps",
     [] {
         // Bit rate and bytes per second move together (32000 / 8 = 4000), and the sample size
         // repeats the block align. Changing one alone would turn this accepted row into a
         // refusal.
         return adjusted(wma2Profile(), [](StreamConfig& s, WaveFormat& f) {
             f.channels = 1, f.samplesPerSec = 22050, f.avgBytesPerSec = 4000, f.blockAlign = 185;
             s.bitrate = 32000, s.sampleSize = 185;
         });
     },
     nullptr},
    {"a bit rate the table does not hold",
     [] { return adjusted(wma2Profile(), [](StreamConfig& s, WaveFormat&) { s.bitrate = 100000; }); },
     "cannot produce WMA 2 at 44100 Hz, 2 channels, 100000 bit/s"},
    {"below the encoder's lowest bit rate",
     [] { return adjusted(wma2Profile(), [](StreamConfig& s, WaveFormat&) { s.bitrate = 20000; }); },
     "cannot produce"},
    {"more channels than WMA 2 has",
     [] { return adjusted(wma2Profile(), [](StreamConfig&, WaveFormat& f) { f.channels = 6; }); },
     "cannot produce WMA 2 at 44100 Hz, 6 channels"},
    {"a rate above 48 kHz",
     [] { return adjusted(wma2Profile(), [](StreamConfig&, WaveFormat& f) { f.samplesPerSec = 96000; }); },
     "cannot produce WMA 2 at 96000 Hz"},
    {"a codec the writer has no encoder for",
     [] {
         // The subtype follows the tag. Left at WMA 2 it would disagree with the wave format, and
         // the row could be refused for that instead of for the codec.
         return adjusted(wma2Profile(), [](StreamConfig& s, WaveFormat& f) {
             f.formatTag = 0x0162;
             s.subtype = subtypeForFormatTag(0x0162);
         });
     },
     "cannot produce WMA 9 Professional"},
    {"block align another encoder chose",
     [] { return adjusted(wma2Profile(), [](StreamConfig&, WaveFormat& f) { f.blockAlign = 5945; }); },
     "nBlockAlign is 5945 but the encoder writes 743"},
    {"bytes per second another encoder chose",
     [] { return adjusted(wma2Profile(), [](StreamConfig&, WaveFormat& f) { f.avgBytesPerSec = 16001; }); },
     "nAvgBytesPerSec is 16001 but the encoder writes 16000"},
    {"24 bits claimed for WMA",
     [] { return adjusted(wma2Profile(), [](StreamConfig&, WaveFormat& f) { f.bitsPerSample = 24; }); },
     "wBitsPerSample is 24 but the encoder writes 16"},
    {"codec data another encoder wrote",
     [] {
         // Ten bytes, as many as the encoder writes, so the contents differ and not the length.
         return adjusted(wma2Profile(), [](StreamConfig&, WaveFormat& f) {
             f.codecData = {0x00, 0x88, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00};
         });
     },
     "codecdata differs from the 10 bytes"},
    {"sample size that is not one block",
     [] { return adjusted(wma2Profile(), [](StreamConfig& s, WaveFormat&) { s.sampleSize = 744; }); },
     "lsamplesize 744 differs from nBlockAlign 743"},
    {"subtype that is not the codec's",
     [] {
         // The wave format still says WMA 2, so the disagreement between subtype and format tag is
         // the one thing to refuse.
         return adjusted(wma2Profile(), [](StreamConfig& s, WaveFormat&) {
             s.subtype = zem::base::Guid{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
         });
     },
     "does not name WMA 2"},
    {"PCM bit rate that is not rate times block",
     [] { return adjusted(pcmProfile(), [](StreamConfig& s, WaveFormat&) { s.bitrate = 1411000; }); },
     "cannot produce PCM at 44100 Hz, 2 channels, 1411000 bit/s"},
    {"a script stream",
     [] {
         // The audio stream stays encodable and the script stream comes second. The refusal
         // therefore shows that the check goes past the first stream, and that its message names
         // the stream number.
         Profile p = wma2Profile();
         p.streams.push_back(scriptStream(2));
         return p;
     },
     "stream 2: only audio streams can be encoded"},
    {"an invalid model", [] { return adjusted(wma2Profile(), [](StreamConfig&, WaveFormat& f) { f.channels = 0; }); },
     "nChannels 0 is out of range"},
};

class DefaultCapability : public ::testing::TestWithParam<CapabilityCase> {};

// An accepted row needs an ok status only. A refused row must also give the right reason, since a
// profile refused for some other fault would otherwise pass unnoticed.
TEST_P(DefaultCapability, Decides) {
    const CapabilityCase& c = GetParam();
    const Status checked = checkEncodable(c.make(), defaultEncoderCapability);
    if (!c.messagePart) {
        // gtest evaluates the streamed text only when the expectation fails, so error() is not
        // read from an ok status here.
        EXPECT_TRUE(checked.ok()) << c.label << ": " << checked.error().message;
        return;
    }
    // Has to be an ASSERT: the next check reads the error, which an ok status does not have.
    ASSERT_FALSE(checked.ok()) << c.label << " was accepted";
    EXPECT_NE(checked.error().message.find(c.messagePart), std::string::npos)
        << c.label << ": message was \"" << checked.error().message << "\"";
}

// gtest allows only letters, digits and underscores in these names, so the labels cannot serve.
// The index counts from 0: case3 is the fourth row.
INSTANTIATE_TEST_SUITE_P(Table, DefaultCapability, ::testing::ValuesIn(kDefaultTableCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Pins down what a supplied capability sees: one question per audio stream, made of the profile's
// own values.
TEST(WriterCapability, IsAskedWithTheProfilesSettings) {
    std::vector<EncoderSettings> asked;
    const EncoderCapability recording = [&](const EncoderSettings& s) -> std::optional<EncodedFormat> {
        asked.push_back(s);
        // The same values that wma2Profile() holds, so the comparison after the query passes and
        // the test is left with the question asked.
        return EncodedFormat{16000, 743, 16, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}};
    };
    EXPECT_TRUE(checkEncodable(wma2Profile(), recording).ok());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (EncoderSettings{kFormatTagWma2, 44100, 2, 16, 128000}));
}

// Three ways to get no answer: a capability that declines, one that throws, and one with nothing
// to call. Each has to come back as an error result. An exception that escaped checkEncodable or
// conformToEncoder would fail this test.
TEST(WriterCapability, RefusalsAndFailuresAreErrors) {
    const EncoderCapability none = [](const EncoderSettings&) { return std::optional<EncodedFormat>{}; };
    const EncoderCapability throwing = [](const EncoderSettings&) -> std::optional<EncodedFormat> {
        throw std::runtime_error("codec library missing");
    };
    EXPECT_FALSE(checkEncodable(wma2Profile(), none).ok());
    const Status thrown = checkEncodable(wma2Profile(), throwing);
    ASSERT_FALSE(thrown.ok());
    EXPECT_NE(thrown.error().message.find("capability query failed"), std::string::npos);
    EXPECT_FALSE(checkEncodable(wma2Profile(), EncoderCapability{}).ok());
    EXPECT_FALSE(conformToEncoder(wma2Profile(), throwing).ok());
}

// A profile taken from a file that the Windows encoder wrote
// (samples/mutagen-silence-1.wma: WMA 2, 48 kHz, stereo, 64 kbps): its
// settings are ours to encode, its wave format is not what libavcodec writes.
Profile profileOfWindowsFile() {
    // Sample size and block align are both 2731, so the profile agrees with itself and differs
    // only from what the encoder would write. That leaves conformToEncoder something to replace
    // without making the input invalid.
    return adjusted(wma2Profile(), [](StreamConfig& s, WaveFormat& f) {
        f = WaveFormat{kFormatTagWma2, 2, 48000, 8001, 2731, 16, {0x00, 0x88, 0x00, 0x00, 0x0F, 0x00, 0xAD, 0x2A, 0, 0}};
        s.bitrate = 64000;
        s.sampleSize = 2731;
    });
}

// The profile is refused first, which proves that the conversion makes the difference, and
// accepted afterwards. The bit rate stays at 64000. From it come 64000 / 8 = 8000 bytes a second
// and a block of 8000 * 2048 / 48000 = 341, rounded down.
TEST(ConformToEncoder, TakesTheEncodersWaveFormatForAnotherEncodersProfile) {
    const Profile foreign = profileOfWindowsFile();
    EXPECT_FALSE(checkEncodable(foreign, defaultEncoderCapability).ok());
    const auto conformed = conformToEncoder(foreign, defaultEncoderCapability);
    ASSERT_TRUE(conformed.ok()) << conformed.error().message;
    // Refers into `conformed`, which has to outlive it.
    const WaveFormat& f = *conformed->streams[0].waveFormat;
    EXPECT_EQ(f.blockAlign, 341);
    EXPECT_EQ(f.avgBytesPerSec, 8000u);
    EXPECT_EQ(f.codecData, (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(conformed->streams[0].sampleSize, 341u);
    EXPECT_EQ(conformed->streams[0].bitrate, 64000u);
    EXPECT_TRUE(checkEncodable(*conformed, defaultEncoderCapability).ok());
}

// Covers rounding both ways and both ends of the range. 52000 is 4000 away from 48000 but 12000
// from 64000, so it goes down; 63000 goes up. 7000 and 1000000 lie outside what the encoder offers
// and end at 24000 and 320000. 64008 is 8 * 8001, the rate that the foreign profile's bytes per
// second amount to.
TEST(ConformToEncoder, MapsABitRateToTheNearestTheEncoderHas) {
    struct Nearest {
        uint32_t asked;
        uint32_t encoded;
    };
    for (const Nearest n : {Nearest{63000, 64000}, Nearest{64008, 64000}, Nearest{7000, 24000},
                            Nearest{1000000, 320000}, Nearest{52000, 48000}}) {
        Profile p = profileOfWindowsFile();
        // Only the stream's bit rate changes and the wave format still says 8001 bytes a second.
        // The expected nAvgBytesPerSec of encoded / 8 therefore shows that it is taken from the
        // matched rate and not carried over.
        p.streams[0].bitrate = n.asked;
        const auto conformed = conformToEncoder(p, defaultEncoderCapability);
        ASSERT_TRUE(conformed.ok()) << n.asked << ": " << conformed.error().message;
        EXPECT_EQ(conformed->streams[0].bitrate, n.encoded) << n.asked;
        EXPECT_EQ(conformed->streams[0].waveFormat->avgBytesPerSec, n.encoded / 8) << n.asked;
        EXPECT_TRUE(checkEncodable(*conformed, defaultEncoderCapability).ok()) << n.asked;
    }
}

// Only the bit rate is moved to a near value. A codec, sample rate or channel count that the
// encoder lacks is refused, because changing it would give a different kind of stream.
TEST(ConformToEncoder, RefusesWhatTheEncoderHasNothingNearTo) {
    struct Refusal {
        const char* label;
        std::function<void(StreamConfig&, WaveFormat&)> change;
        const char* messagePart;
    };
    const Refusal refusals[] = {
        {"WMA 9 Professional",
         [](StreamConfig& s, WaveFormat& f) { f.formatTag = 0x162, s.subtype = subtypeForFormatTag(0x162); },
         "stream 1 is WMA 9 Professional, which this encoder cannot make (it makes WMA 1, WMA 2, WMA 9 Lossless and PCM)"},
        {"WMA 2 at 96 kHz", [](StreamConfig&, WaveFormat& f) { f.samplesPerSec = 96000; },
         "stream 1: the encoder makes no WMA 2 at 96000 Hz with 2 channels"},
        {"WMA 2 in 6 channels", [](StreamConfig&, WaveFormat& f) { f.channels = 6; },
         "the encoder makes no WMA 2 at 48000 Hz with 6 channels"},
    };
    for (const Refusal& r : refusals) {
        const auto conformed = conformToEncoder(adjusted(profileOfWindowsFile(), r.change), defaultEncoderCapability);
        ASSERT_FALSE(conformed.ok()) << r.label;
        EXPECT_NE(conformed.error().message.find(r.messagePart), std::string::npos)
            << r.label << ": " << conformed.error().message;
    }
}

// What the encoder answers is checked as well. The settings asked for are valid and the block
// align and bits are plausible, so the zero bytes per second is what the error has to name.
TEST(ConformToEncoder, RefusesAnEncoderAnswerNoWaveFormatCanHold) {
    const EncoderCapability broken = [](const EncoderSettings&) {
        return std::optional<EncodedFormat>{EncodedFormat{0, 743, 16, {}}};
    };
    const auto conformed = conformToEncoder(wma2Profile(), broken);
    ASSERT_FALSE(conformed.ok());
    EXPECT_NE(conformed.error().message.find("nAvgBytesPerSec is 0"), std::string::npos) << conformed.error().message;
}

}  // namespace
}  // namespace zem::profile::test
