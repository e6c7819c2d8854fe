// The decoder's PCM against the ffmpeg command line's, for real and generated files.
#include <gtest/gtest.h>

#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

#include <random>
#include <string>
#include <vector>

#include "peer_files.h"
#include "zem/codec/audio_decoder.h"
#include "sample_files.h"

namespace zem::codec::test {
namespace {

// Checks AudioDecoder by comparison and by abuse. decodeCases lists real samples and ffmpeg
// recipes; fileOf turns a case into a file, demux turns the file into a format and packets, and
// the decoder's PCM must equal what ffmpegPcm gives for the same file. A shorter pick from that
// table, made by damageCases, is run again with every second packet spoiled. The other tests use
// formats built by hand from wma2Stereo and changed, or MP3 streams of another shape, to pin which
// error kind comes back and that decoding goes on afterwards.
struct DecodeCase {
    std::string name;
    std::string sample;      // a file of the samples folder, or empty
    std::string ffmpegArgs;  // otherwise how ffmpeg makes the file
    // Size of the reference PCM at 16 bits, or 0 to leave it unchecked. It guards the reference
    // itself: 712704 bytes are 178176 stereo frames of 4 bytes.
    size_t expectedBytes = 0;
    uint16_t outputTag = zem::base::kTagPcm;
    uint16_t outputChannels = 2;
    // Handed to create as the depth wanted and also expected back, so it need not be the file's
    // own depth: the 32-bit float case asks for 24.
    uint16_t outputBits = 16;
    // Speaker mask: 0x3 is front left and right, 0x4 the front centre alone, 0x3F the six speakers
    // of 5.1.
    uint32_t outputMask = 0x3;
};

// The generated file is named after its case, so two cases must not share a name.
std::filesystem::path fileOf(const DecodeCase& c) {
    return c.sample.empty() ? makeWithFfmpeg(c.name + ".wma", c.ffmpegArgs) : samplesDir() / c.sample;
}

// Seven cases written out, then 2 codecs × 6 rates × 2 channel counts, 31 in all. The names also
// become gtest parameter names, which must be unique and hold only letters, digits and
// underscores.
std::vector<DecodeCase> decodeCases() {
    std::vector<DecodeCase> cases = {
        {"wma2_windows", "mutagen-silence-1.wma", "", 712704},
        {"wmapro_windows", "mutagen-silence-2.wma", "", 649984, zem::base::kTagPcm, 2, 24},
        {"lossless_windows", "taglib-lossless.wma", "", 626224},
        {"pcm16", "", "-f lavfi -i sine=f=440:d=1:sample_rate=44100 -ac 2 -c:a pcm_s16le"},
        {"pcm24", "", "-f lavfi -i sine=f=440:d=1:sample_rate=48000 -ac 2 -c:a pcm_s24le", 0, zem::base::kTagPcm, 2, 24},
        {"float32", "", "-f lavfi -i sine=f=440:d=1:sample_rate=32000 -ac 1 -c:a pcm_f32le", 0, zem::base::kTagPcm, 1, 24, 0x4},
        {"pcm16_surround", "", "-f lavfi -i sine=f=440:d=1:sample_rate=48000 -ac 6 -c:a pcm_s16le", 0, zem::base::kTagExtensible,
         6, 16, 0x3F},
    };
    // The rates cover WMA's different frame lengths: 512 samples at 8 and 11.025 kHz, 1024 at
    // 22.05 kHz, 2048 at 44.1 kHz.
    for (const char* codec : {"wmav1", "wmav2"})
        for (int rate : {8000, 11025, 22050, 32000, 44100, 48000})
            for (uint16_t channels : {1, 2}) {
                DecodeCase c;
                // Gives names such as wmav1_22050_2. damageCases picks by these exact strings, so
                // a changed pattern would silently drop cases from the damage run.
                c.name = std::string(codec) + "_" + std::to_string(rate) + "_" + std::to_string(channels);
                c.ffmpegArgs = "-f lavfi -i sine=f=1000:d=3:sample_rate=" + std::to_string(rate) + " -ac " +
                               std::to_string(channels) + " -c:a " + codec;
                c.outputChannels = channels;
                c.outputMask = channels == 1 ? 0x4 : 0x3;
                cases.push_back(c);
            }
    return cases;
}

class DecodeMatchesCommandLine : public ::testing::TestWithParam<DecodeCase> {};

// gtest finds this by argument-dependent lookup, so it must stay in DecodeCase's namespace;
// without it a failure would print the struct's raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

TEST_P(DecodeMatchesCommandLine, ByteForByte) {
    const DecodeCase& c = GetParam();
    if (!c.sample.empty()) ZEM_NEED_SAMPLES();
    const auto file = fileOf(c);
    const DemuxedStream stream = demux(file);
    ASSERT_FALSE(stream.packets.empty());
    // A deep stream is checked at its own depth and at the 16 bits a caller may cap it to.
    std::vector<uint16_t> depths = {c.outputBits};
    if (c.outputBits > 16) depths.push_back(16);
    for (const uint16_t bits : depths) {
        SCOPED_TRACE(std::to_string(bits) + "-bit output");
        // A new decoder for each depth, so that frame numbers start from 0 again and nothing of
        // the flushed one is carried over.
        auto made = AudioDecoder::create(stream.format, bits);
        ASSERT_TRUE(made.ok()) << made.error().message;
        AudioDecoder& decoder = *made.value();

        const zem::base::WaveFormat& out = decoder.outputFormat();
        EXPECT_EQ(out.formatTag, c.outputTag);
        EXPECT_EQ(out.channels, c.outputChannels);
        EXPECT_EQ(out.samplesPerSec, stream.format.samplesPerSec);
        EXPECT_EQ(out.bitsPerSample, bits);
        EXPECT_EQ(out.channelMask, c.outputMask);
        // Bytes per frame: 6 channels at 16 bits give 12, 2 channels at 24 bits give 6. A 24-bit
        // sample thus takes three bytes without padding, the layout of ffmpeg's s24le used below.
        EXPECT_EQ(out.blockAlign, c.outputChannels * bits / 8);
        // Empty where the output format cannot be told in advance; there is then nothing to
        // compare here. IsTheDecodersWhereItIsKnown pins which formats must have an answer.
        if (const auto known = AudioDecoder::outputFormatFor(stream.format, bits)) {
            EXPECT_TRUE(*known == out) << "the format announced without the decoder differs";
        }

        std::vector<uint8_t> pcm;
        int64_t frames = 0;
        DecodedAudio chunk;
        // chunk is reused by the next call, so its PCM is copied out after each one. A chunk
        // without frames is held to the same checks: its firstFrame must still be the count so
        // far.
        auto take = [&] {
            // Decoding from the start numbers frames by counting them.
            EXPECT_EQ(chunk.firstFrame, frames);
            EXPECT_TRUE(chunk.exactPosition);
            EXPECT_EQ(chunk.pcm.size(), static_cast<size_t>(chunk.frames) * out.blockAlign);
            frames += chunk.frames;
            pcm.insert(pcm.end(), chunk.pcm.begin(), chunk.pcm.end());
        };
        for (const auto& packet : stream.packets) {
            ASSERT_TRUE(decoder.decode(packet.bytes, packet.time100ns, chunk).ok());
            take();
        }
        // Hands over what the decoder still holds at the end of the stream. Its frames continue
        // the same count, and without them the size comparison below could miss the tail.
        ASSERT_TRUE(decoder.flush(chunk).ok());
        take();

        const auto expected = ffmpegPcm(file, bits == 24 ? "s24le" : "s16le");
        // expectedBytes counts 16-bit samples, so the WMA Pro case checks it only on its second,
        // capped pass: 649984 bytes there would be 974976 at 24 bits.
        if (c.expectedBytes && bits == 16) {
            EXPECT_EQ(expected.size(), c.expectedBytes);
        }
        ASSERT_EQ(pcm.size(), expected.size());
        EXPECT_TRUE(pcm == expected) << "PCM differs from the command line's";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DecodeMatchesCommandLine, ::testing::ValuesIn(decodeCases()),
                         [](const auto& info) { return info.param.name; });

struct BadFormat {
    const char* name;
    zem::base::WaveFormat format;
    ErrorKind kind;
};

// A consistent WMA 2 header to spoil one aspect at a time. The block size follows from the rate:
// 16000 bytes/s × 2048 frames / 44100 = 743.04, so one codec frame takes 743 bytes.
zem::base::WaveFormat wma2Stereo() {
    zem::base::WaveFormat f;
    f.formatTag = zem::base::kTagWma2;
    f.channels = 2;
    f.samplesPerSec = 44100;
    f.avgBytesPerSec = 16000;
    f.blockAlign = 743;
    f.bitsPerSample = 16;
    f.extraData = {0, 0, 0, 0, 0x1F, 0, 0, 0, 0, 0};
    return f;
}

// Works on its own copy and returns it, so a table entry can be written as one expression and the
// base format stays as it was.
template <class Change>
zem::base::WaveFormat changed(zem::base::WaveFormat f, Change change) {
    change(f);
    return f;
}

// The two error kinds are kept apart: values out of range, such as 0 or 200 channels, are
// InvalidArgument, while 3 channels, a sane number that WMA 2 does not take, are Unsupported. In
// the extensible case byte 10 lies inside the subformat GUID, which starts at byte 6 after the
// valid bits and the speaker mask.
TEST(DecoderRefuses, FormatsItCannotRead) {
    const BadFormat cases[] = {
        {"unknown tag", changed(wma2Stereo(), [](zem::base::WaveFormat& f) { f.formatTag = 0x1234; }), ErrorKind::Unsupported},
        {"no channels", changed(wma2Stereo(), [](zem::base::WaveFormat& f) { f.channels = 0; }), ErrorKind::InvalidArgument},
        {"too many channels", changed(wma2Stereo(), [](zem::base::WaveFormat& f) { f.channels = 200; }),
         ErrorKind::InvalidArgument},
        {"no rate", changed(wma2Stereo(), [](zem::base::WaveFormat& f) { f.samplesPerSec = 0; }), ErrorKind::InvalidArgument},
        {"pro without extra data",
         changed(wma2Stereo(), [](zem::base::WaveFormat& f) { f.formatTag = zem::base::kTagWmaPro, f.extraData.clear(); }),
         ErrorKind::Unsupported},
        {"lossless without extra data",
         changed(wma2Stereo(), [](zem::base::WaveFormat& f) { f.formatTag = zem::base::kTagWmaLossless, f.extraData.clear(); }),
         ErrorKind::Unsupported},
        {"12-bit PCM", zem::base::WaveFormat::pcm(8000, 1, 12, 0), ErrorKind::Unsupported},
        {"extensible of an unknown kind",
         changed(zem::base::WaveFormat::pcm(48000, 6, 16, 0x3F), [](zem::base::WaveFormat& f) { f.extraData[10] ^= 0xFF; }),
         ErrorKind::Unsupported},
        {"WMA 2 with 3 channels", changed(wma2Stereo(), [](zem::base::WaveFormat& f) { f.channels = 3; }),
         ErrorKind::Unsupported},
    };
    for (const auto& c : cases) {
        auto made = AudioDecoder::create(c.format);
        ASSERT_FALSE(made.ok()) << c.name;
        EXPECT_EQ(made.error().kind, c.kind) << c.name << ": " << made.error().message;
    }
}

// A file opened without its decoder announces this format; the decoder made later must agree.
TEST(OutputFormatWithoutDecoder, IsTheDecodersWhereItIsKnown) {
    // Again a block size that fits the rate: 4000 bytes/s × 1024 frames / 22050 = 185.8, so 186.
    const zem::base::WaveFormat wma1Mono = changed(wma2Stereo(), [](zem::base::WaveFormat& f) {
        f.formatTag = zem::base::kTagWma1, f.channels = 1, f.samplesPerSec = 22050, f.avgBytesPerSec = 4000, f.blockAlign = 186,
        f.extraData = {0, 0, 1, 0};
    });
    const struct {
        const char* name;
        zem::base::WaveFormat format;
        // Whether outputFormatFor must answer. False is checked as strictly as true: a guess for
        // such a format fails the test even if it happens to be right.
        bool known;
    } cases[] = {
        {"WMA 2 stereo", wma2Stereo(), true},
        {"WMA 2 at 8 kHz", changed(wma2Stereo(), [](zem::base::WaveFormat& f) { f.samplesPerSec = 8000; }), true},
        {"WMA 2 at 48 kHz", changed(wma2Stereo(), [](zem::base::WaveFormat& f) { f.samplesPerSec = 48000; }), true},
        {"WMA 1 mono", wma1Mono, true},
        {"WMA 2 saying 24 bits", changed(wma2Stereo(), [](zem::base::WaveFormat& f) { f.bitsPerSample = 24; }), true},
        {"16-bit PCM mono", zem::base::WaveFormat::pcm(44100, 1, 16, 0), true},
        {"16-bit PCM stereo", zem::base::WaveFormat::pcm(96000, 2, 16, 0), true},
        {"WMA 2 without block size", changed(wma2Stereo(), [](zem::base::WaveFormat& f) { f.blockAlign = 0; }), false},
        {"WMA 2 without bit rate", changed(wma2Stereo(), [](zem::base::WaveFormat& f) { f.avgBytesPerSec = 0; }), false},
        {"WMA 2 at 96 kHz", changed(wma2Stereo(), [](zem::base::WaveFormat& f) { f.samplesPerSec = 96000; }), false},
        {"WMA 2 with 3 channels", changed(wma2Stereo(), [](zem::base::WaveFormat& f) { f.channels = 3; }), false},
        {"24-bit PCM", zem::base::WaveFormat::pcm(48000, 2, 24, 0), false},
        {"surround PCM", zem::base::WaveFormat::pcm(48000, 6, 16, 0x3F), false},
        {"WMA Pro", changed(wma2Stereo(), [](zem::base::WaveFormat& f) { f.formatTag = zem::base::kTagWmaPro; }), false},
    };
    for (const auto& c : cases) {
        // Both caps are tried, so the agreement also holds for a cap above 16 bits and for a
        // header that claims 24.
        for (const uint16_t bits : {uint16_t{16}, uint16_t{24}}) {
            SCOPED_TRACE(std::string(c.name) + ", at most " + std::to_string(bits) + " bits");
            const auto known = AudioDecoder::outputFormatFor(c.format, bits);
            EXPECT_EQ(known.has_value(), c.known);
            // create is not tried for these, as it refuses some of them, WMA 2 with 3 channels for
            // one.
            if (!known) continue;
            auto made = AudioDecoder::create(c.format, bits);
            ASSERT_TRUE(made.ok()) << made.error().message;
            EXPECT_TRUE(made.value()->outputFormat() == *known);
        }
    }
}

// Empty and one byte over the limit. libavcodec takes an empty packet as the end of the stream, so
// one passed on to it would start draining the decoder instead of being an error.
TEST(DecoderRefuses, PacketsItCannotTake) {
    auto made = AudioDecoder::create(wma2Stereo());
    ASSERT_TRUE(made.ok());
    DecodedAudio out;
    EXPECT_EQ(made.value()->decode({}, 0, out).error().kind, ErrorKind::InvalidArgument);
    std::vector<uint8_t> huge(AudioDecoder::kMaxPacketBytes + 1);
    EXPECT_EQ(made.value()->decode(huge, 0, out).error().kind, ErrorKind::InvalidArgument);
}

// MPEG audio frames carry their own channel mode and rate: frames that do not fit the stream's
// format are dropped with an error, and the frames that fit still decode around them.
TEST(DecoderDropsFrames, ThatChangeTheStreamsShape) {
    const std::string source = "-f lavfi -i sine=f=440:d=1:sample_rate=44100 -c:a libmp3lame -b:a 128k -f asf";
    const DemuxedStream fitting = demux(makeWithFfmpeg("mp3-stereo.asf", source + " -ac 2"));
    ASSERT_FALSE(fitting.packets.empty());
    const struct {
        const char* name;
        const char* args;
    } kChanges[] = {{"mono", " -ac 1"}, {"another rate", " -ac 2 -ar 48000"}};
    for (const auto& change : kChanges) {
        // The + 1 steps over the leading space of args, which is there for joining it to source.
        const DemuxedStream other =
            demux(makeWithFfmpeg(std::string("mp3-") + (change.args + 1) + ".asf", source + change.args));
        ASSERT_FALSE(other.packets.empty()) << change.name;
        auto made = AudioDecoder::create(fitting.format);
        ASSERT_TRUE(made.ok());
        AudioDecoder& decoder = *made.value();
        DecodedAudio out;
        int64_t before = 0, after = 0;
        int refused = 0;
        // out is checked and counted even when decode fails, so a refusing call must still leave
        // frames and pcm in agreement.
        auto feed = [&](const DemuxedStream& stream, int64_t& frames) {
            for (const auto& packet : stream.packets) {
                if (!decoder.decode(packet.bytes, packet.time100ns, out).ok()) ++refused;
                EXPECT_EQ(out.pcm.size(), static_cast<size_t>(out.frames) * decoder.outputFormat().blockAlign);
                frames += out.frames;
            }
        };
        feed(fitting, before);
        int64_t ofOther = 0;
        // Cleared so that only the other stream's refusals count. How many frames that stream
        // yields is left open.
        refused = 0;
        feed(other, ofOther);
        EXPECT_GT(refused, 0) << change.name;
        feed(fitting, after);
        EXPECT_GT(before, 0) << change.name;
        // Half leaves room for frames lost at the change back, since an MP3 frame may need bytes
        // carried by the frames before it.
        EXPECT_GT(after, before / 2) << change.name << ": the fitting frames after the change decode again";
    }
}

// Damaged media objects: each gets an answer, nothing crashes or hangs, and the
// decoder still decodes the good packets that follow.
struct Damage {
    const char* name;
    // Edits the packet in place and may resize it. The packet must not be empty, because two of
    // the kinds take a remainder by its size.
    void (*apply)(std::vector<uint8_t>&, std::mt19937&);
};

const Damage kDamages[] = {
    {"flipped bytes", [](std::vector<uint8_t>& b, std::mt19937& rng) {
         // The XOR value lies in 1 to 255, never 0, so each flip changes the byte it hits.
         for (int i = 0; i < 8; ++i) b[rng() % b.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
     }},
    {"truncated", [](std::vector<uint8_t>& b, std::mt19937& rng) { b.resize(1 + rng() % b.size()); }},
    {"zeroed", [](std::vector<uint8_t>& b, std::mt19937&) { std::fill(b.begin(), b.end(), 0); }},
    {"all ones", [](std::vector<uint8_t>& b, std::mt19937&) { std::fill(b.begin(), b.end(), 0xFF); }},
    {"garbage", [](std::vector<uint8_t>& b, std::mt19937& rng) {
         // 1 to 20000 bytes whatever the packet's real size, so lengths that do not fit the
         // stream's block size are met too.
         b.resize(1 + rng() % 20000);
         for (auto& v : b) v = static_cast<uint8_t>(rng());
     }},
};

class DecoderSurvivesDamage : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecoderSurvivesDamage, EveryKind) {
    if (!GetParam().sample.empty()) ZEM_NEED_SAMPLES();
    const DemuxedStream stream = demux(fileOf(GetParam()));
    ASSERT_GE(stream.packets.size(), 2u);
    // A fixed seed for each case makes a failure repeatable when that case is run alone. The
    // damages share the generator, so reordering kDamages changes the bytes they produce.
    std::mt19937 rng(1234);
    for (const Damage& damage : kDamages) {
        auto made = AudioDecoder::create(stream.format);
        ASSERT_TRUE(made.ok());
        AudioDecoder& decoder = *made.value();
        DecodedAudio out;
        for (size_t i = 0; i < stream.packets.size(); ++i) {
            std::vector<uint8_t> bytes = stream.packets[i].bytes;
            // Packets 0, 2, 4 and so on are spoiled: the decoder meets damage before any good
            // audio, and each good packet follows a bad one. This is why at least two packets are
            // required.
            const bool damaged = i % 2 == 0;
            if (damaged) damage.apply(bytes, rng);
            (void)decoder.decode(bytes, stream.packets[i].time100ns, out);
            // The result of decode is left open, but even a refusal must leave a whole number of
            // frames in pcm.
            EXPECT_EQ(out.pcm.size(), static_cast<size_t>(out.frames) * decoder.outputFormat().blockAlign);
        }
        (void)decoder.flush(out);
        // Usable afterwards: the sound stream decodes again after a reset.
        ASSERT_TRUE(decoder.reset().ok());
        int64_t frames = 0;
        for (const auto& packet : stream.packets) {
            // Now every packet goes in unspoiled and must be accepted, so nothing of the damage
            // may outlive the reset.
            EXPECT_TRUE(decoder.decode(packet.bytes, packet.time100ns, out).ok()) << damage.name;
            frames += out.frames;
        }
        EXPECT_GT(frames, 0) << damage.name;
    }
}

// Keeps the three samples and three generated cases. Each is decoded ten times, damaged and whole
// for five kinds of damage, which would be slow for the full table.
std::vector<DecodeCase> damageCases() {
    std::vector<DecodeCase> all = decodeCases();
    std::vector<DecodeCase> picked;
    for (const auto& c : all)
        if (!c.sample.empty() || c.name == "wmav1_22050_2" || c.name == "wmav2_44100_2" || c.name == "pcm24")
            picked.push_back(c);
    return picked;
}

INSTANTIATE_TEST_SUITE_P(Files, DecoderSurvivesDamage, ::testing::ValuesIn(damageCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zem::codec::test

namespace zem::codec::test {
namespace {

// libavcodec's messages (a WMA Voice stream prints dozens) go to the runtime's log, which keeps
// them off standard error unless ZEM_RUNTIME_LOG=verbose asks for them.
TEST(CodecMessages, StayOffStandardErrorUnlessAsked) {
    if (std::getenv("ZEM_RUNTIME_LOG")) GTEST_SKIP() << "the environment sets the log";
    zem::base::WaveFormat f;
    f.formatTag = zem::base::kTagWma2;
    f.channels = 2;
    f.samplesPerSec = 44100;
    f.avgBytesPerSec = 16000;
    f.blockAlign = 743;
    f.bitsPerSample = 16;
    f.extraData = {0, 0, 0, 0, 0x1F, 0, 0, 0, 0, 0};
    // Making a decoder must be enough to redirect the log, and the redirect must outlast it, since
    // this one is gone at the end of the statement. Otherwise av_log's default callback writes to
    // standard error.
    ASSERT_TRUE(AudioDecoder::create(f).ok());
    ::testing::internal::CaptureStderr();
    // Logged directly, so the test needs no stream that makes a codec complain.
    av_log(nullptr, AV_LOG_ERROR, "a decoder's complaint\n");
    av_log(nullptr, AV_LOG_WARNING, "a decoder's note\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace zem::codec::test
