// Encoded WMA must come back as the tone that went in, through our decoder and
// through libavcodec on its own, and carry the stream fields ffmpeg's muxer writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "peer_files.h"
#include "zem/codec/audio_decoder.h"
#include "zem/codec/audio_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zem::codec::test {
namespace {

// Encodes synthetic PCM and judges the packets by what decoders make of them, since WMA is lossy
// and its bytes cannot be compared with the input. tone and impulses make the input, push and
// flush collect the packets, and decodeWithUs and decodeWithLibavcodec each turn them back into
// samples of channel 0. measure then checks pitch and level, and bestShift checks the position in
// time. The stream format is compared with that of a file ffmpeg writes at the same settings. PCM
// passes through unchanged and is compared byte for byte.
constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0.5;
constexpr double kSeconds = 2.0;

// Interleaved 16-bit samples, the same value in every channel: channel c of frame i starts at byte
// (i × channels + c) × 2, so frame 10's second stereo channel is at byte 42.
std::vector<uint8_t> tone(uint32_t rate, uint16_t channels) {
    const size_t frames = static_cast<size_t>(rate * kSeconds);
    std::vector<uint8_t> pcm(frames * channels * 2);
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(kToneAmplitude * 32767 * std::sin(2 * M_PI * kToneHz * i / rate)));
        for (uint16_t c = 0; c < channels; ++c) std::memcpy(&pcm[(i * channels + c) * 2], &v, 2);
    }
    return pcm;
}

struct ToneMeasure {
    double hz = 0;
    double rms = 0;  // of full scale
};

// Over the middle half of channel 0, away from the codec's start and end.
ToneMeasure measure(const std::vector<float>& samples, uint32_t rate) {
    // Needs at least 4 samples: with fewer, from would be 0 and samples[i - 1] would read before
    // the start. The caller makes sure of more than a second's worth.
    const size_t from = samples.size() / 4, to = samples.size() * 3 / 4;
    size_t crossings = 0;
    double energy = 0;
    for (size_t i = from; i < to; ++i) {
        // Zero counts as positive, so a sample that is exactly 0 does not make one crossing count
        // twice.
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
        energy += samples[i] * samples[i];
    }
    const double seconds = static_cast<double>(to - from) / rate;
    // A sine crosses zero twice a cycle: 2000 crossings in one second are 2000 / 2 / 1 = 1000 Hz.
    return {crossings / 2.0 / seconds, std::sqrt(energy / (to - from))};
}

std::vector<float> channelZero(const std::vector<uint8_t>& pcm16, uint16_t channels) {
    std::vector<float> out;
    // Steps by whole frames; bytes of an incomplete frame at the end are ignored.
    for (size_t i = 0; i + 2 * channels <= pcm16.size(); i += 2 * channels) {
        int16_t v;
        std::memcpy(&v, &pcm16[i], 2);
        // Dividing by 32768 maps the lowest sample to exactly -1, the scale of libavcodec's float
        // output, so both decoders are held to the same limits.
        out.push_back(v / 32768.0f);
    }
    return out;
}

std::vector<float> decodeWithUs(const zem::base::WaveFormat& format, const std::vector<EncodedPacket>& packets) {
    auto made = AudioDecoder::create(format);
    EXPECT_TRUE(made.ok()) << made.error().message;
    // EXPECT does not stop, and ASSERT cannot be used in a function that returns a value. The
    // empty result then fails the callers' size checks.
    if (!made.ok()) return {};
    std::vector<uint8_t> pcm;
    DecodedAudio out;
    for (const auto& p : packets) {
        EXPECT_TRUE(made.value()->decode(p.data, p.time100ns, out).ok());
        pcm.insert(pcm.end(), out.pcm.begin(), out.pcm.end());
    }
    // The decoder may still hold audio after the last packet; without it the output could be
    // shorter than the input.
    EXPECT_TRUE(made.value()->flush(out).ok());
    pcm.insert(pcm.end(), out.pcm.begin(), out.pcm.end());
    return channelZero(pcm, format.channels);
}

// libavcodec alone, told only what an ASF reader would take from the stream format.
std::vector<float> decodeWithLibavcodec(const zem::base::WaveFormat& format, const std::vector<EncodedPacket>& packets) {
    const AVCodec* codec = avcodec_find_decoder(format.formatTag == zem::base::kTagWma1 ? AV_CODEC_ID_WMAV1 : AV_CODEC_ID_WMAV2);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // All of this must be set before avcodec_open2: WMA packets carry no rate, channel count or
    // block size of their own, so the decoder sets itself up from these fields.
    c->sample_rate = static_cast<int>(format.samplesPerSec);
    av_channel_layout_default(&c->ch_layout, format.channels);
    c->bit_rate = format.avgBytesPerSec * 8;
    c->block_align = format.blockAlign;
    // libavcodec wants zeroed padding after the extra data, as its readers may run past the end,
    // and memory from its own allocator, because avcodec_free_context frees it.
    c->extradata = static_cast<uint8_t*>(av_mallocz(format.extraData.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(c->extradata, format.extraData.data(), format.extraData.size());
    c->extradata_size = static_cast<int>(format.extraData.size());
    std::vector<float> out;
    EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&] {
        // One packet may yield no frame or several. The loop ends when the decoder wants more
        // input or, after draining, has no more to give.
        while (avcodec_receive_frame(c, frame) == 0) {
            // The WMA decoders put out planar float, so plane 0 is channel 0 alone and needs no
            // deinterleaving.
            const float* ch0 = reinterpret_cast<const float*>(frame->extended_data[0]);
            out.insert(out.end(), ch0, ch0 + frame->nb_samples);
        }
    };
    for (const auto& p : packets) {
        av_new_packet(pkt, static_cast<int>(p.data.size()));
        std::memcpy(pkt->data, p.data.data(), p.data.size());
        EXPECT_EQ(avcodec_send_packet(c, pkt), 0);
        // Releases only this side's reference; the decoder keeps its own to what it was sent, so
        // pkt can be filled again.
        av_packet_unref(pkt);
        receive();
    }
    // A null packet starts draining, after which receive collects the frames still held back.
    avcodec_send_packet(c, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    return out;
}

struct EncodeCase {
    std::string name;
    uint16_t tag;
    uint32_t rate;
    uint16_t channels;
    uint32_t bitRate;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class WmaEncoder : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(WmaEncoder, ToneSurvivesAndFieldsMatchFfmpeg) {
    const EncodeCase& c = GetParam();
    auto made = AudioEncoder::create({c.tag, c.rate, c.channels, c.bitRate});
    ASSERT_TRUE(made.ok()) << made.error().message;
    AudioEncoder& encoder = *made.value();
    const zem::base::WaveFormat& format = encoder.streamFormat();

    // Pushed in awkward pieces, frames split across calls included.
    const auto pcm = tone(c.rate, c.channels);
    std::vector<EncodedPacket> packets;
    const size_t pieces[] = {1, 3, 1000, 4097, 17, 65536};
    for (size_t at = 0, i = 0; at < pcm.size(); ++i) {
        // The sizes repeat in turn and the last piece is cut to what is left. The first push is a
        // single byte, half a sample, which the encoder has to keep until the next call.
        const size_t n = std::min(pieces[i % std::size(pieces)], pcm.size() - at);
        ASSERT_TRUE(encoder.push(std::span(pcm).subspan(at, n), packets).ok());
        at += n;
    }
    ASSERT_TRUE(encoder.flush(packets).ok());

    ASSERT_FALSE(packets.empty());
    // The input length rounded up to whole codec frames: with frames of 2048, 88200 become 44 ×
    // 2048 = 90112. More packets than that are allowed, fewer would mean lost audio.
    const int64_t padded = (static_cast<int64_t>(pcm.size() / format.channels / 2) + encoder.frameSize() - 1) /
                           encoder.frameSize() * encoder.frameSize();
    EXPECT_GE(static_cast<int64_t>(packets.size()) * encoder.frameSize(), padded);
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].data.size(), format.blockAlign) << "packet " << i;
        EXPECT_EQ(packets[i].durationSamples, encoder.frameSize()) << "packet " << i;
        // Two clocks run side by side: ptsSamples starts at minus the encoder's delay, while
        // time100ns starts at 0.
        EXPECT_EQ(packets[i].ptsSamples, static_cast<int64_t>(i * encoder.frameSize()) - encoder.delay());
        // Computed from the total frame count and rounded to nearest, so errors do not add up:
        // packet 1 with 2048 frames at 44100 Hz is at 464399.
        EXPECT_EQ(packets[i].time100ns, (static_cast<int64_t>(i * encoder.frameSize()) * 10'000'000 + c.rate / 2) / c.rate);
    }
    EXPECT_EQ(encoder.bitRate(), format.avgBytesPerSec * 8);

    for (const auto& [who, decoded] : {std::pair{"AudioDecoder", decodeWithUs(format, packets)},
                                       std::pair{"libavcodec", decodeWithLibavcodec(format, packets)}}) {
        SCOPED_TRACE(who);
        // Two seconds went in. More than one must come back before measuring means anything.
        ASSERT_GT(decoded.size(), c.rate);
        const ToneMeasure m = measure(decoded, c.rate);
        EXPECT_NEAR(m.hz, kToneHz, kToneHz * 0.01);
        // A sine's RMS is its amplitude divided by √2, here 0.354; anything from about 0.304 to
        // 0.404 passes.
        EXPECT_NEAR(m.rms, kToneAmplitude / std::sqrt(2.0), 0.05);
    }

    // Only the header of this file is used, so its length and loudness do not matter. Codec, rate,
    // channels and bit rate must match the case, since the fields compared below depend on them.
    const auto reference = makeWithFfmpeg(c.name + "_reference.wma",
                                          "-f lavfi -i sine=f=1000:d=1:sample_rate=" + std::to_string(c.rate) +
                                              " -ac " + std::to_string(c.channels) + " -c:a " +
                                              (c.tag == zem::base::kTagWma1 ? "wmav1" : "wmav2") + " -b:a " +
                                              std::to_string(c.bitRate));
    const zem::base::WaveFormat written = demux(reference).format;
    EXPECT_EQ(format.formatTag, written.formatTag);
    EXPECT_EQ(format.channels, written.channels);
    EXPECT_EQ(format.samplesPerSec, written.samplesPerSec);
    EXPECT_EQ(format.avgBytesPerSec, written.avgBytesPerSec);
    EXPECT_EQ(format.blockAlign, written.blockAlign);
    EXPECT_EQ(format.bitsPerSample, written.bitsPerSample);
    EXPECT_EQ(format.extraData, written.extraData);
    const auto probed = runChecked("ffprobe -v error -select_streams a -show_entries stream=bit_rate -of csv=p=0 " +
                                   shellQuoted(reference));
    // stoul stops at the line break ffprobe prints after the number, and throws if there is no
    // number at all.
    EXPECT_EQ(std::stoul(std::string(probed.begin(), probed.end())), encoder.bitRate());
}

// One impulse every 4410 frames, and a length that ends inside a codec frame.
constexpr size_t kImpulseSpacing = 4410;

// Silence but for the impulses. At 44100 Hz the 88323 frames hold 21 of them, at 8000 Hz the 16123
// frames hold 4.
std::vector<uint8_t> impulses(uint32_t rate, uint16_t channels) {
    const size_t frames = static_cast<size_t>(rate * kSeconds) + 123;
    std::vector<uint8_t> pcm(frames * channels * 2);
    const int16_t v = 20000;
    for (size_t i = 0; i < frames; i += kImpulseSpacing)
        for (uint16_t c = 0; c < channels; ++c) std::memcpy(&pcm[(i * channels + c) * 2], &v, 2);
    return pcm;
}

// The shift at which the decoded audio best matches the impulses that went in: the sum of the
// decoded samples at every impulse's frame moved by the shift, largest over a few codec frames
// either way. (A single impulse may come back smeared at low bit rates; all of them together
// show where the audio is.)
int64_t bestShift(const std::vector<float>& decoded, size_t inputFrames, int64_t range) {
    int64_t best = 0;
    // Below any sum the samples can reach, so the first shift tried is always taken.
    double bestSum = -1e9;
    for (int64_t shift = -range; shift <= range; ++shift) {
        double sum = 0;
        for (size_t at = 0; at < inputFrames; at += kImpulseSpacing) {
            const int64_t i = static_cast<int64_t>(at) + shift;
            // Positions that fall outside the decoded audio add nothing, so a shift that pushes
            // impulses off either end scores lower.
            if (i >= 0 && i < static_cast<int64_t>(decoded.size())) sum += decoded[static_cast<size_t>(i)];
        }
        // On a tie the earliest shift stays. Silent or missing audio sums to 0 everywhere and
        // therefore gives -range, not 0, and fails the test.
        if (sum > bestSum) {
            bestSum = sum;
            best = shift;
        }
    }
    return best;
}

TEST_P(WmaEncoder, EveryFrameComesBackAtItsOwnPlaceAndNoneIsLost) {
    const EncodeCase& c = GetParam();
    auto made = AudioEncoder::create({c.tag, c.rate, c.channels, c.bitRate});
    ASSERT_TRUE(made.ok()) << made.error().message;
    AudioEncoder& encoder = *made.value();
    const auto pcm = impulses(c.rate, c.channels);
    const size_t inputFrames = pcm.size() / c.channels / 2;
    std::vector<EncodedPacket> packets;
    ASSERT_TRUE(encoder.push(pcm, packets).ok());
    ASSERT_TRUE(encoder.flush(packets).ok());

    for (const auto& [who, decoded] :
         {std::pair{"AudioDecoder", decodeWithUs(encoder.streamFormat(), packets)},
          std::pair{"libavcodec", decodeWithLibavcodec(encoder.streamFormat(), packets)}}) {
        SCOPED_TRACE(who);
        // At least, not exactly: the last codec frame is filled up, so some frames may follow the
        // input.
        EXPECT_GE(decoded.size(), inputFrames);
        // With frames of 2048 the range is 6144, wider than the impulse spacing. A shift of 4410
        // lines up as well, but with 20 of the 21 impulses at 44.1 kHz, so the true place has the
        // larger sum.
        EXPECT_EQ(bestShift(decoded, inputFrames, 3 * static_cast<int64_t>(encoder.frameSize())), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, WmaEncoder,
                         ::testing::Values(EncodeCase{"wma1_22050_mono", zem::base::kTagWma1, 22050, 1, 32000},
                                           EncodeCase{"wma1_44100_stereo", zem::base::kTagWma1, 44100, 2, 128000},
                                           EncodeCase{"wma2_8000_mono", zem::base::kTagWma2, 8000, 1, 24000},
                                           EncodeCase{"wma2_32000_stereo", zem::base::kTagWma2, 32000, 2, 96000},
                                           EncodeCase{"wma2_44100_stereo", zem::base::kTagWma2, 44100, 2, 128000},
                                           EncodeCase{"wma2_48000_stereo", zem::base::kTagWma2, 48000, 2, 64000}),
                         [](const auto& info) { return info.param.name; });

// 2500 frames in blocks of 1000 come out as 1000, 1000 and 500: unlike a WMA packet, the last
// block is not filled up.
TEST(PcmEncoder, PassesThroughInFixedBlocks) {
    EncoderSettings settings;
    settings.formatTag = zem::base::kTagPcm;
    settings.sampleRate = 44100;
    settings.channels = 2;
    settings.pcmBlockFrames = 1000;
    auto made = AudioEncoder::create(settings);
    ASSERT_TRUE(made.ok());
    AudioEncoder& encoder = *made.value();
    EXPECT_EQ(encoder.streamFormat(), zem::base::WaveFormat::pcm(44100, 2, 16, 0x3));
    EXPECT_EQ(encoder.delay(), 0u);
    EXPECT_EQ(encoder.frameSize(), 1000u);

    std::vector<uint8_t> pcm(2500 * 4);
    // The pattern repeats every 256 bytes, and a block's 4000 bytes are no multiple of that, so
    // swapped or repeated blocks would show in the comparison.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7);
    std::vector<EncodedPacket> packets;
    // Three bytes are less than one 4-byte frame; they must be kept and joined with the next push.
    ASSERT_TRUE(encoder.push(std::span(pcm).first(3), packets).ok());
    ASSERT_TRUE(encoder.push(std::span(pcm).subspan(3), packets).ok());
    ASSERT_TRUE(encoder.flush(packets).ok());
    ASSERT_EQ(packets.size(), 3u);
    const int64_t durations[] = {1000, 1000, 500};
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(packets[i].durationSamples, durations[i]);
        EXPECT_EQ(packets[i].ptsSamples, static_cast<int64_t>(i) * 1000);
        // Rounded to nearest: the third block starts at 453514.74 units and must say 453515, where
        // cutting off would give 453514.
        EXPECT_EQ(packets[i].time100ns, (static_cast<int64_t>(i) * 1000 * 10'000'000 + 22050) / 44100);
        joined.insert(joined.end(), packets[i].data.begin(), packets[i].data.end());
    }
    EXPECT_EQ(joined, pcm);
}

TEST(EncoderRefuses, BadSettingsAndMisuse) {
    struct Bad {
        const char* name;
        EncoderSettings settings;
        ErrorKind kind;
    };
    // The refused bit rate is close to one that works: 8 kHz mono encodes at 24000 in the settings
    // above but not at 16000.
    const Bad cases[] = {
        {"WMA Pro", {zem::base::kTagWmaPro, 44100, 2, 128000, 2048}, ErrorKind::Unsupported},
        {"no channels", {zem::base::kTagWma2, 44100, 0, 128000, 2048}, ErrorKind::InvalidArgument},
        {"no rate", {zem::base::kTagWma2, 0, 2, 128000, 2048}, ErrorKind::InvalidArgument},
        {"no bit rate", {zem::base::kTagWma2, 44100, 2, 0, 2048}, ErrorKind::InvalidArgument},
        {"WMA with 6 channels", {zem::base::kTagWma2, 44100, 6, 128000, 2048}, ErrorKind::Unsupported},
        {"bit rate below what the codec can frame", {zem::base::kTagWma2, 8000, 1, 16000, 2048}, ErrorKind::Unsupported},
        {"PCM block of 0 frames", {zem::base::kTagPcm, 44100, 2, 0, 0}, ErrorKind::InvalidArgument},
    };
    for (const auto& c : cases) {
        auto made = AudioEncoder::create(c.settings);
        ASSERT_FALSE(made.ok()) << c.name;
        EXPECT_EQ(made.error().kind, c.kind) << c.name << ": " << made.error().message;
    }

    auto made = AudioEncoder::create({zem::base::kTagWma2, 44100, 2, 128000, 2048});
    ASSERT_TRUE(made.ok());
    std::vector<EncodedPacket> packets;
    const std::vector<uint8_t> partialFrame(3);
    // Three bytes of a 4-byte stereo frame are fine for push, as the rest may still come. At flush
    // it no longer can, so the error appears there.
    ASSERT_TRUE(made.value()->push(partialFrame, packets).ok());
    EXPECT_EQ(made.value()->flush(packets).error().kind, ErrorKind::InvalidArgument);
    // A flush ends the encoder's life even when it fails: no further input is taken.
    EXPECT_EQ(made.value()->push(partialFrame, packets).error().kind, ErrorKind::InvalidArgument);
}

}  // namespace
}  // namespace zem::codec::test
