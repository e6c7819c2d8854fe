// SetFormat: which format objects change the output profile, what the record then
// shows, and what is refused.
#include <cstdlib>
#include <gtest/gtest.h>

#include "writing_support.h"
#include "sample_files.h"

namespace zem::file::test {
namespace {

// These names are looked up among the stock profiles, so they must match exactly; stockFormat
// fails the test when a name is not found.
constexpr const char16_t* kStereo128 = u"Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR";
constexpr const char16_t* kMono32At22 = u"Windows Media Audio 2 32 kbps, 22 kHz, mono CBR";

// Takes the XML of a real stock profile, so that a fake format object can hand out valid text, or
// a damaged copy of it, next to whatever profile number a case needs.
std::u16string profileText(const std::u16string& name) {
    auto format = stockFormat(name);
    atl::Bstr text;
    EXPECT_EQ(format->get_ProfileData(text.put()), S_OK);
    return std::u16string(text.view());
}

struct SetFormatCase {
    const char* name;
    // Passes a null pointer to SetFormat; answers is then not used.
    bool nullFormat;
    FormatAnswers answers;
    // The result of SetFormat. A success code does not mean the profile changed: the first three
    // cases return S_OK and leave it alone, which is why applied is a separate field.
    HRESULT expected;
    bool applied;  // the record shows 22050 Hz mono at 32 kbps afterwards
};

class SetFormatTable : public ::testing::Test {
protected:
    void SetUp() override { prepareHost(); }
};

// Each case starts from a new object that already has the stereo profile, then offers the mono
// one. The two differ in rate, channels and bitrate, so the record tells which of them is in
// force.
TEST_F(SetFormatTable, FormatObjectsAndWhatTheyChange) {
    const std::u16string mono = profileText(kMono32At22);
    // A number of -1 or a failing get_ProfileNum means there is nothing to apply, and the valid
    // text beside it must be ignored. Profile 5 is accepted although the fake reports a count of
    // 1. The last case changes the format tag in otherwise valid text; if the stock text lacked
    // that tag, find would return npos and replace would throw.
    const SetFormatCase cases[] = {
        {"null format", true, {}, S_OK, false},
        {"no profile chosen", false, {-1, mono, false}, S_OK, false},
        {"profile number not answered", false, {0, mono, true}, S_OK, false},
        {"profile 0", false, {0, mono, false}, S_OK, true},
        {"profile 5", false, {5, mono, false}, S_OK, true},
        {"not a profile", false, {0, u"<profile><oops", false}, HRESULT(0x80040502), false},
        {"empty text", false, {0, u"", false}, HRESULT(0x80040502), false},
        {"codec the writer cannot encode", false,
         {0, std::u16string(mono).replace(mono.find(u"wFormatTag=\"353\""), 16, u"wFormatTag=\"354\""), false},
         HRESULT(0x80040502), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = createFileObject();
        // A first format that the case may replace.
        ASSERT_EQ(file->SetFormat(stockFormat(kStereo128).get()), S_OK);
        auto format = c.nullFormat ? ComPtr<IAudioFormatWMA>() : makeFormat(c.answers);
        EXPECT_EQ(file->SetFormat(format.get()), c.expected);
        // The three refusals share one error text, and it is fetched right after the call that set
        // it.
        if (FAILED(c.expected)) {
            const auto error = takeErrorObject();
            EXPECT_EQ(error.description, u"ACM audio codec is not installed.");
        }
        // After a refusal the record must still show 44100 Hz stereo at 128 kbps: a failed
        // SetFormat leaves the earlier profile in place.
        const auto info = readInfo(file.get());
        EXPECT_EQ(info.sampleRate, c.applied ? 22050 : 44100);
        EXPECT_EQ(info.channels, c.applied ? 1 : 2);
        EXPECT_EQ(info.sampleSize, 16);
        EXPECT_EQ(info.channelsMask, 0);
        EXPECT_EQ(info.bitrate, c.applied ? 32 : 128);

        // The writer encodes with the profile the record shows.
        const auto out = scratchDir() / "set-format.wma";
        ASSERT_EQ(file->CreateFile(atl::Bstr(out.string()).get()), S_OK);
        // The array is built from the record's own rate and channels, so it matches the profile in
        // force. The 22050 frames last half a second in stereo at 44100 Hz and one second in mono
        // at 22050 Hz.
        ASSERT_EQ(writeArray(file.get(), makeArray(WAVE_FORMAT_PCM, WORD(info.channels), DWORD(info.sampleRate), 16,
                                                   sinePcm(DWORD(info.sampleRate), WORD(info.channels), 22050, 440, 0.4))),
                  S_OK);
        ASSERT_EQ(file->CloseFile(), S_OK);
        EXPECT_EQ(ffprobeEntries(out, "stream=sample_rate"), std::to_string(info.sampleRate));
        EXPECT_EQ(ffprobeEntries(out, "stream=channels"), std::to_string(info.channels));
    }
}

// Covers three moments on one object: created but without audio, after the first array, and opened
// for reading. The refusal is the same in each.
TEST_F(SetFormatTable, RefusedWhileAFileIsOpenOrBeingWritten) {
    auto file = createFileObject();
    ASSERT_EQ(file->SetFormat(stockFormat(kStereo128).get()), S_OK);
    const auto out = scratchDir() / "busy.wma";
    ASSERT_EQ(file->CreateFile(atl::Bstr(out.string()).get()), S_OK);
    EXPECT_EQ(file->SetFormat(stockFormat(kMono32At22).get()), HRESULT(0x80040301));
    EXPECT_EQ(takeErrorObject().description, u"Busy error.");
    ASSERT_EQ(writeArray(file.get(), makeArray(WAVE_FORMAT_PCM, 2, 44100, 16, sinePcm(44100, 2, 44100, 440, 0.4))), S_OK);
    EXPECT_EQ(file->SetFormat(stockFormat(kMono32At22).get()), HRESULT(0x80040301));
    ASSERT_EQ(file->CloseFile(), S_OK);
    ASSERT_EQ(file->OpenFile(atl::Bstr(out.string()).get()), S_OK);
    EXPECT_EQ(file->SetFormat(stockFormat(kMono32At22).get()), HRESULT(0x80040301));
    const auto info = readInfo(file.get());
    // The refused profile has 22050 Hz, so 44100 shows that none of the attempts got through.
    EXPECT_EQ(info.sampleRate, 44100);
}

// The opened file's profile reaches the writer: without SetFormat, the next file
// is encoded as the one last opened.
TEST_F(SetFormatTable, CreateFileAfterOpeningEncodesWithTheOpenedFilesProfile) {
    const auto first = scratchDir() / "opened-22k.wma";
    {
        // This object makes the mono file and is released with the block, so the second object can
        // learn of the mono profile just from the file itself.
        auto file = createFileObject();
        ASSERT_EQ(file->SetFormat(stockFormat(kMono32At22).get()), S_OK);
        ASSERT_EQ(file->CreateFile(atl::Bstr(first.string()).get()), S_OK);
        ASSERT_EQ(writeArray(file.get(), makeArray(WAVE_FORMAT_PCM, 1, 22050, 16, sinePcm(22050, 1, 44100, 440, 0.4))),
                  S_OK);
        ASSERT_EQ(file->CloseFile(), S_OK);
    }
    auto file = createFileObject();
    // Sets a different profile first. If OpenFile did not replace it, the checks below would find
    // 44100 Hz stereo.
    ASSERT_EQ(file->SetFormat(stockFormat(kStereo128).get()), S_OK);
    ASSERT_EQ(file->OpenFile(atl::Bstr(first.string()).get()), S_OK);
    // The opened file must be closed before CreateFile, and its profile has to outlive that close.
    ASSERT_EQ(file->CloseFile(), S_OK);
    const auto second = scratchDir() / "created-after-open.wma";
    ASSERT_EQ(file->CreateFile(atl::Bstr(second.string()).get()), S_OK);
    const auto info = readInfo(file.get());
    // The record shows the adopted profile as soon as the file is created, before an array
    // arrives.
    EXPECT_EQ(info.sampleRate, 22050);
    EXPECT_EQ(info.channels, 1);
    ASSERT_EQ(writeArray(file.get(), makeArray(WAVE_FORMAT_PCM, 1, 22050, 16, sinePcm(22050, 1, 22050, 440, 0.4))), S_OK);
    ASSERT_EQ(file->CloseFile(), S_OK);
    // The record could be right while the encoder used something else, so the finished file is
    // checked as well.
    EXPECT_EQ(ffprobeEntries(second, "stream=sample_rate"), "22050");
    EXPECT_EQ(ffprobeEntries(second, "stream=channels"), "1");
    EXPECT_EQ(ffprobeEntries(second, "stream=bit_rate"), "32000");
}

// A file another encoder made states its rates its own way (a stream rate with packet overhead,
// bytes per second off by one); the next file is still encoded at that file's codec rate.
TEST_F(SetFormatTable, CreateFileAfterOpeningAWindowsMadeFileEncodesAtItsRate) {
    ZEM_NEED_SAMPLES();
    auto file = createFileObject();
    // SetFormat is not called on this object, so the opened sample is where the profile comes
    // from.
    ASSERT_EQ(file->OpenFile(atl::Bstr((samplesDir() / "mutagen-silence-1.wma").string()).get()), S_OK);
    ASSERT_EQ(file->CloseFile(), S_OK);
    const auto out = scratchDir() / "after-windows-file.wma";
    ASSERT_EQ(file->CreateFile(atl::Bstr(out.string()).get()), S_OK);
    // The array already has the 48000 Hz stereo format that the output is expected to have.
    ASSERT_EQ(writeArray(file.get(), makeArray(WAVE_FORMAT_PCM, 2, 48000, 16, sinePcm(48000, 2, 48000, 440, 0.4))), S_OK);
    ASSERT_EQ(file->CloseFile(), S_OK);
    EXPECT_EQ(ffprobeEntries(out, "stream=codec_name"), "wmav2");
    EXPECT_EQ(ffprobeEntries(out, "stream=sample_rate"), "48000");
    EXPECT_EQ(ffprobeEntries(out, "stream=channels"), "2");
    EXPECT_EQ(ffprobeEntries(out, "stream=bit_rate"), "64000");
}

}  // namespace
}  // namespace zem::file::test
