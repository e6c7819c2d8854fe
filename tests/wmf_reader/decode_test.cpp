// The concatenated samples of a file are what `ffmpeg -i FILE -f s16le -` prints,
// byte for byte and frame for frame; damaged files open and end cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "peer_tools.h"
#include "runtime_loader.h"
#include "sample_files.h"

namespace zem::wmf::test {
namespace {

using zem::atl::ComPtr;

struct FileCase {
    std::string name;
    std::string sample;      // a file of the samples folder, or
    std::string ffmpegArgs;  // the arguments that make one
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

std::filesystem::path fileOf(const FileCase& c) {
    return c.sample.empty() ? makeWithFfmpeg(c.name + ".wma", c.ffmpegArgs) : samplesDir() / c.sample;
}

std::vector<FileCase> decodeCases() {
    std::vector<FileCase> cases = {
        {"windows_wma2", "mutagen-silence-1.wma", ""},
        {"windows_wmapro", "mutagen-silence-2.wma", ""},
        {"windows_lossless", "taglib-lossless.wma", ""},
        {"windows_lossless_uneven_packets", "audio-scan-wma92-lossless.wma", ""},
        // The file ends inside its first packet: what the packet holds.
        {"windows_lossless_cut_in_first_packet", "tinytag-lossless.wma", ""},
        // Codecs found through libavformat's table of wave format tags.
        {"g723_1_8000_1", "", "-f lavfi -i sine=f=300:d=3:r=8000 -c:a g723_1 -ar 8000 -ac 1 -b:a 6.3k"},
        {"adpcm_g726_8000_1", "", "-f lavfi -i sine=f=300:d=3:r=8000 -c:a g726 -ar 8000 -ac 1 -b:a 32k"},
    };
    struct Made {
        const char* codec;
        int rate;
        int channels;
        const char* bitrate;
    };
    const Made made[] = {
        {"wmav1", 8000, 1, "32k"},   {"wmav1", 22050, 2, "64k"}, {"wmav1", 32000, 2, "128k"},
        {"wmav1", 44100, 1, "64k"},  {"wmav1", 48000, 2, "160k"}, {"wmav2", 8000, 1, "24k"},
        {"wmav2", 11025, 2, "32k"},  {"wmav2", 16000, 1, "32k"}, {"wmav2", 22050, 2, "48k"},
        {"wmav2", 32000, 1, "64k"},  {"wmav2", 44100, 2, "128k"}, {"wmav2", 44100, 2, "32k"},
        {"wmav2", 48000, 1, "96k"},  {"wmav2", 48000, 2, "192k"},
    };
    for (const Made& m : made) {
        const std::string name = std::string(m.codec) + "_" + std::to_string(m.rate) + "_" +
                                 std::to_string(m.channels) + "_" + m.bitrate;
        cases.push_back({name, "",
                         chirp(m.rate, m.channels, 3.3) + " -c:a " + m.codec + " -b:a " + m.bitrate});
    }
    return cases;
}

class DecodesLikeFfmpeg : public ::testing::TestWithParam<FileCase> {};

TEST_P(DecodesLikeFfmpeg, ByteForByte) {
    if (!GetParam().sample.empty()) ZEM_NEED_SAMPLES();
    const auto file = fileOf(GetParam());
    const Decoded decoded = decodeFile(file);
    ASSERT_GE(decoded.format.size(), sizeof(WAVEFORMATEX));
    WAVEFORMATEX wave;
    std::memcpy(&wave, decoded.format.data(), sizeof wave);
    // Streams that carry more than 16 bits come out as 24-bit, as ffmpeg prints them with s24le.
    const std::vector<uint8_t> expected = ffmpegPcm(file, wave.wBitsPerSample == 24 ? "s24le" : "s16le");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(decoded.end, NS_E_NO_MORE_SAMPLES);
    EXPECT_GT(decoded.samples, GetParam().sample == "tinytag-lossless.wma" ? 0u : 1u);  // that one: a single object
    EXPECT_EQ(decoded.firstTime, 0u);
    EXPECT_TRUE(decoded.timesContiguous);
    ASSERT_EQ(decoded.pcm.size(), expected.size()) << "frame count differs";
    EXPECT_TRUE(decoded.pcm == expected) << "PCM differs";
}

INSTANTIATE_TEST_SUITE_P(Files, DecodesLikeFfmpeg, ::testing::ValuesIn(decodeCases()),
                         [](const auto& info) { return info.param.name; });

// A sound header followed by bytes that are no data: the file opens, its
// output is described, and reading ends at once without a failure of its own.
class DamagedFile : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedFile, OpensAndEndsCleanly) {
    ZEM_NEED_SAMPLES();
    WORD stream = 0;
    DWORD output = 0;
    ComPtr<IWMSyncReader> reader = openForPcm(samplesDir() / GetParam(), true, &stream, &output);
    ASSERT_TRUE(reader);
    ComPtr<IWMOutputMediaProps> props;
    ASSERT_EQ(reader->GetOutputProps(output, props.put()), S_OK);
    const std::vector<uint8_t> format = waveFormatOf(props.get());
    ASSERT_GE(format.size(), sizeof(WAVEFORMATEX));
    WAVEFORMATEX wave;
    std::memcpy(&wave, format.data(), sizeof wave);
    EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wave.nSamplesPerSec, 44100u);
    EXPECT_EQ(wave.nChannels, 1);
    EXPECT_EQ(wave.wBitsPerSample, 16);
    const Decoded decoded = readToEnd(reader.get(), stream, output);
    EXPECT_EQ(decoded.end, NS_E_NO_MORE_SAMPLES);
    EXPECT_EQ(decoded.pcm.size() % 2, 0u);
    // Asking again after the end keeps saying so.
    ComPtr<INSSBuffer> sample;
    EXPECT_EQ(reader->GetNextSample(stream, sample.put(), nullptr, nullptr, nullptr, nullptr, nullptr),
              NS_E_NO_MORE_SAMPLES);
}

INSTANTIATE_TEST_SUITE_P(Samples, DamagedFile, ::testing::Values("beets-full.wma", "beets-image.wma"),
                         [](const auto& info) { return std::string(info.param == "beets-full.wma" ? "full" : "image"); });

// A file cut inside its data delivers what its whole packets hold, as ffmpeg does.
TEST(TruncatedFile, DeliversWhatItHolds) {
    const auto whole = makeWithFfmpeg("cut_source.wma", chirp(44100, 2, 4) + " -c:a wmav2 -b:a 128k");
    const auto cut = scratchDir() / "cut.wma";
    std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 2);
    const Decoded decoded = decodeFile(cut);
    EXPECT_EQ(decoded.end, NS_E_NO_MORE_SAMPLES);
    const std::vector<uint8_t> full = ffmpegPcm(whole);
    ASSERT_GT(decoded.pcm.size(), 0u);
    ASSERT_LT(decoded.pcm.size(), full.size());
    // Everything delivered is the start of the whole file's decode, but for the
    // end, which a cut stream flushes without what followed.
    const size_t compare = decoded.pcm.size() > 8192 * 4 ? decoded.pcm.size() - 8192 * 4 : 0;
    EXPECT_TRUE(std::equal(decoded.pcm.begin(), decoded.pcm.begin() + compare, full.begin()));
}

struct OpenFailure {
    std::string name;
    std::string content;  // written to a file; empty name part: no file at all
    bool create;
};

class OpenRefuses : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenRefuses, WithAFailure) {
    const auto path = scratchDir() / ("refused-" + GetParam().name);
    if (GetParam().create) std::ofstream(path, std::ios::binary) << GetParam().content;
    ComPtr<IWMSyncReader> reader = newReader();
    ASSERT_TRUE(reader);
    EXPECT_TRUE(FAILED(reader->Open(wide(path).c_str())));
    DWORD count = 7;
    EXPECT_EQ(reader->GetOutputCount(&count), NS_E_INVALID_REQUEST) << "nothing is open after a refusal";
    ComPtr<INSSBuffer> sample;
    EXPECT_TRUE(FAILED(reader->GetNextSample(0, sample.put(), nullptr, nullptr, nullptr, nullptr, nullptr)));
}

INSTANTIATE_TEST_SUITE_P(Inputs, OpenRefuses,
                         ::testing::Values(OpenFailure{"missing", "", false}, OpenFailure{"empty", "", true},
                                           OpenFailure{"text", "this is not a media file at all, only words", true},
                                           OpenFailure{"riff", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), true}),
                         [](const auto& info) { return info.param.name; });

TEST(Reader, RefusesEmptyAndNullNames) {
    ComPtr<IWMSyncReader> reader = newReader();
    ASSERT_TRUE(reader);
    EXPECT_TRUE(FAILED(reader->Open(u"")));
    EXPECT_TRUE(FAILED(reader->Open(nullptr)));
    EXPECT_EQ(reader->Close(), NS_E_INVALID_REQUEST);
}

TEST(Reader, ReopensAndCloses) {
    ZEM_NEED_SAMPLES();
    ComPtr<IWMSyncReader> reader = newReader();
    ASSERT_TRUE(reader);
    const auto first = samplesDir() / "mutagen-silence-1.wma";
    const auto second = samplesDir() / "taglib-lossless.wma";
    ASSERT_EQ(reader->Open(wide(first).c_str()), S_OK);
    // Opening another file replaces the first.
    ASSERT_EQ(reader->Open(wide(second).c_str()), S_OK);
    WORD stream = 0;
    ASSERT_EQ(reader->GetStreamNumberForOutput(0, &stream), S_OK);
    EXPECT_EQ(readToEnd(reader.get(), stream, 0).pcm, ffmpegPcm(second));
    EXPECT_EQ(reader->Close(), S_OK);
    EXPECT_EQ(reader->Close(), NS_E_INVALID_REQUEST);
}

TEST(Module, FactoriesOfOtherPartsFailHonestly) {
    const Runtime& r = runtime();
    ASSERT_TRUE(r.createWriter && r.createProfileManager && r.createEditor && r.createWriterNetworkSink);
    ComPtr<IWMWriter> writer;
    ASSERT_EQ(r.createWriter(nullptr, writer.put()), S_OK) << "a writer exists so that set-up succeeds";
    ComPtr<IWMProfileManager> manager;
    ASSERT_EQ(r.createProfileManager(manager.put()), S_OK);
    ComPtr<IWMSyncReader> reader;
    EXPECT_EQ(r.createSyncReader(nullptr, WMT_RIGHT_PLAYBACK, nullptr), E_POINTER);
    EXPECT_EQ(r.createSyncReader(nullptr, 0x80, reader.put()), E_INVALIDARG);
}

}  // namespace
}  // namespace zem::wmf::test
