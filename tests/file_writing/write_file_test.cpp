// CreateFile, WriteFile and CloseFile: the stamps and counts, arrays of other
// formats through the converter, refusals, and files finished on release.
#include <gtest/gtest.h>

#include <cmath>

#include "writing_support.h"
#include "zem/asf/file_reader.h"

namespace zem::file::test {
namespace {

// Returned for arrays that cannot be used and for a close that could not finish the file; the
// error object then reads "ACM audio codec is not installed."
constexpr HRESULT kCodec = HRESULT(0x80040502);
// Returned when WriteFile or CloseFile is called with no file created.
constexpr HRESULT kInvalidOperation = HRESULT(0x80040307);
constexpr const char16_t* kStereo128 = u"Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR";
constexpr const char16_t* kPcm = u"PCM 44 kHz, 16 bit, stereo";

class Writing : public ::testing::Test {
protected:
    void SetUp() override { prepareHost(); }
    // Gives back an object with the profile set and the file created, but no audio written. The
    // checks are EXPECT because googletest's ASSERT macros cannot be used in a function that
    // returns a value, so a test goes on after a failure here.
    ComPtr<IAudioFileWMA3> created(const std::u16string& profile, const fs::path& out) {
        auto file = createFileObject();
        EXPECT_EQ(file->SetFormat(stockFormat(profile).get()), S_OK);
        EXPECT_EQ(file->CreateFile(atl::Bstr(out.string()).get()), S_OK);
        return file;
    }
    // Starts from -1 so that a failing get_Status is not mistaken for a real state. The tests
    // below see 5 after CreateFile, 2 once an array has been accepted and 0 when no file is in
    // hand.
    LONG status(IAudioFileWMA3* file) {
        LONG value = -1;
        file->get_Status(&value);
        return value;
    }
};

// 441-frame blocks at 44100 Hz are stamped with the end of each block; with the
// PCM profile every block is one media object, so the stamps are in the packets,
// counted from the first block, with which the file starts.
TEST_F(Writing, BlockStampsComeBackFromThePackets) {
    const auto out = scratchDir() / "stamps.wma";
    auto file = created(kPcm, out);
    // Thirty blocks of 441 frames are 13230 frames, or 300 ms; at 4 bytes a frame a block is 1764
    // bytes.
    const auto pcm = sinePcm(44100, 2, 441 * 30, 1000, 0.3);
    for (int block = 0; block < 30; ++block) {
        std::vector<uint8_t> frames(pcm.begin() + block * 1764, pcm.begin() + (block + 1) * 1764);
        ASSERT_EQ(writeArray(file.get(), makeArray(WAVE_FORMAT_PCM, 2, 44100, 16, frames)), S_OK);
        const auto info = readInfo(file.get());
        // The counts grow with each WriteFile and do not wait for the file to be closed: after the
        // third block they are 1323 samples and 30 ms.
        EXPECT_EQ(info.samples, 441 * (block + 1));
        EXPECT_EQ(info.duration, 10 * (block + 1));
    }
    ASSERT_EQ(file->CloseFile(), S_OK);
    auto reader = zem::asf::FileReader::open(out);
    ASSERT_TRUE(reader);
    // Presentation times in an ASF file include the preroll, so it is taken off before comparing.
    const auto preroll = reader->header().fileProperties().prerollMs;
    std::vector<uint8_t> written;
    uint32_t expected = 0;
    while (auto object = reader->next()) {
        // The first block ends at 10 ms but must come back as 0, the second as 10, and so on up to
        // 290.
        EXPECT_EQ(object->presentationTimeMs - preroll, expected);
        expected += 10;
        written.insert(written.end(), object->bytes.begin(), object->bytes.end());
    }
    // 300 means that exactly thirty objects were read, so a missing or split block fails here even
    // if the bytes add up.
    EXPECT_EQ(expected, 300u);
    EXPECT_TRUE(written == pcm);
}

TEST_F(Writing, OneSecondArrayGivesItsSamplesAndDuration) {
    const auto out = scratchDir() / "one-second.wma";
    auto file = created(kStereo128, out);
    ASSERT_EQ(writeArray(file.get(), makeArray(WAVE_FORMAT_PCM, 2, 44100, 16, sinePcm(44100, 2, 44100, 440, 0.5))), S_OK);
    auto info = readInfo(file.get());
    EXPECT_EQ(info.samples, 44100);
    EXPECT_EQ(info.duration, 1000);
    EXPECT_EQ(status(file.get()), 2);
    ASSERT_EQ(file->CloseFile(), S_OK);
    info = readInfo(file.get());
    // Closing clears the sample count but keeps the format, so the object still shows the profile
    // it would use for a next file.
    EXPECT_EQ(info.samples, 0);
    EXPECT_EQ(info.sampleRate, 44100);
    // The allowed difference is 2048 samples, about 46 ms, since a block codec need not end
    // exactly where the input does.
    EXPECT_NEAR(std::stod(ffprobeEntries(out, "format=duration")), 1.0, 2048.0 / 44100);
}

// Arrays in another format than the input's go through the converter; the file
// holds the converted audio, the tone at its frequency and level.
struct ConvertedCase {
    const char* name;
    WORD tag;
    WORD channels;
    DWORD rate;
};
// The last row has the rate and channels of the profile and differs from it just in the format
// tag, which takes the longer header in makeArray.
const ConvertedCase kConverted[] = {
    {"48000 Hz stereo", WAVE_FORMAT_PCM, 2, 48000},
    {"44100 Hz mono", WAVE_FORMAT_PCM, 1, 44100},
    {"32000 Hz mono", WAVE_FORMAT_PCM, 1, 32000},
    {"extensible, as the input", WAVE_FORMAT_EXTENSIBLE, 2, 44100},
};

TEST_F(Writing, OtherFormatsGoThroughTheConverter) {
    for (const auto& c : kConverted) {
        SCOPED_TRACE(c.name);
        const auto out = scratchDir() / "converted.wma";
        auto file = created(kStereo128, out);
        const double seconds = 2.0;
        const auto pcm = sinePcm(c.rate, c.channels, uint64_t(seconds * c.rate), 1000, 0.5);
        // In arrays of 4096 frames, as a host streams them.
        const size_t block = 4096 * 2 * c.channels;
        // The last array is usually short: two seconds at 32000 Hz are 64000 frames, fifteen
        // arrays of 4096 and one of 2560. The converter must carry on smoothly across arrays, or
        // the tone would drift from its frequency or length.
        for (size_t at = 0; at < pcm.size(); at += block) {
            std::vector<uint8_t> part(pcm.begin() + at, pcm.begin() + std::min(pcm.size(), at + block));
            ASSERT_EQ(writeArray(file.get(), makeArray(c.tag, c.channels, c.rate, 16, part)), S_OK);
        }
        ASSERT_EQ(file->CloseFile(), S_OK);
        EXPECT_EQ(ffprobeEntries(out, "stream=sample_rate"), "44100");
        EXPECT_EQ(ffprobeEntries(out, "stream=channels"), "2");
        EXPECT_NEAR(std::stod(ffprobeEntries(out, "format=duration")), seconds, 0.1);
        const auto decoded = ffmpegPcm(out);
        const Tone tone = measure(decoded, 2, 44100);
        // Audio stored without resampling would show here: 1000 Hz recorded at 32000 Hz and played
        // at 44100 Hz comes out as 1378 Hz.
        EXPECT_NEAR(tone.frequency, 1000.0, 2.0);
        // A sine of peak 0.5 has an RMS of 0.354. For mono input this also checks that the level
        // survives the change to two channels.
        EXPECT_NEAR(tone.rms, 0.5 / std::sqrt(2.0), 0.03);
    }
}

TEST_F(Writing, RefusedArraysAndCalls) {
    const auto out = scratchDir() / "refused.wma";
    auto fresh = createFileObject();
    // Without CreateFile there is nothing to write to or to close, even though the array itself is
    // well formed.
    EXPECT_EQ(writeArray(fresh.get(), makeArray(WAVE_FORMAT_PCM, 2, 44100, 16, sinePcm(44100, 2, 10, 440, 0.5))),
              kInvalidOperation);
    EXPECT_EQ(fresh->CloseFile(), kInvalidOperation);

    auto file = created(kStereo128, out);
    // Ten bytes are fewer than the 18 of a WAVEFORMATEX, so the header cannot even be read. The
    // status check after it shows that a refused array does not begin the writing.
    SAFEARRAY* tiny = SafeArrayCreateVector(VT_UI1, 0, 10);
    EXPECT_EQ(writeArray(file.get(), tiny), kCodec);
    EXPECT_EQ(status(file.get()), 5);
    // A header promising more extension bytes than the array holds.
    SAFEARRAY* shortHeader = makeArray(WAVE_FORMAT_PCM, 2, 44100, 16, {});
    {
        // The lock sits in its own block so that it is released before the array is handed to
        // WriteFile.
        atl::SafeArrayDataLock lock(shortHeader);
        // Byte 16 is the low byte of cbSize in WAVEFORMATEX. It now claims 40 more bytes, while
        // the array ends after the 18-byte header.
        lock.bytes()[16] = 40;
    }
    EXPECT_EQ(writeArray(file.get(), shortHeader), kCodec);
    // A header alone begins writing and writes nothing.
    EXPECT_EQ(writeArray(file.get(), makeArray(WAVE_FORMAT_PCM, 2, 44100, 16, {})), S_OK);
    EXPECT_EQ(status(file.get()), 2);
    // The converter takes no compressed audio: the host hears that the array is lost.
    EXPECT_EQ(writeArray(file.get(), makeArray(0x0055, 2, 44100, 16, sinePcm(44100, 2, 100, 440, 0.5))), kCodec);
    EXPECT_EQ(takeErrorObject().description, u"ACM audio codec is not installed.");
    // The lost array is not counted, and the file stays open for the CloseFile that follows.
    EXPECT_EQ(readInfo(file.get()).samples, 0);
    EXPECT_EQ(file->CloseFile(), S_OK);
    // The first close already ended the file, so a second one is out of order.
    EXPECT_EQ(file->CloseFile(), kInvalidOperation);
}

TEST_F(Writing, CloseFileBeforeAnyArrayEndsNothing) {
    const auto out = scratchDir() / "never-written.wma";
    auto file = created(kStereo128, out);
    EXPECT_EQ(status(file.get()), 5);
    EXPECT_EQ(file->CloseFile(), S_OK);
    EXPECT_EQ(status(file.get()), 0);
    // CreateFile alone must leave nothing behind at the path once the object is closed.
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(Writing, CreateFileInAMissingFolderIsAFileAccessError) {
    auto file = createFileObject();
    ASSERT_EQ(file->SetFormat(stockFormat(kStereo128).get()), S_OK);
    EXPECT_EQ(file->CreateFile(atl::Bstr((scratchDir() / "missing" / "x.wma").string()).get()), HRESULT(0x80040303));
    EXPECT_EQ(takeErrorObject().description, u"File access error.");
    LONG value = -1;
    file->get_Status(&value);
    // A failed CreateFile leaves the object idle, not half way into writing.
    EXPECT_EQ(value, 0);
}

TEST_F(Writing, FinalReleaseFinishesTheFile) {
    const auto out = scratchDir() / "released.wma";
    {
        // The block's end drops the reference without a CloseFile, so the release itself has to
        // write out what is pending and complete the file.
        auto file = created(kStereo128, out);
        ASSERT_EQ(writeArray(file.get(), makeArray(WAVE_FORMAT_PCM, 2, 44100, 16, sinePcm(44100, 2, 88200, 440, 0.5))),
                  S_OK);
    }
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(ffprobeEntries(out, "stream=codec_name"), "wmav2");
    EXPECT_NEAR(std::stod(ffprobeEntries(out, "format=duration")), 2.0, 2048.0 / 44100);
}

// A folder that disappears while the file is written leaves no file that looks complete.
TEST_F(Writing, FolderGoneWhileWritingLeavesNoFile) {
    const auto folder = scratchDir() / "vanishing";
    fs::create_directories(folder);
    const auto out = folder / "gone.wma";
    auto file = created(kStereo128, out);
    ASSERT_EQ(writeArray(file.get(), makeArray(WAVE_FORMAT_PCM, 2, 44100, 16, sinePcm(44100, 2, 44100, 440, 0.5))), S_OK);
    // The folder goes after an array has been accepted, so the failure can first be reported by
    // CloseFile.
    fs::remove_all(folder);
    EXPECT_EQ(file->CloseFile(), HRESULT(0x80040502));
    EXPECT_EQ(takeErrorObject().description, u"ACM audio codec is not installed.");
    EXPECT_FALSE(fs::exists(out));
    LONG status = -1;
    ASSERT_EQ(file->get_Status(&status), S_OK);
    // Even a close that fails gives the file up and returns the object to idle.
    EXPECT_EQ(status, 0);
}

TEST_F(Writing, AdditionalParametersAreAcceptedInEveryState) {
    auto file = createFileObject();
    // The same name in two spellings, one that means nothing and an empty one: the result is S_OK
    // for all of them, and for a null name below.
    const char16_t* names[] = {u"HighQualityResampling", u"highqualityresampling", u"RoomWidthHeight", u"Unknown", u""};
    for (const auto* name : names) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BOOL;
        value.boolVal = VARIANT_TRUE;
        EXPECT_EQ(file->SetAdditionalParam(atl::Bstr(name).get(), value), S_OK);
    }
    VARIANT empty;
    VariantInit(&empty);
    EXPECT_EQ(file->SetAdditionalParam(nullptr, empty), S_OK);
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(file->GetAdditionalParam(atl::Bstr(u"HighQualityResampling").get(), &result), S_OK);
    // The VARIANT_TRUE set above does not come back: the call succeeds and the result stays empty.
    EXPECT_EQ(result.vt, VT_EMPTY);
}

// Blocks are stamped with their ends, but a file starts with its first block: other programs
// report it starting at 0, and its audio decodes from there.
TEST_F(Writing, FilesStartAtZeroForOtherPrograms) {
    for (const char16_t* profile : {kStereo128, u"Windows Media Audio 1 64 kbps, 44 kHz, stereo CBR", kPcm,
                                    u"Lossless 44 kHz, 16 bit, stereo"}) {
        SCOPED_TRACE(atl::Bstr(profile).ToUtf8());
        const auto out = scratchDir() / "start.wma";
        auto file = created(profile, out);
        // One second is 44100 frames, written as ten arrays of 4096 and one of 3140.
        const auto pcm = sinePcm(44100, 2, 44100, 440, 0.3);
        for (size_t at = 0; at < pcm.size(); at += 4096 * 4) {
            std::vector<uint8_t> block(pcm.begin() + static_cast<std::ptrdiff_t>(at),
                                       pcm.begin() + static_cast<std::ptrdiff_t>(std::min(pcm.size(), at + 4096 * 4)));
            ASSERT_EQ(writeArray(file.get(), makeArray(WAVE_FORMAT_PCM, 2, 44100, 16, block)), S_OK);
        }
        ASSERT_EQ(file->CloseFile(), S_OK);
        // The first array's stamp is its end, 4096 / 44100 or about 0.093 s; that offset must not
        // appear as the start time.
        EXPECT_EQ(ffprobeEntries(out, "stream=start_time"), "0.000000");
        // The next profile uses the same path, so the file is removed to keep an old result from
        // being checked in place of a new one.
        fs::remove(out);
    }
}

}  // namespace
}  // namespace zem::file::test
