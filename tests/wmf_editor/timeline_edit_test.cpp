// Markers and script commands through the runtime's editor: the interfaces give
// and take times without the preroll, the file stores them with it, and other
// readers see them where they were put.
#include <gtest/gtest.h>

#include "metadata/header_store.h"
#include "support.h"
#include "sample_files.h"

using namespace editortest;

namespace {

// Reads the file from disk, independently of any open editor, so edits show up only once they have
// been flushed.
zem::asf::Header storedHeader(const std::filesystem::path& file) {
    return std::get<zem::wmf::HeaderStore>(zem::wmf::HeaderStore::open(file)).header();
}

// Asks for each marker twice: first without a buffer for the length of the name, then with one of
// that length. The length includes the terminator, which is cut off at the end; a length of 0
// stays 0 instead of wrapping.
std::vector<std::pair<std::u16string, QWORD>> markersOf(IWMHeaderInfo3* info) {
    std::vector<std::pair<std::u16string, QWORD>> markers;
    WORD count = 0;
    info->GetMarkerCount(&count);
    for (WORD i = 0; i < count; ++i) {
        WORD length = 0;
        QWORD time = 0;
        info->GetMarker(i, nullptr, &length, &time);
        std::u16string name(length, u'\0');
        info->GetMarker(i, name.data(), &length, &time);
        name.resize(length ? length - 1 : 0);
        markers.emplace_back(name, time);
    }
    return markers;
}

TEST(Markers, StoredWithThePrerollAndShownByFfprobeWithoutIt) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    // Converts milliseconds to the 100 ns units of marker times.
    const uint64_t preroll = storedHeader(file).fileProperties().prerollMs * 10'000;
    // With a preroll of 0 the stored and the shown times would be equal, and the test could not
    // tell them apart.
    ASSERT_GT(preroll, 0u);
    {
        auto editor = openEditor(file);
        auto info = headerInfo(editor.get());
        // 25'000'000 units of 100 ns are 2.5 s. The earlier marker is added second, so the editor
        // has to sort.
        ASSERT_EQ(info->AddMarker(u"Refrain ü", 25'000'000), S_OK);
        ASSERT_EQ(info->AddMarker(u"Intro", 5'000'000), S_OK);
        ASSERT_EQ(info->AddMarker(u"Second at 2.5 s", 25'000'000), S_OK);
        // Kept in time order, a marker at an existing time after the one there.
        using M = std::vector<std::pair<std::u16string, QWORD>>;
        EXPECT_EQ(markersOf(info.get()),
                  (M{{u"Intro", 5'000'000}, {u"Refrain ü", 25'000'000}, {u"Second at 2.5 s", 25'000'000}}));
        // The flush has to come before storedHeader and ffprobe read the file.
        ASSERT_EQ(editor->Flush(), S_OK);
        editor->Close();
    }
    auto header = storedHeader(file);
    auto list = header.find<zem::asf::MarkerList>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->markers.size(), 3u);
    EXPECT_EQ(list->markers[0].presentationTime, 5'000'000 + preroll);

    auto probed = probe(file);
    ASSERT_FALSE(probed.is_null());
    auto& chapters = probed["chapters"];
    ASSERT_EQ(chapters.size(), 3u);
    EXPECT_EQ(chapters[0]["tags"]["title"], "Intro");
    // ffprobe gives the time as text in seconds: 5'000'000 / 10'000'000 = 0.5, with no preroll in
    // it.
    EXPECT_DOUBLE_EQ(std::stod(chapters[0]["start_time"].get<std::string>()), 0.5);
    EXPECT_EQ(chapters[1]["tags"]["title"], "Refrain ü");
    EXPECT_DOUBLE_EQ(std::stod(chapters[1]["start_time"].get<std::string>()), 2.5);
}

TEST(Markers, RemovedAgainLeavesAFileWithoutMarkersAsItWas) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-2.wma");
    auto editor = openEditor(file);
    auto info = headerInfo(editor.get());
    ASSERT_EQ(info->AddMarker(u"m", 10'000'000), S_OK);
    ASSERT_EQ(info->AddScript(u"URL", u"http://example.org/", 10'000'000), S_OK);
    // Each list holds one entry, so index 1 is just past its end. The refusal must remove nothing,
    // since index 0 is still removed successfully below.
    EXPECT_EQ(info->RemoveMarker(1), E_INVALIDARG);
    EXPECT_EQ(info->RemoveScript(1), E_INVALIDARG);
    ASSERT_EQ(info->RemoveMarker(0), S_OK);
    ASSERT_EQ(info->RemoveScript(0), S_OK);
    ASSERT_EQ(editor->Flush(), S_OK);
    editor->Close();
    // Compares every byte with the untouched sample, so a marker or script list left behind empty
    // would fail here.
    EXPECT_EQ(readFile(file), readFile(sample("mutagen-silence-2.wma")));
}

TEST(Markers, RemovedAndAddedBackKeepTheirStoredForm) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    {
        auto editor = openEditor(file);
        auto info = headerInfo(editor.get());
        for (QWORD t : {10'000'000ull, 20'000'000ull}) ASSERT_EQ(info->AddMarker(u"x", t), S_OK);
        ASSERT_EQ(info->AddScript(u"URL", u"a", 10'000'000), S_OK);
        ASSERT_EQ(info->AddScript(u"TEXT", u"b", 20'000'000), S_OK);
        ASSERT_EQ(editor->Flush(), S_OK);
        editor->Close();
    }
    // The reference is the file as the editor wrote it in the first session, not the original
    // sample.
    const auto written = readFile(file);
    auto editor = openEditor(file);
    auto info = headerInfo(editor.get());
    // Names and times are read before the removal, as they are needed to add the markers again.
    auto markers = markersOf(info.get());
    WORD count = 0;
    info->GetMarkerCount(&count);
    // The later markers move down after each removal, so index 0 is right every time. count was
    // read beforehand and does not shrink along with the list.
    for (WORD i = 0; i < count; ++i) ASSERT_EQ(info->RemoveMarker(0), S_OK);
    for (auto& [name, time] : markers) ASSERT_EQ(info->AddMarker(name.c_str(), time), S_OK);
    ASSERT_EQ(info->RemoveScript(0), S_OK);
    ASSERT_EQ(info->RemoveScript(0), S_OK);
    ASSERT_EQ(info->AddScript(u"URL", u"a", 10'000'000), S_OK);
    ASSERT_EQ(info->AddScript(u"TEXT", u"b", 20'000'000), S_OK);
    ASSERT_EQ(editor->Flush(), S_OK);
    editor->Close();
    EXPECT_EQ(readFile(file), written);
}

TEST(Scripts, TimesRoundTripAndTypesAreShared) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("taglib-lossless.wma");
    const uint32_t prerollMs = uint32_t(storedHeader(file).fileProperties().prerollMs);
    auto editor = openEditor(file);
    auto info = headerInfo(editor.get());
    // The scripts are added at 3 s, 1 s and 2 s, out of time order and with URL used twice.
    ASSERT_EQ(info->AddScript(u"URL", u"http://a/", 30'000'000), S_OK);
    ASSERT_EQ(info->AddScript(u"CAPTION", u"Hällo", 10'000'000), S_OK);
    ASSERT_EQ(info->AddScript(u"URL", u"http://b/", 20'000'000), S_OK);
    // A time the file's 32-bit milliseconds cannot hold is refused.
    EXPECT_EQ(info->AddScript(u"URL", u"x", QWORD(-50'000)), E_INVALIDARG);
    // The cast makes this 2^64 - 50'000, so adding a preroll longer than 5 ms would wrap past 64
    // bits to a small time.
    EXPECT_EQ(info->AddMarker(u"x", QWORD(-50'000)), E_INVALIDARG);
    ASSERT_EQ(editor->Flush(), S_OK);
    editor->Close();

    auto header = storedHeader(file);
    auto list = header.find<zem::asf::ScriptCommandList>();
    ASSERT_TRUE(list);
    // Types are listed in the order they were first used, and the second URL script shares the
    // existing entry.
    EXPECT_EQ(list->types, (std::vector<std::u16string>{u"URL", u"CAPTION"}));
    ASSERT_EQ(list->commands.size(), 3u);
    // 10'000'000 units of 100 ns are 1000 ms. This script was added second but comes first by
    // time.
    EXPECT_EQ(list->commands[0].presentationTimeMs, 1000 + prerollMs);
    EXPECT_EQ(list->commands[0].name, u"Hällo");

    auto again = openEditor(file);
    auto readBack = headerInfo(again.get());
    WCHAR type[64], command[64];
    // Each length goes in as the buffer's capacity in characters, hence 64 for both arrays.
    WORD typeLength = 64, commandLength = 64;
    QWORD time = 0;
    // Index 2 is the latest script by time, the one at 3 s, although it was added first.
    ASSERT_EQ(readBack->GetScript(2, type, &typeLength, command, &commandLength, &time), S_OK);
    EXPECT_EQ(std::u16string(type), u"URL");
    EXPECT_EQ(std::u16string(command), u"http://a/");
    EXPECT_EQ(time, 30'000'000u);
}

TEST(Markers, AListHoldsAtMost65535) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    auto editor = openEditor(file);
    auto info = headerInfo(editor.get());
    // Rising times put each marker at the end of the list, and empty names keep the header small.
    for (QWORD i = 0; i < 65535; ++i) ASSERT_EQ(info->AddMarker(u"", i * 10'000), S_OK);
    // Time 0 is valid, as the first marker shows, so only the full list can be the reason. The
    // code also differs from the E_INVALIDARG given for a bad time or index.
    EXPECT_EQ(info->AddMarker(u"one too many", 0), NS_E_INVALID_REQUEST);
    WORD count = 0;
    ASSERT_EQ(info->GetMarkerCount(&count), S_OK);
    // The refused marker must not have changed the count, which is now at the largest value a WORD
    // holds.
    EXPECT_EQ(count, 65535);
}

}  // namespace
