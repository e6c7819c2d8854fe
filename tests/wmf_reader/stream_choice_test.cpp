// Files of several audio streams and of codecs besides WMA: the reader offers one
// output per group of mutually exclusive streams and delivers the group's
// highest bit rate, whichever of its streams is asked for; every stream stays in
// the file's profile; other audio codecs decode to what ffmpeg prints; a damaged
// middle costs only what it damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "peer_tools.h"
#include "runtime_loader.h"
#include "support/crafted_asf.h"
#include "zem/asf/header.h"

namespace zem::wmf::test {
namespace {

using zem::atl::ComPtr;
using zem::support::ExclusionObject;

// Prints ffmpeg's first audio stream as raw 16-bit little-endian samples with no container header,
// so the result can be compared byte for byte with what the reader delivers. The explicit map
// matters when a file holds several audio streams: without it ffmpeg would pick one by its own
// preference.
std::vector<uint8_t> ffmpegFirstAudio(const std::filesystem::path& file) {
    return runChecked("ffmpeg -v error -nostdin -i " + shellQuoted(file) + " -map 0:a:0 -f s16le -");
}

// What the component does: select the last audio stream of the file's profile and
// read decoded samples of that stream number. `delivered` is the stream the
// samples say they come from.
Decoded decodeLikeTheComponent(IWMSyncReader* reader, WORD* delivered) {
    // The profile is an interface of the reader itself, so it describes the file that was opened
    // before this call.
    ComPtr<IWMProfile> profile;
    EXPECT_EQ(reader->QueryInterface(IID_IWMProfile, reinterpret_cast<void**>(profile.put())), S_OK);
    DWORD streams = 0;
    EXPECT_EQ(profile->GetStreamCount(&streams), S_OK);
    WORD chosen = 0;
    for (DWORD i = 0; i < streams; ++i) {
        ComPtr<IWMStreamConfig> config;
        EXPECT_EQ(profile->GetStream(i, config.put()), S_OK);
        GUID type{};
        WORD number = 0;
        config->GetStreamType(&type);
        config->GetStreamNumber(&number);
        // Overwritten at each audio stream, so the last one in profile order wins and an image
        // stream is passed over. For a profile that lists stream 2 and then stream 1 the choice
        // ends at 1, even though the samples may come from 2.
        if (type == WMMEDIATYPE_Audio) chosen = number;
    }
    WMT_STREAM_SELECTION on = WMT_ON;
    EXPECT_EQ(reader->SetStreamsSelected(1, &chosen, &on), S_OK);
    // FALSE asks for decoded output instead of the stream's compressed samples.
    EXPECT_EQ(reader->SetReadStreamSamples(chosen, FALSE), S_OK);
    // A start of 0 and a duration of 0 mean from the beginning to the end of the file.
    EXPECT_EQ(reader->SetRange(0, 0), S_OK);
    // No file here has an output 99, so a call that succeeds without setting the number still
    // fails the comparisons below.
    DWORD output = 99;
    EXPECT_EQ(reader->GetOutputNumberForStream(chosen, &output), S_OK);
    Decoded decoded;
    ComPtr<IWMOutputMediaProps> props;
    // If the properties can't be had, the format stays empty, and a caller that needs it has to
    // check its size before reading it.
    if (SUCCEEDED(reader->GetOutputProps(output, props.put()))) decoded.format = waveFormatOf(props.get());
    for (;;) {
        ComPtr<INSSBuffer> sample;
        DWORD from = 99;
        // The caller's variable is passed to each call, so after the loop it holds the last stream
        // number written there, not one per sample.
        decoded.end = reader->GetNextSample(chosen, sample.put(), nullptr, nullptr, nullptr, &from, delivered);
        if (FAILED(decoded.end)) break;
        EXPECT_EQ(from, output);
        BYTE* bytes = nullptr;
        DWORD length = 0;
        EXPECT_EQ(sample->GetBufferAndLength(&bytes, &length), S_OK);
        // Samples are joined end to end, so the comparison with ffmpeg doesn't depend on where the
        // reader cuts them.
        decoded.pcm.insert(decoded.pcm.end(), bytes, bytes + length);
        ++decoded.samples;
    }
    // The loop stops at any failure code; this tells the ordinary end of the stream from a decode
    // that broke off early.
    EXPECT_EQ(decoded.end, NS_E_NO_MORE_SAMPLES);
    return decoded;
}

// The parameter picks which kind of header object the crafted file uses to declare its streams
// exclusive. The same expectations have to hold for each kind.
class MultipleBitrate : public ::testing::TestWithParam<ExclusionObject> {};

TEST_P(MultipleBitrate, DeliversTheHighestRateAsFfmpegDoes) {
    const auto file = zem::support::multipleBitrateFile(GetParam());
    // The premise: ffmpeg sees both streams, the embedded 44100 Hz one first.
    ASSERT_EQ(support::ffprobeEntries(file, "stream=sample_rate"), "44100\n8000");

    ComPtr<IWMSyncReader> reader = newReader();
    ASSERT_EQ(reader->Open(wide(file).c_str()), S_OK);
    DWORD outputs = 0;
    ASSERT_EQ(reader->GetOutputCount(&outputs), S_OK);
    EXPECT_EQ(outputs, 1u) << "exclusive streams share one output";
    WORD stream = 0;
    ASSERT_EQ(reader->GetStreamNumberForOutput(0, &stream), S_OK);
    // The output stands for stream 2, the 128000 bit/s one, while the loop below checks that both
    // stream numbers lead back to output 0.
    EXPECT_EQ(stream, 2);
    for (WORD number : {1, 2}) {
        DWORD output = 99;
        EXPECT_EQ(reader->GetOutputNumberForStream(number, &output), S_OK);
        EXPECT_EQ(output, 0u);
    }

    // The profile shows both streams with their own rates.
    ComPtr<IWMProfile> profile;
    ASSERT_EQ(reader->QueryInterface(IID_IWMProfile, reinterpret_cast<void**>(profile.put())), S_OK);
    DWORD streams = 0;
    ASSERT_EQ(profile->GetStreamCount(&streams), S_OK);
    ASSERT_EQ(streams, 2u);
    std::vector<std::pair<WORD, DWORD>> seen;
    for (DWORD i = 0; i < streams; ++i) {
        ComPtr<IWMStreamConfig> config;
        ASSERT_EQ(profile->GetStream(i, config.put()), S_OK);
        WORD number = 0;
        DWORD bitrate = 0;
        config->GetStreamNumber(&number);
        config->GetBitrate(&bitrate);
        seen.emplace_back(number, bitrate);
    }
    // The comparison covers order as well as values: stream 2 is listed before stream 1. That
    // order is what makes decodeLikeTheComponent settle on stream 1 further down.
    EXPECT_EQ(seen, (std::vector<std::pair<WORD, DWORD>>{{2, 128000}, {1, 32000}}));
    // And the exclusion that binds them.
    DWORD exclusions = 0;
    ASSERT_EQ(profile->GetMutualExclusionCount(&exclusions), S_OK);
    ASSERT_EQ(exclusions, 1u);
    ComPtr<IWMMutualExclusion> exclusion;
    ASSERT_EQ(profile->GetMutualExclusion(0, exclusion.put()), S_OK);
    GUID type{};
    ASSERT_EQ(exclusion->GetType(&type), S_OK);
    EXPECT_EQ(type, CLSID_WMMutexBitrate);
    WORD count = 0;
    // With no array the call only reports how many stream numbers there are, which sizes the array
    // for the real call.
    ASSERT_EQ(exclusion->GetStreams(nullptr, &count), S_OK);
    ASSERT_EQ(count, 2);
    WORD numbers[2] = {};
    // One slot for two stream numbers. It is a variable of its own because the call takes its
    // count by pointer, and count must still say 2 for the good call after it.
    WORD small = 1;
    EXPECT_EQ(exclusion->GetStreams(numbers, &small), static_cast<HRESULT>(0xC00D07D1)) << "buffer too small";
    ASSERT_EQ(exclusion->GetStreams(numbers, &count), S_OK);
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(numbers[1], 2);
    // Index 1 is the first one past the single exclusion counted above.
    EXPECT_EQ(profile->GetMutualExclusion(1, exclusion.put()), E_INVALIDARG);

    WORD delivered = 0;
    // The helper asks for stream 1, the last in the profile, so a delivered number of 2 shows that
    // the reader chose by bit rate and not by the number it was given.
    const Decoded decoded = decodeLikeTheComponent(reader.get(), &delivered);
    EXPECT_EQ(delivered, 2) << "the sample comes from the high-rate stream";
    ASSERT_GE(decoded.format.size(), sizeof(WAVEFORMATEX));
    WAVEFORMATEX wave;
    // Copied out of the byte vector instead of read through a cast pointer, so the structure's
    // alignment doesn't matter.
    std::memcpy(&wave, decoded.format.data(), sizeof wave);
    EXPECT_EQ(wave.nSamplesPerSec, 44100u);
    EXPECT_EQ(wave.nChannels, 2);
    const std::vector<uint8_t> expected = ffmpegFirstAudio(file);
    // The size is asserted first, so a length difference is reported as two numbers. The contents
    // are then compared inside EXPECT_TRUE, which keeps a failure from printing the byte vectors.
    ASSERT_EQ(decoded.pcm.size(), expected.size());
    EXPECT_TRUE(decoded.pcm == expected);
}

// The lambda supplies the last part of each test's name; gtest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Objects, MultipleBitrate,
                         ::testing::Values(ExclusionObject::Bitrate, ExclusionObject::Advanced),
                         [](const auto& info) {
                             return std::string(info.param == ExclusionObject::Bitrate ? "bitrate" : "advanced");
                         });

// When no decoder reads the group's highest rate, the next one that a decoder
// reads is delivered.
TEST(MultipleBitrateFallback, ALowerRateThatDecodesTakesThePlace) {
    const auto file = scratchDir() / "mbr-undecodable-high.wma";
    zem::support::editAsfHeader(
        zem::support::multipleBitrateFile(ExclusionObject::Bitrate), file, [](zem::asf::Header& header) {
            // The 44100 Hz stream has its properties embedded in an extended object inside the
            // header extension. Changing only objects with embedded properties therefore leaves
            // the 8000 Hz stream decodable. The format tag is the first field of the type-specific
            // data, low byte first, so 0x34 and 0x12 make the tag 0x1234.
            auto* extension = header.find<zem::asf::HeaderExtension>();
            for (auto& object : extension->objects)
                if (auto* extended = std::get_if<zem::asf::ExtendedStreamProperties>(&object);
                    extended && extended->streamProperties)
                    extended->streamProperties->typeSpecificData[0] = 0x34,
                    extended->streamProperties->typeSpecificData[1] = 0x12;
        });
    ComPtr<IWMSyncReader> reader = newReader();
    ASSERT_EQ(reader->Open(wide(file).c_str()), S_OK);
    WORD stream = 0;
    ASSERT_EQ(reader->GetStreamNumberForOutput(0, &stream), S_OK);
    // The output has moved from stream 2 to stream 1 already at opening, before any sample is
    // read.
    EXPECT_EQ(stream, 1);
    WORD delivered = 0;
    const Decoded decoded = decodeLikeTheComponent(reader.get(), &delivered);
    EXPECT_EQ(delivered, 1);
    // Stream 1 is ffmpeg's second audio stream, since the embedded one comes first, so this maps
    // 0:a:1 and can't use ffmpegFirstAudio.
    const std::vector<uint8_t> expected =
        runChecked("ffmpeg -v error -nostdin -i " + shellQuoted(file) + " -map 0:a:1 -f s16le -");
    // Without this, two empty decodes would compare equal and the test would pass on nothing.
    ASSERT_GT(expected.size(), 0u);
    ASSERT_EQ(decoded.pcm.size(), expected.size());
    EXPECT_TRUE(decoded.pcm == expected);
}

// The two streams are not exclusive, so each has an output of its own. The helper skips the image
// stream by its type and ends at the audio stream, number 1.
TEST(OtherStreams, AnMp3StreamBesideAnImageStreamOpensAndDecodes) {
    const auto file = zem::support::mp3BesideImageFile();
    ComPtr<IWMSyncReader> reader = newReader();
    ASSERT_EQ(reader->Open(wide(file).c_str()), S_OK);
    DWORD outputs = 0;
    ASSERT_EQ(reader->GetOutputCount(&outputs), S_OK);
    EXPECT_EQ(outputs, 2u);
    WORD delivered = 0;
    const Decoded decoded = decodeLikeTheComponent(reader.get(), &delivered);
    EXPECT_EQ(delivered, 1);
    const std::vector<uint8_t> expected = ffmpegFirstAudio(file);
    // 44100 * 4 is 176400 bytes, one second of 16-bit stereo at 44100 Hz, so the comparison covers
    // a real length of sound.
    ASSERT_GT(expected.size(), 44100u * 4);
    ASSERT_EQ(decoded.pcm.size(), expected.size());
    EXPECT_TRUE(decoded.pcm == expected);
}

// No decoder for the codec: the file still opens, its stream's compressed samples
// can be read, and asking for PCM is refused rather than pretended.
TEST(OtherStreams, AnAudioStreamNoDecoderReadsOpensForItsCompressedSamples) {
    const auto file = scratchDir() / "unknown-codec.wma";
    zem::support::editAsfHeader(zem::support::mp3BesideImageFile(), file, [](zem::asf::Header& header) {
        // Here the audio stream's properties are a top-level header object, not one embedded in
        // the extension. Its first two bytes become the tag 0x1234, low byte first.
        for (auto& object : header.objects)
            if (auto* stream = std::get_if<zem::asf::StreamProperties>(&object); stream && stream->isAudio())
                stream->typeSpecificData[0] = 0x34, stream->typeSpecificData[1] = 0x12;
    });
    ComPtr<IWMSyncReader> reader = newReader();
    ASSERT_EQ(reader->Open(wide(file).c_str()), S_OK);
    ComPtr<IWMOutputMediaProps> props;
    ASSERT_EQ(reader->GetOutputProps(0, props.put()), S_OK);
    const std::vector<uint8_t> format = waveFormatOf(props.get());
    ASSERT_GE(format.size(), sizeof(WAVEFORMATEX));
    WAVEFORMATEX wave;
    std::memcpy(&wave, format.data(), sizeof wave);
    // The output's format carries the stream's own tag, the one written into the header above, and
    // not that of PCM.
    EXPECT_EQ(wave.wFormatTag, 0x1234);
    EXPECT_EQ(reader->SetReadStreamSamples(1, FALSE), E_INVALIDARG);
    size_t samples = 0;
    for (;;) {
        ComPtr<INSSBuffer> sample;
        // The refused call above leaves the stream delivering compressed samples, so no further
        // setup is needed. Any failure ends this loop, and the count after it catches a reader
        // that fails at once.
        if (FAILED(reader->GetNextSample(1, sample.put(), nullptr, nullptr, nullptr, nullptr, nullptr))) break;
        ++samples;
    }
    EXPECT_GT(samples, 10u);
}

// One ffmpeg encode. The name serves as both the file's stem and the test's name, so it has to
// keep to letters, digits and underscores; args holds the input and codec options, and the test
// adds the container.
struct CodecCase {
    std::string name;
    std::string args;
};

class OtherCodecs : public ::testing::TestWithParam<CodecCase> {};

// The reader and ffmpeg decode the same encoded file, so losses in the encoding don't matter: only
// a difference between the two decoders can fail the comparison.
TEST_P(OtherCodecs, DecodeLikeFfmpeg) {
    const auto file = makeWithFfmpeg(GetParam().name + ".asf", GetParam().args + " -f asf");
    const Decoded decoded = decodeFile(file);
    const std::vector<uint8_t> expected = ffmpegPcm(file);
    EXPECT_EQ(decoded.end, NS_E_NO_MORE_SAMPLES);
    ASSERT_GT(expected.size(), 0u);
    ASSERT_EQ(decoded.pcm.size(), expected.size());
    EXPECT_TRUE(decoded.pcm == expected);
}

// Each codec gets one of two inputs, 44100 Hz stereo or 22050 Hz mono, both 2.5 seconds long, so
// the list varies rate and channel count along with the codec.
std::vector<CodecCase> codecCases() {
    const std::string stereo = chirp(44100, 2, 2.5);
    const std::string mono = chirp(22050, 1, 2.5);
    return {
        {"mp3_stereo", stereo + " -c:a libmp3lame -b:a 128k"},
        {"mp3_mono_22050", mono + " -c:a libmp3lame -b:a 48k"},
        {"mp2", stereo + " -c:a mp2 -b:a 192k"},
        {"pcm_s16", stereo + " -c:a pcm_s16le"},
        {"pcm_u8", mono + " -c:a pcm_u8"},
        {"alaw", mono + " -c:a pcm_alaw"},
        {"mulaw", stereo + " -c:a pcm_mulaw"},
        {"adpcm_ms", stereo + " -c:a adpcm_ms"},
        {"adpcm_ima", mono + " -c:a adpcm_ima_wav"},
    };
}

INSTANTIATE_TEST_SUITE_P(Codecs, OtherCodecs, ::testing::ValuesIn(codecCases()),
                         [](const auto& info) { return info.param.name; });

// Objects stored with audio spread (span 4) decode as ffmpeg decodes them, which
// is also what the same objects stored in order give.
TEST(AudioSpread, ChunksArePutBackInOrder) {
    const auto file = zem::support::audioSpreadFile();
    const auto plain = makeWithFfmpeg("spread-source.asf", "-version");
    const Decoded decoded = decodeFile(file);
    const std::vector<uint8_t> expected = ffmpegPcm(file);
    EXPECT_EQ(decoded.end, NS_E_NO_MORE_SAMPLES);
    ASSERT_EQ(decoded.pcm.size(), expected.size());
    EXPECT_TRUE(decoded.pcm == expected);
    const std::vector<uint8_t> inOrder = ffmpegPcm(plain);
    // 44100 * 4 * 2 is 352800 bytes, two seconds of 16-bit stereo, so the prefix compared below is
    // long enough to span reordered objects.
    ASSERT_GT(inOrder.size(), 44100u * 4 * 2);
    // Only the first four fifths of the shorter decode are held against the in-order file, which
    // leaves differences at the tail out of it. With 400000 bytes that is 320000. The comparison
    // with ffmpeg above covers the whole length.
    const size_t compare = std::min(inOrder.size(), decoded.pcm.size()) * 4 / 5;
    EXPECT_TRUE(std::equal(decoded.pcm.begin(), decoded.pcm.begin() + static_cast<ptrdiff_t>(compare), inOrder.begin()));
}

// A stretch of packets overwritten in the middle: the file opens, reading runs to
// the end, and what comes before the damage is the undamaged decode.
TEST(DamagedMiddle, DeliversWhatTheSoundPacketsHold) {
    const auto whole = makeWithFfmpeg("damage_source.wma", chirp(44100, 2, 4) + " -c:a wmav2 -b:a 128k");
    const auto damaged = scratchDir() / "damaged-middle.wma";
    // The damage goes into a copy, so the source stays whole for the reference decode. Overwriting
    // lets the test run again in the same folder.
    std::filesystem::copy_file(whole, damaged, std::filesystem::copy_options::overwrite_existing);
    const auto size = std::filesystem::file_size(whole);
    {
        // Opening for both reading and writing keeps the existing contents; out alone would
        // truncate the file. The enclosing block closes the stream, so the junk is on disk before
        // the decode starts.
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(size / 2));
        // Four seconds at 128 kbit/s come to about 64000 bytes, so 4000 bytes from the middle
        // spoil roughly a quarter of a second.
        const std::string junk(4000, '\xA7');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const Decoded decoded = decodeFile(damaged);
    const std::vector<uint8_t> full = ffmpegPcm(whole);
    EXPECT_EQ(decoded.end, NS_E_NO_MORE_SAMPLES);
    // The damage starts halfway through the file, so more than half of the full PCM can't come
    // from the part before it alone. The next check is the other side: something must be missing.
    ASSERT_GT(decoded.pcm.size(), full.size() / 2) << "reading goes on after the damage";
    ASSERT_LT(decoded.pcm.size(), full.size());
    // Two fifths of four seconds is 1.6 seconds, which ends well before the damage at about two
    // seconds and leaves room for the header and for frames that reach into the damaged packets.
    const size_t before = full.size() * 2 / 5;
    EXPECT_TRUE(std::equal(decoded.pcm.begin(), decoded.pcm.begin() + static_cast<ptrdiff_t>(before), full.begin()));
}

}  // namespace
}  // namespace zem::wmf::test
