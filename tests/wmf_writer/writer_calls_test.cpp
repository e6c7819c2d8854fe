// The writer's calls as the component makes them: inputs that follow the profile,
// input formats it takes and refuses, time stamps carried into the packets, the
// clock, and calls out of order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "support.h"
#include "zem/asf/file_reader.h"

using namespace writertest;
using zem::atl::ComPtr;

namespace {

// What a writer must report for its input once the profile is set.
struct InputCase {
    const char* profile;
    WORD formatTag;
    WORD channels;
    DWORD rate;
};

// The WMA rows expect PCM too: the input describes what is handed to the writer, not what the
// codec makes of it.
const InputCase kInputs[] = {
    {"Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR", WAVE_FORMAT_PCM, 2, 44100},
    {"Windows Media Audio 2 32 kbps, 22 kHz, mono CBR", WAVE_FORMAT_PCM, 1, 22050},
    {"PCM 44 kHz, 16 bit, stereo", WAVE_FORMAT_PCM, 2, 44100},
};

// Reads the wave format of input 0 in the usual two calls, the first with a null buffer to learn
// the size. It returns a value, and gtest's ASSERT macros need a void function, so it checks with
// EXPECT and goes on after a failure.
WAVEFORMATEX inputFormat(IWMWriter* writer) {
    ComPtr<IWMInputMediaProps> props;
    EXPECT_EQ(writer->GetInputProps(0, props.put()), S_OK);
    DWORD size = 0;
    EXPECT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    // Words of 64 bits give the block the alignment that the pointers in WM_MEDIA_TYPE need. The
    // size is rounded up: 90 bytes take 12 words, which is 96 bytes.
    std::vector<uint64_t> block((size + 7) / 8);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    EXPECT_EQ(props->GetMediaType(type, &size), S_OK);
    EXPECT_TRUE(IsEqualGUID(type->majortype, WMMEDIATYPE_Audio));
    EXPECT_TRUE(IsEqualGUID(type->formattype, WMFORMAT_WaveFormatEx));
    WAVEFORMATEX wave{};
    // Copied out here because the block is gone once the function returns.
    std::memcpy(&wave, type->pbFormat, sizeof wave);
    return wave;
}

class WriterInputs : public ::testing::TestWithParam<InputCase> {};

TEST_P(WriterInputs, OnePcmInputAtTheStreamsRateAndChannels) {
    const auto& c = GetParam();
    auto writer = Runtime::get().writer();
    // Starts at a value that is neither expected answer, so the 0 below must have been written by
    // the call.
    DWORD count = 7;
    ASSERT_EQ(writer->GetInputCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(writer->SetProfile(Runtime::get().stockProfile(c.profile).get()), S_OK);
    ASSERT_EQ(writer->GetInputCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    const WAVEFORMATEX wave = inputFormat(writer.get());
    EXPECT_EQ(wave.wFormatTag, c.formatTag);
    EXPECT_EQ(wave.nChannels, c.channels);
    EXPECT_EQ(wave.nSamplesPerSec, c.rate);
    EXPECT_EQ(wave.wBitsPerSample, 16);
    // 16-bit samples take 2 bytes per channel: 4 for stereo, 2 for mono.
    EXPECT_EQ(wave.nBlockAlign, 2 * c.channels);
}

INSTANTIATE_TEST_SUITE_P(Profiles, WriterInputs, ::testing::ValuesIn(kInputs));

// Input formats given back through SetInputProps.
struct FormatCase {
    // Goes into SCOPED_TRACE, so a failure inside the loop says which row it came from.
    const char* name;
    WORD tag;
    WORD channels;
    DWORD rate;
    WORD bits;
    HRESULT expected;
};

// The profile under test takes 44100 Hz, stereo, 16 bit. The first two rows say exactly that in
// the short and the long structure; the others depart from it in rate, channels or sample format
// and are refused.
const FormatCase kFormats[] = {
    {"same", WAVE_FORMAT_PCM, 2, 44100, 16, S_OK},
    {"extensible", WAVE_FORMAT_EXTENSIBLE, 2, 44100, 16, S_OK},
    {"other rate", WAVE_FORMAT_PCM, 2, 48000, 16, NS_E_INVALID_INPUT_FORMAT},
    {"mono", WAVE_FORMAT_PCM, 1, 44100, 16, NS_E_INVALID_INPUT_FORMAT},
    {"24 bit", WAVE_FORMAT_PCM, 2, 44100, 24, NS_E_INVALID_INPUT_FORMAT},
    {"float", WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32, NS_E_INVALID_INPUT_FORMAT},
};

// Each row gets a new writer, so an accepted or refused format cannot influence the next one.
// SetMediaType takes all the rows; the verdict comes only from SetInputProps.
TEST(WriterInputFormats, TakesIntegerPcmOfTheStreamOnly) {
    for (const auto& c : kFormats) {
        SCOPED_TRACE(c.name);
        auto writer = Runtime::get().writer();
        ASSERT_EQ(writer->SetProfile(Runtime::get().stockProfile("Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR").get()),
                  S_OK);
        ComPtr<IWMInputMediaProps> props;
        ASSERT_EQ(writer->GetInputProps(0, props.put()), S_OK);
        WAVEFORMATEXTENSIBLE wave{};
        // The byte rate and the block size follow from the row: 44100 Hz stereo gives 176400 and 4
        // at 16 bit, 264600 and 6 at 24 bit. The refused rows are therefore consistent in
        // themselves and are turned down for what they describe.
        wave.Format = {c.tag, c.channels, c.rate, c.rate * c.channels * c.bits / 8,
                       static_cast<WORD>(c.channels * c.bits / 8), c.bits, 0};
        DWORD formatSize = sizeof(WAVEFORMATEX);
        if (c.tag == WAVE_FORMAT_EXTENSIBLE) {
            // 22 is the number of bytes that WAVEFORMATEXTENSIBLE adds after WAVEFORMATEX, and
            // mask 3 means front left and front right. The tag no longer says PCM here, so the
            // writer has to find that in SubFormat.
            wave.Format.cbSize = 22;
            wave.Samples.wValidBitsPerSample = c.bits;
            wave.dwChannelMask = 3;
            wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
            formatSize = sizeof wave;
        }
        // The subtype is PCM in each row, the float one included, so there the difference shows
        // only in the wave format behind the pointer. That pointer refers to the local wave, which
        // must stay alive during the call.
        WM_MEDIA_TYPE type{WMMEDIATYPE_Audio, WMMEDIASUBTYPE_PCM, TRUE, FALSE, wave.Format.nBlockAlign,
                           WMFORMAT_WaveFormatEx, nullptr, formatSize, reinterpret_cast<BYTE*>(&wave)};
        ASSERT_EQ(props->SetMediaType(&type), S_OK);
        EXPECT_EQ(writer->SetInputProps(0, props.get()), c.expected);
    }
}

// PCM is written as it is, one media object per sample at its stamp: the stamps
// the component gives (the end of each 441-frame block) come back from the packets.
// The stream starts with its first sample; later samples keep their distance from it.
TEST(WriterStamps, PcmSamplesKeepTheirStampsFromTheFirstInThePackets) {
    TempDir dir;
    const auto file = dir / "stamps.wma";
    auto writer = Runtime::get().writer();
    ASSERT_EQ(writer->SetProfile(Runtime::get().stockProfile("PCM 44 kHz, 16 bit, stereo").get()), S_OK);
    ASSERT_EQ(writer->SetOutputFilename(wide(file).c_str()), S_OK);
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    // 20 blocks of 441 frames; at 4 bytes a frame that is 35280 bytes.
    const auto pcm = sine(44100, 2, 441 * 20, 1000.0, 0.3);
    for (int block = 0; block < 20; ++block) {
        ComPtr<INSSBuffer> sample;
        ASSERT_EQ(writer->AllocateSample(441 * 4, sample.put()), S_OK);
        BYTE* bytes = nullptr;
        DWORD length = 0;
        ASSERT_EQ(sample->GetBufferAndLength(&bytes, &length), S_OK);
        ASSERT_EQ(length, 441u * 4);
        std::memcpy(bytes, pcm.data() + block * 441 * 4, length);
        // 441 frames at 44100 Hz last 10 ms, or 100000 units of 100 ns, so the stamps run from
        // 100000 to 2000000.
        ASSERT_EQ(writer->WriteSample(0, QWORD(block + 1) * 100'000, 0, sample.get()), S_OK);
    }
    ASSERT_EQ(writer->EndWriting(), S_OK);

    auto reader = zem::asf::FileReader::open(file);
    ASSERT_TRUE(reader);
    // Presentation times in the packets include the preroll, which has to come off before they can
    // be compared with the stamps given.
    const uint64_t preroll = reader->header().fileProperties().prerollMs;
    std::vector<uint32_t> stamps;
    std::vector<uint8_t> data;
    while (auto object = reader->next()) {
        stamps.push_back(static_cast<uint32_t>(object->presentationTimeMs - preroll));
        data.insert(data.end(), object->bytes.begin(), object->bytes.end());
    }
    ASSERT_EQ(stamps.size(), 20u);
    // The first stamp, 100000, becomes 0 ms; the fourth, 400000, lies 300000 units later and
    // becomes 30 ms. The last is 190 ms.
    for (uint32_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(stamps[i], i * 10) << i;
    // Compared as a plain bool, so a mismatch does not print thousands of bytes.
    EXPECT_TRUE(data == pcm);
}

// The same buffer is handed in three times and its content is left unset, because only the stamps
// matter.
TEST(WriterStamps, PcmStampsMayNotRunBackwards) {
    TempDir dir;
    auto writer = Runtime::get().writer();
    ASSERT_EQ(writer->SetProfile(Runtime::get().stockProfile("PCM 44 kHz, 16 bit, stereo").get()), S_OK);
    ASSERT_EQ(writer->SetOutputFilename(wide(dir / "back.wma").c_str()), S_OK);
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    ComPtr<INSSBuffer> sample;
    ASSERT_EQ(writer->AllocateSample(400, sample.put()), S_OK);
    EXPECT_EQ(writer->WriteSample(0, 2'000'000, 0, sample.get()), S_OK);
    EXPECT_EQ(writer->WriteSample(0, 1'000'000, 0, sample.get()), NS_E_INVALID_REQUEST);
    // Equal to the last accepted stamp, which is allowed. It also shows that the refused call
    // neither moved that stamp nor stopped the writing.
    EXPECT_EQ(writer->WriteSample(0, 2'000'000, 0, sample.get()), S_OK);
    EXPECT_EQ(writer->EndWriting(), S_OK);
}

TEST(WriterClock, RunsInRealTimeFromTheStartOfWriting) {
    TempDir dir;
    auto writer = Runtime::get().writer();
    ComPtr<IWMWriterAdvanced> advanced;
    ASSERT_EQ(writer->QueryInterface(IID_IWMWriterAdvanced, advanced.put_void()), S_OK);
    // Not 0, so the check below proves that the call stored a value.
    QWORD time = 1;
    ASSERT_EQ(advanced->GetWriterTime(&time), S_OK);
    EXPECT_EQ(time, 0u);
    ASSERT_EQ(writer->SetProfile(Runtime::get().stockProfile("Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR").get()),
              S_OK);
    ASSERT_EQ(writer->SetOutputFilename(wide(dir / "clock.wma").c_str()), S_OK);
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    // Taken after BeginWriting has returned, so the writer's clock may already be slightly ahead
    // of this one.
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    ASSERT_EQ(advanced->GetWriterTime(&time), S_OK);
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    // 120 ms are 1200000 units of 100 ns, and sleep_for waits at least that long.
    EXPECT_GE(time, 1'200'000u);
    // Microseconds times 10 give the writer's units, and 10000 more allow 1 ms for the head start.
    // If 120300 us went by, the limit is 1213000.
    EXPECT_LE(time, static_cast<QWORD>(elapsed.count()) * 10 + 10'000);
    EXPECT_EQ(writer->EndWriting(), S_OK);
}

// Walks one writer through its states: without a profile, without a file name, writing, and ended.
// Calls that do not fit the state are refused, and the valid call that follows still succeeds, so
// a refusal leaves the writer usable.
TEST(WriterCalls, OutOfOrderCallsAreRefused) {
    TempDir dir;
    auto writer = Runtime::get().writer();
    ComPtr<INSSBuffer> sample;
    // Samples can be allocated before a profile is set. 4 bytes are one whole stereo 16-bit frame,
    // so the refusals below come from the state and not from the size.
    ASSERT_EQ(writer->AllocateSample(4, sample.put()), S_OK);
    EXPECT_EQ(writer->BeginWriting(), NS_E_NOT_CONFIGURED);  // no profile
    EXPECT_EQ(writer->WriteSample(0, 0, 0, sample.get()), NS_E_INVALID_REQUEST);
    EXPECT_EQ(writer->EndWriting(), NS_E_INVALID_REQUEST);
    auto profile = Runtime::get().stockProfile("Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR");
    ASSERT_EQ(writer->SetProfile(profile.get()), S_OK);
    EXPECT_EQ(writer->BeginWriting(), NS_E_NOT_CONFIGURED);  // nowhere to write
    ASSERT_EQ(writer->SetOutputFilename(wide(dir / "order.wma").c_str()), S_OK);
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    EXPECT_EQ(writer->BeginWriting(), NS_E_INVALID_REQUEST);
    EXPECT_EQ(writer->SetProfile(profile.get()), NS_E_INVALID_REQUEST);
    // The profile has one input, number 0, so number 1 is a bad argument even while writing.
    EXPECT_EQ(writer->WriteSample(1, 0, 0, sample.get()), E_INVALIDARG);
    // 3 bytes are less than one 4-byte frame; a sample has to hold whole frames.
    ComPtr<INSSBuffer> partFrame;
    ASSERT_EQ(writer->AllocateSample(3, partFrame.put()), S_OK);
    EXPECT_EQ(writer->WriteSample(0, 0, 0, partFrame.get()), E_INVALIDARG);
    // No sample was accepted in this run, and ending it still succeeds.
    EXPECT_EQ(writer->EndWriting(), S_OK);
    // The writer keeps its profile and file name for another run.
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    EXPECT_EQ(writer->EndWriting(), S_OK);
}

}  // namespace

namespace {

// Flush in the middle sends what the codec holds back; writing goes on from the
// next sample's stamp, and the file plays both parts.
TEST(WriterCalls, WritingGoesOnAfterAFlush) {
    TempDir dir;
    const auto file = dir / "flushed.wma";
    auto writer = Runtime::get().writer();
    ASSERT_EQ(writer->SetProfile(Runtime::get().stockProfile("Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR").get()),
              S_OK);
    ASSERT_EQ(writer->SetOutputFilename(wide(file).c_str()), S_OK);
    // A profile and a file name are not enough: Flush needs writing to have begun.
    EXPECT_EQ(writer->Flush(), NS_E_INVALID_REQUEST);
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    // One second of stereo, 176400 bytes, written twice with the stamps 0 and 10000000.
    const auto pcm = sine(44100, 2, 44100, 440, 0.5);
    for (QWORD second = 0; second < 2; ++second) {
        ComPtr<INSSBuffer> sample;
        ASSERT_EQ(writer->AllocateSample(static_cast<DWORD>(pcm.size()), sample.put()), S_OK);
        BYTE* bytes = nullptr;
        DWORD length = 0;
        ASSERT_EQ(sample->GetBufferAndLength(&bytes, &length), S_OK);
        std::copy(pcm.begin(), pcm.end(), bytes);
        ASSERT_EQ(writer->WriteSample(0, second * 10'000'000, 0, sample.get()), S_OK);
        ASSERT_EQ(writer->Flush(), S_OK);
    }
    ASSERT_EQ(writer->EndWriting(), S_OK);
    int status = -1;
    // Errors are sent to standard output along with the rest, so an empty string means that ffmpeg
    // had nothing to report.
    EXPECT_EQ(runText("ffmpeg -nostdin -v error -i " + shellQuoted(file) + " -f null - 2>&1", &status), "");
    EXPECT_EQ(status, 0);
    const std::string duration = runText("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + shellQuoted(file));
    // The tolerance is two codec frames of 2048 samples, 4096 / 44100 or about 0.093 s.
    EXPECT_NEAR(std::stod(duration), 2.0, 2 * 2048.0 / 44100);
    // Two seconds are 352800 bytes; less two codec frames of 8192 bytes each, at least 336416 must
    // come back. There is no upper limit, so padding from the codec is allowed.
    EXPECT_GE(decodeWithReader(file).size(), 2u * 44100 * 4 - 2 * 2048 * 4);
}

}  // namespace
