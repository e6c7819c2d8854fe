// What an output offers: 16-bit PCM, 24-bit for deeper streams, and above two
// channels either the discrete channels with their speaker mask or a stereo fold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "peer_tools.h"
#include "runtime_loader.h"
#include "sample_files.h"

namespace zem::wmf::test {
namespace {

using zem::atl::ComPtr;

// Six tones of different frequency and level, one per 5.1 channel. No two channels are alike, so
// swapping them would change the bytes compared with the peer's.
const std::string kSixChannels =
    "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*300*t)|0.4*sin(2*PI*500*t)|0.3*sin(2*PI*700*t)|0.2*sin(2*PI*60*t)|"
    "0.3*sin(2*PI*900*t)|0.2*sin(2*PI*1100*t):c=5.1:d=2:s=48000\"";

// Copies at most one extensible structure and leaves the rest zero. An 18-byte WAVEFORMATEX
// therefore gives an extensible view whose dwChannelMask and SubFormat are zero, and longer input
// is cut off.
WAVEFORMATEXTENSIBLE formatOf(const std::vector<uint8_t>& bytes) {
    WAVEFORMATEXTENSIBLE format{};
    std::memcpy(&format, bytes.data(), std::min(bytes.size(), sizeof format));
    return format;
}

// One stream to encode and the output format expected for it. The name is also the file name and
// the test's suffix, so it has to be unique and hold only letters, digits and underscores.
struct FormatCase {
    std::string name;
    std::string ffmpegArgs;
    bool discrete;
    WORD tag;
    WORD channels;
    WORD bits;
    DWORD mask;               // for the extensible format
    const char* peerFormat;   // what ffmpeg prints for the same bytes; null: no peer
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the case.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class OutputFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(OutputFormat, DescribesWhatIsDelivered) {
    const FormatCase& c = GetParam();
    const auto file = makeWithFfmpeg(c.name + ".wma", c.ffmpegArgs);
    const Decoded decoded = decodeFile(file, c.discrete);
    // Stops here on a short block, because formatOf would fill the missing fields with zeros and
    // the checks below would then report misleading values.
    ASSERT_GE(decoded.format.size(), sizeof(WAVEFORMATEX));
    const WAVEFORMATEXTENSIBLE f = formatOf(decoded.format);
    EXPECT_EQ(f.Format.wFormatTag, c.tag);
    EXPECT_EQ(f.Format.nChannels, c.channels);
    EXPECT_EQ(f.Format.wBitsPerSample, c.bits);
    // Both derived fields follow from the case. Six 16-bit channels give 6 * 16 / 8 = 12 bytes a
    // frame, and at 48000 Hz 576000 bytes a second; 24-bit stereo gives 6 bytes a frame.
    EXPECT_EQ(f.Format.nBlockAlign, c.channels * c.bits / 8);
    EXPECT_EQ(f.Format.nAvgBytesPerSec, f.Format.nBlockAlign * f.Format.nSamplesPerSec);
    if (c.tag == WAVE_FORMAT_EXTENSIBLE) {
        ASSERT_EQ(decoded.format.size(), sizeof(WAVEFORMATEXTENSIBLE));
        // The extension is what follows the 18-byte WAVEFORMATEX in the 40-byte structure: 40 - 18
        // = 22.
        EXPECT_EQ(f.Format.cbSize, 22);
        EXPECT_EQ(f.dwChannelMask, c.mask);
        EXPECT_EQ(f.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    } else {
        EXPECT_EQ(decoded.format.size(), sizeof(WAVEFORMATEX));
        EXPECT_EQ(f.Format.cbSize, 0);
    }
    // The decode has to end on a frame boundary, with no partial frame left over.
    EXPECT_EQ(decoded.pcm.size() % f.Format.nBlockAlign, 0u);
    if (c.peerFormat) {
        // Bit-exact comparison with ffmpeg. Wrapping the equality in EXPECT_TRUE makes a mismatch
        // report only false, not two whole PCM buffers.
        EXPECT_TRUE(decoded.pcm == ffmpegPcm(file, c.peerFormat));
    }
}

// The last two cases encode the same six channels and differ in the discrete flag alone: with it
// the output has six channels and mask 0x3F, one bit per channel, without it plain stereo. The
// folded case has no peer format, so only its description and frame alignment are checked.
INSTANTIATE_TEST_SUITE_P(
    Streams, OutputFormat,
    ::testing::Values(
        FormatCase{"wma2_stereo", chirp(44100, 2, 1) + " -c:a wmav2", true, WAVE_FORMAT_PCM, 2, 16, 0, "s16le"},
        FormatCase{"pcm24", chirp(48000, 2, 1) + " -c:a pcm_s24le", true, WAVE_FORMAT_PCM, 2, 24, 0, "s24le"},
        FormatCase{"pcm51_discrete", kSixChannels + " -c:a pcm_s16le", true, WAVE_FORMAT_EXTENSIBLE, 6, 16, 0x3F,
                   "s16le"},
        FormatCase{"pcm51_folded", kSixChannels + " -c:a pcm_s16le", false, WAVE_FORMAT_PCM, 2, 16, 0, nullptr}),
    [](const auto& info) { return info.param.name; });

// The fold keeps each side's speakers: a tone only in the front left stays left.
TEST(Fold, PutsEachSpeakerOnItsSide) {
    const auto file = makeWithFfmpeg("left_only.wma",
                                     "-f lavfi -i \"aevalsrc=0.8*sin(2*PI*440*t)|0|0|0|0|0:c=5.1:d=1:s=48000\" "
                                     "-c:a pcm_s16le");
    const Decoded folded = decodeFile(file, false);
    // One second at 48000 Hz in 16-bit stereo is 48000 * 4 = 192000 bytes. This also fixes the
    // frame layout the loop below relies on.
    ASSERT_EQ(folded.pcm.size(), 48000u * 4);
    double left = 0, right = 0;
    // Finds each side's peak. The bound i + 3 keeps all four bytes of a frame inside the buffer,
    // and memcpy reads the samples without alignment or aliasing trouble.
    for (size_t i = 0; i + 3 < folded.pcm.size(); i += 4) {
        int16_t l, r;
        std::memcpy(&l, &folded.pcm[i], 2);
        std::memcpy(&r, &folded.pcm[i + 2], 2);
        left = std::max(left, std::abs(double(l)));
        right = std::max(right, std::abs(double(r)));
    }
    // The tone peaks near 0.8 * 32767 = 26213 before folding, so 5000 leaves room for the fold to
    // attenuate it. The right side gets no such margin: a single nonzero sample fails.
    EXPECT_GT(left, 5000);
    EXPECT_EQ(right, 0);
}

TEST(OutputProps, AcceptOnlyTheOfferedFormat) {
    ZEM_NEED_SAMPLES();
    WORD stream = 0;
    DWORD output = 0;
    ComPtr<IWMSyncReader> reader = openForPcm(samplesDir() / "mutagen-silence-1.wma", true, &stream, &output);
    ASSERT_TRUE(reader);
    DWORD count = 0;
    ASSERT_EQ(reader->GetOutputFormatCount(output, &count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<IWMOutputMediaProps> props;
    ASSERT_EQ(reader->GetOutputFormat(output, 0, props.put()), S_OK);
    // The format handed out by the reader has to be accepted when given back unchanged.
    EXPECT_EQ(reader->SetOutputProps(output, props.get()), S_OK);

    // The media type block: size query, a short buffer, then the block itself.
    DWORD size = 0;
    ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    ASSERT_EQ(size, sizeof(WM_MEDIA_TYPE) + sizeof(WAVEFORMATEX));
    // Words of 64 bits give the block the alignment that the pointers in WM_MEDIA_TYPE need. The
    // size is rounded up: 90 bytes take (90 + 7) / 8 = 12 words, or 96 bytes.
    std::vector<uint64_t> block((size + 7) / 8);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    DWORD tooSmall = size - 1;
    EXPECT_TRUE(FAILED(props->GetMediaType(type, &tooSmall)));
    // The failed call also writes the size it needs back into the variable, so a caller can
    // allocate and try again.
    EXPECT_EQ(tooSmall, size);
    ASSERT_EQ(props->GetMediaType(type, &size), S_OK);
    EXPECT_EQ(type->majortype, WMMEDIATYPE_Audio);
    EXPECT_EQ(type->subtype, WMMEDIASUBTYPE_PCM);
    EXPECT_EQ(type->formattype, WMFORMAT_WaveFormatEx);
    EXPECT_EQ(type->lSampleSize, 4u);
    // pbFormat points into the same block, straight after the structure. It is valid only as long
    // as the block lives, and a bytewise copy of the block would still point at the old one.
    EXPECT_EQ(type->pbFormat, reinterpret_cast<BYTE*>(type) + sizeof(WM_MEDIA_TYPE));

    // A format it does not deliver is refused.
    WAVEFORMATEX* wave = reinterpret_cast<WAVEFORMATEX*>(type->pbFormat);
    // The edit goes through pbFormat into the block itself, so SetMediaType sees the new rate. The
    // properties object takes it; the refusal comes only when the reader is asked to use it.
    wave->nSamplesPerSec = 22050;
    ASSERT_EQ(props->SetMediaType(type), S_OK);
    EXPECT_EQ(reader->SetOutputProps(output, props.get()), NS_E_INVALID_OUTPUT_FORMAT);
    EXPECT_EQ(reader->SetOutputProps(output, nullptr), E_POINTER);
    EXPECT_EQ(reader->SetOutputProps(output + 5, props.get()), E_INVALIDARG);
}

TEST(OutputSettings, AreBoolsOffUntilSet) {
    ZEM_NEED_SAMPLES();
    ComPtr<IWMSyncReader> reader = newReader();
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->Open(wide(samplesDir() / "mutagen-silence-1.wma").c_str()), S_OK);
    // Both settings go through one reader, so the second must still read FALSE after the first was
    // switched on.
    for (const OLECHAR* name : {g_wszEnableDiscreteOutput, g_wszZemExactNoiseAfterSeek}) {
        SCOPED_TRACE(std::string(std::u16string_view(name).begin(), std::u16string_view(name).end()));
        WMT_ATTR_DATATYPE type;
        // Starts as TRUE so that reading FALSE proves the call wrote the default.
        BOOL value = TRUE;
        WORD length = sizeof value;
        ASSERT_EQ(reader->GetOutputSetting(0, name, &type, reinterpret_cast<BYTE*>(&value), &length), S_OK);
        EXPECT_EQ(type, WMT_TYPE_BOOL);
        EXPECT_EQ(value, FALSE);
        const BOOL on = TRUE;
        const auto* bytes = reinterpret_cast<const BYTE*>(&on);
        EXPECT_EQ(reader->SetOutputSetting(0, name, WMT_TYPE_BOOL, bytes, 4), S_OK);
        // From here each call breaks one thing: the type, the length (a BOOL has 4 bytes), then
        // the output number.
        EXPECT_EQ(reader->SetOutputSetting(0, name, WMT_TYPE_DWORD, bytes, 4), E_INVALIDARG);
        EXPECT_EQ(reader->SetOutputSetting(0, name, WMT_TYPE_BOOL, bytes, 2), E_INVALIDARG);
        EXPECT_EQ(reader->SetOutputSetting(3, name, WMT_TYPE_BOOL, bytes, 4), E_INVALIDARG);
        ASSERT_EQ(reader->GetOutputSetting(0, name, &type, reinterpret_cast<BYTE*>(&value), &length), S_OK);
        EXPECT_EQ(type, WMT_TYPE_BOOL);
        EXPECT_EQ(value, TRUE);
    }
    WMT_ATTR_DATATYPE type;
    BOOL value = 0;
    WORD length = sizeof value;
    // An unknown name is answered with E_NOTIMPL, unlike the bad arguments above, which give
    // E_INVALIDARG.
    EXPECT_EQ(reader->GetOutputSetting(0, u"NoSuchSetting", &type, reinterpret_cast<BYTE*>(&value), &length),
              E_NOTIMPL);
}

TEST(Streams, NumbersAndSelection) {
    ZEM_NEED_SAMPLES();
    ComPtr<IWMSyncReader> reader = newReader();
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->Open(wide(samplesDir() / "mutagen-silence-1.wma").c_str()), S_OK);
    WORD stream = 0;
    ASSERT_EQ(reader->GetStreamNumberForOutput(0, &stream), S_OK);
    // Starts at a value that is not the answer, so the 0 checked below must have been written by
    // the call.
    DWORD output = 9;
    ASSERT_EQ(reader->GetOutputNumberForStream(stream, &output), S_OK);
    EXPECT_EQ(output, 0u);
    EXPECT_EQ(reader->GetOutputNumberForStream(99, &output), E_INVALIDARG);
    WORD wrong = 42;
    WMT_STREAM_SELECTION on = WMT_ON;
    EXPECT_EQ(reader->SetStreamsSelected(1, &wrong, &on), E_INVALIDARG);
    // A stream switched off delivers nothing; asking for it is refused.
    WMT_STREAM_SELECTION off = WMT_OFF;
    ASSERT_EQ(reader->SetStreamsSelected(1, &stream, &off), S_OK);
    ComPtr<INSSBuffer> sample;
    // Naming the deselected stream is an error, while stream number 0, which asks for the next
    // sample of whichever stream is selected, just finds nothing left.
    EXPECT_EQ(reader->GetNextSample(stream, sample.put(), nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(reader->GetNextSample(0, sample.put(), nullptr, nullptr, nullptr, nullptr, nullptr),
              NS_E_NO_MORE_SAMPLES);
}

// Compressed samples are the stream's media objects as stored.
TEST(Streams, CompressedSamplesAreTheStoredObjects) {
    ZEM_NEED_SAMPLES();
    ComPtr<IWMSyncReader> reader = newReader();
    ASSERT_TRUE(reader);
    const auto file = samplesDir() / "mutagen-silence-1.wma";
    ASSERT_EQ(reader->Open(wide(file).c_str()), S_OK);
    WORD stream = 0;
    ASSERT_EQ(reader->GetStreamNumberForOutput(0, &stream), S_OK);
    // From here GetNextSample returns the compressed data instead of PCM, and GetOutputFormat
    // describes that compressed stream, which is why the tag checked at the end is WMAUDIO2.
    ASSERT_EQ(reader->SetReadStreamSamples(stream, TRUE), S_OK);
    size_t objects = 0, bytes = 0;
    for (;;) {
        // A fresh pointer each round releases the previous sample before the next is fetched. Any
        // result but S_OK ends the loop, so the object count below guards against an early stop.
        ComPtr<INSSBuffer> sample;
        DWORD flags = 0;
        if (reader->GetNextSample(stream, sample.put(), nullptr, nullptr, &flags, nullptr, nullptr) != S_OK) break;
        DWORD length = 0;
        ASSERT_EQ(sample->GetLength(&length), S_OK);
        bytes += length;
        ++objects;
    }
    EXPECT_GT(objects, 10u);
    // The stream's block alignment divides every object of this constant-rate stream.
    ComPtr<IWMOutputMediaProps> props;
    ASSERT_EQ(reader->GetOutputFormat(0, 0, props.put()), S_OK);
    const WAVEFORMATEXTENSIBLE f = formatOf(waveFormatOf(props.get()));
    EXPECT_EQ(f.Format.wFormatTag, WAVE_FORMAT_WMAUDIO2);
    EXPECT_EQ(bytes % f.Format.nBlockAlign, 0u);
}

}  // namespace
}  // namespace zem::wmf::test
