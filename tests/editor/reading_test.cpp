// GetAudioInformation: the model filled from a file's header, tags as other
// programs write them, the edge cases of numbers and names, failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "common/errors.h"
#include "support.h"
#include "zem/asf/byte_writer.h"
#include "sample_files.h"

using namespace editortest;

namespace {

// Fills an editor from files prepared in three ways and compares the model with what was put in:
// mutagen writes ordinary tags, the runtime's header editor adds binary attributes, markers and
// scripts, and one test rebuilds the header itself to store markers out of order. Other tests use
// samples as they are, or paths that hold no media file. Every test works on copies in a temporary
// folder of its own.
HRESULT read(IAudioFileWMAInformation3* editor, const fs::path& file) {
    return editor->GetAudioInformation(text(file.string()).get());
}

TEST(Reading, AFileThatCannotBeOpenedOrIsNoMediaFileIsAFileAccessErrorWithAClearedModel) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto good = dir.copyOf("mutagen-silence-1.wma");
    std::ofstream(dir / "words.wma") << "only some words, no header";
    // A FIFO nobody writes to would hold a reader that opens it forever.
    ASSERT_EQ(::mkfifo((dir / "pipe.wma").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.wma");
    // Four different failures with one expected answer: a path that does not exist, a file without
    // an ASF header, a pipe and a folder.
    for (const fs::path& bad : {dir / "missing.wma", dir / "words.wma", dir / "pipe.wma", dir / "folder.wma"}) {
        auto editor = createEditor();
        ASSERT_EQ(read(editor.get(), good), S_OK);
        // The good read and this marker give the model something to lose; on a fresh editor the
        // check for a cleared model would prove nothing.
        ASSERT_EQ(editor->InsertMarker(text("m").get(), 5), S_OK);
        EXPECT_EQ(read(editor.get(), bad), zem::ZEM_E_FILE_ACCESS) << bad;
        EXPECT_EQ(errorDescription(), "File access error.");
        EXPECT_EQ(modelOf(editor.get()), (Model{std::vector<std::string>(10, ""), 0, 0, {}, {}}));
        ComPtr<IAudioInfo> info;
        editor->get_AudioInfo(info.put());
        LONG rate = -1;
        info->get_SampleRate(&rate);
        // The good sample has a rate of 48000, so 0 shows that the audio info is cleared along
        // with the tags.
        EXPECT_EQ(rate, 0);
    }
}

TEST(Reading, TheAudioInfoDescribesTheDecodedStream) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    auto editor = createEditor();
    ComPtr<IAudioInfo> info;
    // Fetched before the read on purpose: the object already in the caller's hands has to show the
    // new file's values.
    editor->get_AudioInfo(info.put());
    ASSERT_EQ(read(editor.get(), file), S_OK);
    LONG rate = 0, channels = 0, bits = 0, align = 0, tag = 0, bitrate = 0;
    double compress = 0;
    info->get_SampleRate(&rate);
    info->get_Channels(&channels);
    info->get_SampleSize(&bits);
    info->get_BlockAlign(&align);
    info->get_FormatTag(&tag);
    info->get_Bitrate(&bitrate);
    info->get_CompressRate(&compress);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);
    // Follows from the two values above: 2 channels of 16 bits make 4 bytes for one sample of
    // both.
    EXPECT_EQ(align, 4);
    EXPECT_EQ(tag, 354);
    EXPECT_NEAR(bitrate, 64, 1);
    EXPECT_EQ(compress, 1.0);
    VARIANT duration, samples;
    VariantInit(&duration);
    VariantInit(&samples);
    info->get_Duration(&duration);
    info->get_Samples(&samples);
    // ffprobe gives seconds as text, the editor milliseconds. The two may measure the end of the
    // sound a little differently, hence the margin of 100 ms.
    const double probed = std::stod(probe(file)["format"]["duration"].get<std::string>()) * 1000;
    EXPECT_NEAR(double(duration.llVal), probed, 100);
    // At 48000 samples a second one millisecond holds 48, so 1000 ms must give exactly 48000.
    // Samples are counted per channel, not doubled for stereo.
    EXPECT_EQ(samples.llVal, duration.llVal * 48);
}

struct NumberCase {
    const char* label;
    // Each value is written as type and content: "dword:7" is stored as a number, "str:7" as text.
    // The type decides how a track is read.
    std::map<std::string, std::vector<std::string>> tags;  // as mutagen writes them
    LONG year, track;
};

class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, AreReadAsLeadingDecimalsAndTrackAsOtherProgramsShowIt) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    mutagenWrite(file, GetParam().tags);
    auto editor = createEditor();
    ASSERT_EQ(read(editor.get(), file), S_OK);
    Model model = modelOf(editor.get());
    EXPECT_EQ(model.year, GetParam().year);
    EXPECT_EQ(model.track, GetParam().track);
}

// Text in "WM/Track" wins unless it is zero: "5" beats 7, but "0" gives way to 7. A numeric
// "WM/Track" counts from 0, so 3 reads as track 4, and it yields to "WM/TrackNumber": position 2
// with number 9 gives 9. Text is read up to the first character that is no digit, after blanks and
// a sign: "6/15" gives 6, "2004-05-01" gives 2004, " -12" gives -12 and "abc" gives 0.
INSTANTIATE_TEST_SUITE_P(
    Reading, Numbers,
    ::testing::Values(
        NumberCase{"track_wins", {{"WM/Track", {"str:5"}}, {"WM/TrackNumber", {"str:7"}}}, 0, 5},
        NumberCase{"zero_track_gives_way", {{"WM/Track", {"str:0"}}, {"WM/TrackNumber", {"str:7"}}}, 0, 7},
        NumberCase{"track_number_of_the_dword_type", {{"WM/TrackNumber", {"dword:7"}}}, 0, 7},
        // A number in "WM/Track" is the track's 0-based position; "WM/TrackNumber" is its number.
        NumberCase{"dword_year_and_track_position", {{"WM/Year", {"dword:1999"}}, {"WM/Track", {"dword:3"}}}, 1999, 4},
        NumberCase{"first_track_position", {{"WM/Track", {"dword:0"}}}, 0, 1},
        NumberCase{"position_and_number_of_total",
                   {{"WM/Track", {"dword:5"}}, {"WM/TrackNumber", {"str:6/15"}}}, 0, 6},
        NumberCase{"number_wins_over_position", {{"WM/Track", {"word:2"}}, {"WM/TrackNumber", {"qword:9"}}}, 0, 9},
        NumberCase{"text_track_still_wins", {{"WM/Track", {"str:4"}}, {"WM/TrackNumber", {"dword:9"}}}, 0, 4},
        NumberCase{"date", {{"WM/Year", {"str:2004-05-01"}}}, 2004, 0},
        NumberCase{"letters", {{"WM/Year", {"str:abc"}}}, 0, 0},
        NumberCase{"blank_and_sign", {{"WM/Year", {"str: -12"}}}, -12, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Reading, NamesCountWithTheirCaseAndTheirType) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("taglib-lossless.wma");
    // The lower-case name must not count as the genre. The composer, spelled properly, is the
    // control that shows ordinary tags do get through.
    mutagenWrite(file, {{"wm/genre", {"str:Jazz"}}, {"WM/Composer", {"str:Ravel"}}});
    {
        auto runtime = openRuntimeEditor(file);
        auto info = headerInfo(runtime.get());
        // The bytes are valid UTF-16 with its closing NUL, 14 in all, so an editor that ignored
        // the binary type would show "binary" as the title.
        const char16_t title[] = u"binary";
        WORD index = 0;
        ASSERT_EQ(info->AddAttribute(0, u"Title", &index, WMT_TYPE_BINARY, 0, reinterpret_cast<const BYTE*>(title),
                                     sizeof title),
                  S_OK);
        ASSERT_EQ(runtime->Flush(), S_OK);
        runtime->Close();
    }
    auto editor = createEditor();
    ASSERT_EQ(read(editor.get(), file), S_OK);
    Model model = modelOf(editor.get());
    EXPECT_EQ(model.tags[0], "");       // Title
    EXPECT_EQ(model.tags[5], "");       // Genre
    EXPECT_EQ(model.tags[8], "Ravel");  // Composer
}

TEST(Reading, MarkerTimesAreWholeMillisecondsAndTheListIsOrdered) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    {
        auto runtime = openRuntimeEditor(file);
        auto info = headerInfo(runtime.get());
        // In units of 100 nanoseconds this is 1234.5678 ms. The fraction is cut off, not rounded,
        // so 1234 is expected rather than 1235.
        ASSERT_EQ(info->AddMarker(u"odd", 12'345'678), S_OK);
        ASSERT_EQ(runtime->Flush(), S_OK);
        runtime->Close();
    }
    auto editor = createEditor();
    ASSERT_EQ(read(editor.get(), file), S_OK);
    EXPECT_EQ(modelOf(editor.get()).markers, (std::vector<std::pair<std::string, LONG>>{{"odd", 1234}}));

    // Markers stored out of order come back in time order, the last one read being the current one.
    auto parts = splitFile(file);
    // Points into parts.header, so changes made through it appear when the header is rendered
    // below. The object exists because the runtime has just stored the marker "odd".
    auto* list = parts.header.find<zem::asf::MarkerList>();
    ASSERT_TRUE(list);
    // Times in the file include the preroll. It is given in milliseconds and markers count 100
    // nanoseconds, hence the factor 10'000; without adding it, the times read back would come out
    // too early.
    const uint64_t preroll = parts.header.fileProperties().prerollMs * 10'000;
    list->markers.clear();
    for (auto [name, ms] : {std::pair{u"five", 5000}, {u"one", 1000}, {u"three", 3000}}) {
        zem::asf::MarkerList::Marker marker;
        marker.presentationTime = uint64_t(ms) * 10'000 + preroll;
        marker.description = name;
        list->markers.push_back(marker);
    }
    auto header = parts.header.render();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    out.write(reinterpret_cast<const char*>(parts.afterHeader.data()), std::streamsize(parts.afterHeader.size()));
    // Closed before the read, so that no buffered bytes are missing from the file.
    out.close();
    ASSERT_EQ(read(editor.get(), file), S_OK);
    EXPECT_EQ(modelOf(editor.get()).markers,
              (std::vector<std::pair<std::string, LONG>>{{"one", 1000}, {"three", 3000}, {"five", 5000}}));
    LONG current = 0;
    editor->get_MarkerNum(&current);
    // Each marker read is inserted in time order and becomes current: "five" comes first, "one"
    // goes before it, and "three" lands between them as number 2.
    EXPECT_EQ(current, 2);
}

TEST(Reading, AScriptTypeBeyondItsBufferFailsTheReadAndKeepsWhatWasRead) {
    ZEM_NEED_SAMPLES();
    // The two sides of the limit: 1023 characters still leave room for a closing NUL in a buffer
    // of 1024, while 1024 do not.
    for (size_t length : {1023u, 1024u}) {
        TempDir dir;
        auto file = dir.copyOf("mutagen-silence-2.wma");
        const std::u16string type(length, u'T');
        {
            auto runtime = openRuntimeEditor(file);
            auto info = headerInfo(runtime.get());
            ASSERT_EQ(info->AddMarker(u"kept", 10'000'000), S_OK);
            ASSERT_EQ(info->AddScript(type.c_str(), u"command", 10'000'000), S_OK);
            ASSERT_EQ(runtime->Flush(), S_OK);
            runtime->Close();
        }
        auto editor = createEditor();
        const HRESULT hr = read(editor.get(), file);
        Model model = modelOf(editor.get());
        // Expected at both lengths: the failing script does not take back the markers already
        // read.
        EXPECT_EQ(model.markers, (std::vector<std::pair<std::string, LONG>>{{"kept", 1000}}));
        if (length < 1024) {
            EXPECT_EQ(hr, S_OK);
            ASSERT_EQ(model.scripts.size(), 1u);
        } else {
            EXPECT_EQ(hr, zem::ZEM_E_CODEC);
            EXPECT_EQ(errorDescription(), "ACM audio codec is not installed.");
            EXPECT_TRUE(model.scripts.empty());
        }
    }
}

// The earlier state has two sources, a tag from the first file and a marker added by hand but not
// saved. Reading the second file must drop both.
TEST(Reading, NothingOfAnEarlierFileSurvives) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto first = dir.copyOf("mutagen-silence-1.wma");
    auto second = dir.copyOf("taglib-lossless.wma");
    mutagenWrite(first, {{"WM/Genre", {"str:Rock"}}});
    auto editor = createEditor();
    ASSERT_EQ(read(editor.get(), first), S_OK);
    ASSERT_EQ(editor->InsertMarker(text("m").get(), 1), S_OK);
    EXPECT_EQ(modelOf(editor.get()).tags[5], "Rock");
    ASSERT_EQ(read(editor.get(), second), S_OK);
    Model model = modelOf(editor.get());
    EXPECT_EQ(model.tags[5], "");
    EXPECT_TRUE(model.markers.empty());
}

}  // namespace
