// SetAudioInformation: markers and scripts replaced, tags brought in line with
// their attributes, and every failure leaving the file as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <fstream>
#include <optional>

#include "common/errors.h"
#include "support.h"
#include "sample_files.h"

using namespace editortest;

namespace {

HRESULT read(IAudioFileWMAInformation3* editor, const fs::path& file) {
    return editor->GetAudioInformation(text(file.string()).get());
}
HRESULT write(IAudioFileWMAInformation3* editor, const fs::path& file) {
    return editor->SetAudioInformation(text(file.string()).get());
}

// Times are in units of 100 ns, so the entries lie at 1 s, 2 s and so on: i = 0 gives 10,000,000.
// Flush is what puts them into the file.
void addMarkersAndScripts(const fs::path& file, int count) {
    auto runtime = openRuntimeEditor(file);
    auto info = headerInfo(runtime.get());
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(info->AddMarker(u"old", QWORD(i + 1) * 10'000'000), S_OK);
        ASSERT_EQ(info->AddScript(u"URL", u"http://old/", QWORD(i + 1) * 10'000'000), S_OK);
    }
    ASSERT_EQ(runtime->Flush(), S_OK);
    runtime->Close();
}

std::vector<std::pair<std::u16string, QWORD>> runtimeMarkers(const fs::path& file) {
    auto runtime = openRuntimeEditor(file);
    auto info = headerInfo(runtime.get());
    std::vector<std::pair<std::u16string, QWORD>> markers;
    WORD count = 0;
    info->GetMarkerCount(&count);
    for (WORD i = 0; i < count; ++i) {
        WCHAR name[256];
        // The length is the buffer's capacity going in and the name's length coming out, so it has
        // to be set afresh for each marker.
        WORD length = 256;
        QWORD time = 0;
        info->GetMarker(i, name, &length, &time);
        markers.emplace_back(name, time);
    }
    return markers;
}

TEST(Writing, MarkersAndScriptsOfTheFileAreReplacedByTheModels) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    addMarkersAndScripts(file, 3);
    // This editor has not read the file, so its model holds no markers or scripts. The write must
    // therefore drop the three old markers as well as add the new one, and remove the script
    // object altogether.
    auto editor = createEditor();
    ASSERT_EQ(editor->InsertMarker(text("only").get(), 2000), S_OK);
    ASSERT_EQ(write(editor.get(), file), S_OK);
    // The model counts milliseconds and the runtime 100 ns units: 2000 becomes 20,000,000.
    EXPECT_EQ(runtimeMarkers(file), (std::vector<std::pair<std::u16string, QWORD>>{{u"only", 20'000'000}}));
    EXPECT_EQ(splitFile(file).header.find<zem::asf::ScriptCommandList>(), nullptr);

    // An untouched editor has an empty marker list, and writing it empties the file's list too.
    auto empty = createEditor();
    ASSERT_EQ(write(empty.get(), file), S_OK);
    EXPECT_TRUE(runtimeMarkers(file).empty());
}

// Times beyond the model's signed 32-bit milliseconds are shown as the latest it
// holds, never as negative ones, and go back into the file as they were stored.
TEST(Writing, TimesBeyondTheModelAreShownClampedAndKeptUntilChanged) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    const QWORD prerollMs = splitFile(file).header.fileProperties().prerollMs;
    // 3,000,000,000 ms is above the 2,147,483,647 that a signed 32-bit value holds; the factor
    // 10,000 turns milliseconds into 100 ns units.
    const QWORD farMarker = QWORD(3'000'000'000) * 10'000;
    // The file stores script times as 32-bit milliseconds with the preroll included. Subtracting
    // the preroll here makes the stored value exactly 0xFFFFFFFF, the largest the field can hold,
    // which is checked below.
    const QWORD lastScript = (QWORD(0xFFFFFFFF) - prerollMs) * 10'000;
    {
        auto runtime = openRuntimeEditor(file);
        auto info = headerInfo(runtime.get());
        ASSERT_EQ(info->AddMarker(u"near", 10'000'000), S_OK);
        ASSERT_EQ(info->AddMarker(u"far", farMarker), S_OK);
        ASSERT_EQ(info->AddScript(u"URL", u"http://last/", lastScript), S_OK);
        ASSERT_EQ(runtime->Flush(), S_OK);
        runtime->Close();
    }
    constexpr LONG kLatest = 0x7FFFFFFF;
    // The second round reads what the first one wrote, so a clamped time that had slipped into the
    // file would show up there.
    for (int round = 0; round < 2; ++round) {
        auto editor = createEditor();
        ASSERT_EQ(read(editor.get(), file), S_OK);
        const Model model = modelOf(editor.get());
        EXPECT_EQ(model.markers, (std::vector<std::pair<std::string, LONG>>{{"near", 1000}, {"far", kLatest}}));
        EXPECT_EQ(model.scripts, (std::vector<std::tuple<std::string, std::string, LONG>>{{"URL", "http://last/", kLatest}}));
        // A real change to the model, different in each round, so the times are tested in a write
        // that has something to store.
        ASSERT_EQ(editor->put_Title(text("round " + std::to_string(round)).get()), S_OK);
        ASSERT_EQ(write(editor.get(), file), S_OK) << "round " << round;
        EXPECT_EQ(runtimeMarkers(file), (std::vector<std::pair<std::u16string, QWORD>>{{u"near", 10'000'000}, {u"far", farMarker}}));
        const FileParts parts = splitFile(file);
        const auto* scripts = parts.header.find<zem::asf::ScriptCommandList>();
        ASSERT_NE(scripts, nullptr);
        ASSERT_EQ(scripts->commands.size(), 1u);
        EXPECT_EQ(scripts->commands[0].presentationTimeMs, 0xFFFFFFFFu);
    }
    // A time the host gives replaces the stored one.
    auto editor = createEditor();
    ASSERT_EQ(read(editor.get(), file), S_OK);
    ASSERT_EQ(editor->put_MarkerNum(2), S_OK);
    // This is the very number the model already showed for the clamped marker, yet setting it
    // counts as a change: the stored 3,000,000,000 ms become 2,147,483,647 ms.
    ASSERT_EQ(editor->put_MarkerTime(kLatest), S_OK);
    ASSERT_EQ(write(editor.get(), file), S_OK);
    EXPECT_EQ(runtimeMarkers(file).back(), (std::pair<std::u16string, QWORD>{u"far", QWORD(kLatest) * 10'000}));
}

TEST(Writing, TagsBecomeAttributesAndEmptyTagsRemoveThem) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    // Two starting points: a comment with one value, which the empty tag must remove, and a genre
    // with two values, which an edit must leave alone.
    mutagenWrite(file, {{"Description", {"str:old comment"}}, {"WM/Genre", {"str:a", "str:b"}}});
    auto editor = createEditor();
    ASSERT_EQ(read(editor.get(), file), S_OK);
    ASSERT_EQ(editor->put_Comments(text("").get()), S_OK);
    ASSERT_EQ(editor->put_Genre(text("replaced?").get()), S_OK);
    ASSERT_EQ(editor->put_Track(7), S_OK);
    ASSERT_EQ(editor->put_Year(0), S_OK);
    // Taken after the edits and before the write, to show that writing does not alter the model,
    // even for the genre that was not stored.
    const Model before = modelOf(editor.get());
    ASSERT_EQ(write(editor.get(), file), S_OK);
    EXPECT_EQ(modelOf(editor.get()), before);

    auto tags = mutagenTags(file);
    EXPECT_EQ(tags.count("Description"), 0u);
    // A name the file holds twice is the file's own arrangement.
    EXPECT_EQ(tags["WM/Genre"], (std::vector<std::string>{"a", "b"}));
    // The file had neither track attribute, so both are created, as text, and as text both hold
    // the track number itself and not a position counted from 0.
    EXPECT_EQ(tags["WM/Track"], std::vector<std::string>{"7"});
    EXPECT_EQ(tags["WM/TrackNumber"], std::vector<std::string>{"7"});
    // The year the file shows already (none, so 0) is not written.
    EXPECT_EQ(tags.count("WM/Year"), 0u);

    // An empty tag creates nothing where there was nothing.
    auto fresh = dir.copyOf("taglib-lossless.wma");
    // Written without a read or an edit, so the model's tags are all empty.
    auto blank = createEditor();
    ASSERT_EQ(write(blank.get(), fresh), S_OK);
    tags = mutagenTags(fresh);
    EXPECT_EQ(tags.count("Description"), 0u);
    EXPECT_EQ(tags.count("WM/AlbumTitle"), 0u);
}

struct FailureCase {
    const char* label;
    // Brings a fresh editor into a state that the write must refuse. The results of the calls made
    // in it are not checked; the refusal is expected from the write.
    std::function<void(IAudioFileWMAInformation3*)> prepare;
    HRESULT expected;
    const char* message;
};

class Refused : public ::testing::TestWithParam<FailureCase> {};

// Starts from a file that has markers and scripts of its own, so that a write which removed the
// old entries before failing would show in the byte comparison. The title is set for the same
// reason: a valid change must not reach the file when another part of the model is refused.
TEST_P(Refused, LeavesTheFileAndTheModelAsTheyWere) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    addMarkersAndScripts(file, 2);
    const auto original = readFile(file);
    auto editor = createEditor();
    ASSERT_EQ(editor->put_Title(text("never written").get()), S_OK);
    GetParam().prepare(editor.get());
    // The snapshot follows prepare, since the model has to keep the refused entries too, not fall
    // back to its earlier state.
    const Model before = modelOf(editor.get());
    EXPECT_EQ(write(editor.get(), file), GetParam().expected);
    // Asked for straight after the write, before modelOf makes further calls on the editor that
    // might replace the thread's error object.
    EXPECT_EQ(errorDescription(), GetParam().message);
    EXPECT_EQ(readFile(file), original);
    EXPECT_EQ(modelOf(editor.get()), before);
}

// The first four cases each have one entry that cannot be stored, because of a negative time or a
// text that is too long, and expect the codec error. The last has entries that are fine one by one
// but too many together, and expects the invalid operation error instead.
INSTANTIATE_TEST_SUITE_P(
    Writing, Refused,
    ::testing::Values(
        FailureCase{"marker_before_the_start",
                    [](IAudioFileWMAInformation3* e) { e->InsertMarker(text("early").get(), -5); }, zem::ZEM_E_CODEC,
                    "ACM audio codec is not installed."},
        FailureCase{"script_before_the_start",
                    [](IAudioFileWMAInformation3* e) { e->InsertScript(text("URL").get(), text("x").get(), -5); },
                    zem::ZEM_E_CODEC, "ACM audio codec is not installed."},
        // Its entry would state a length beyond 16 bits: refused whole, never stored wrapped.
        FailureCase{"marker_name_of_100000_characters",
                    [](IAudioFileWMAInformation3* e) {
                        // 100,000 characters are more than 65,535 even before they are counted as
                        // two bytes each in UTF-16.
                        e->InsertMarker(text(std::string(100000, 'n')).get(), 1000);
                    },
                    zem::ZEM_E_CODEC, "ACM audio codec is not installed."},
        FailureCase{"script_command_of_100000_characters",
                    [](IAudioFileWMAInformation3* e) {
                        e->InsertScript(text("URL").get(), text(std::string(100000, 'c')).get(), 1000);
                    },
                    zem::ZEM_E_CODEC, "ACM audio codec is not installed."},
        FailureCase{"more_markers_than_a_file_holds",
                    [](IAudioFileWMAInformation3* e) {
                        // The bound is inclusive, so this inserts 65,536 markers, one more than a
                        // 16-bit count can state. A null name keeps the entries small, so the
                        // count is what the write refuses.
                        for (LONG i = 0; i <= 65535; ++i) e->InsertMarker(nullptr, i);
                    },
                    zem::ZEM_E_INVALID_OPERATION, "Invalid operation."}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Writing, AMissingOrForeignFileIsAFileAccessError) {
    TempDir dir;
    // The temporary stream is closed at the end of this statement, so the words are on disk before
    // the editor opens the file.
    std::ofstream(dir / "words.wma") << "only some words, no header";
    for (const fs::path& file : {dir / "missing.wma", dir / "words.wma"}) {
        auto editor = createEditor();
        EXPECT_EQ(write(editor.get(), file), zem::ZEM_E_FILE_ACCESS);
        EXPECT_EQ(errorDescription(), "File access error.");
    }
    // A write edits a file that exists; the refused one must not leave a new file behind.
    EXPECT_FALSE(fs::exists(dir / "missing.wma"));
}

// A file system that runs out of space while the header grows: the original stays.
TEST(Writing, NoSpaceLeftKeepsTheOriginal) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto mountPoint = dir / "small";
    fs::create_directory(mountPoint);
    // Mounting needs privileges that many test environments lack, so a refusal skips the test
    // instead of failing it.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=160k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    // Locals are destroyed in reverse order, so the unmount runs before TempDir removes the folder
    // that holds the mount point, also when an ASSERT ends the test early.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{mountPoint};
    auto file = mountPoint / "song.wma";
    fs::copy_file(sample("taglib-lossless.wma"), file);
    const auto original = readFile(file);
    {
        std::ofstream filler(mountPoint / "filler", std::ios::binary);
        std::vector<char> block(4096, 0);
        // 64 blocks of 4096 bytes make 262,144, more than the 163,840 bytes of the whole file
        // system, so the loop ends on a failed write with the space used up. The enclosing block
        // closes the filler before the editor runs.
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {}
    }
    auto editor = createEditor();
    // 20,000 characters take 40,000 bytes in UTF-16, so the header has to grow and the write needs
    // space that is no longer there.
    ASSERT_EQ(editor->put_Comments(text(std::string(20000, 'c')).get()), S_OK);
    EXPECT_EQ(write(editor.get(), file), zem::ZEM_E_CODEC);
    EXPECT_EQ(readFile(file), original);
}

}  // namespace

// Unlike modelOf, this checks the result of the getter, so a title that could not be fetched is
// not mistaken for an empty one.
std::string titleOf(IAudioFileWMAInformation3* editor) {
    zem::atl::Bstr title;
    EXPECT_EQ(editor->get_Title(title.put()), S_OK);
    return title.ToUtf8();
}

// A title longer than a Content Description field holds goes where a longer value lives;
// we and mutagen read it back whole, and the file still opens and decodes.
TEST(Writing, LongTitlesAreStoredWhereTheyFitAndReadBackWhole) {
    ZEM_NEED_SAMPLES();
    // The lengths surround the limits of 16-bit sizes. With its NUL, a title of 32,766 characters
    // takes 65,534 bytes and fits a 16-bit byte length; one of 32,767 takes 65,536 and does not.
    // 65,535 and 70,000 test a count of characters in the same way, and the last is about a
    // million characters, or 2 MiB.
    for (const size_t chars : {size_t{32766}, size_t{32767}, size_t{65535}, size_t{70000}, size_t{1} << 20}) {
        SCOPED_TRACE(chars);
        TempDir dir;
        auto file = dir.copyOf("mutagen-silence-1.wma");
        const std::string md5 = decodedMd5(file);
        // The differing last character shows that the end of the title arrived and was not cut off
        // or filled in.
        const std::string title = std::string(chars - 1, 't') + "Z";
        auto editor = createEditor();
        ASSERT_EQ(read(editor.get(), file), S_OK);
        ASSERT_EQ(editor->put_Title(text(title).get()), S_OK);
        ASSERT_EQ(write(editor.get(), file), S_OK);

        auto again = createEditor();
        ASSERT_EQ(read(again.get(), file), S_OK);
        EXPECT_EQ(titleOf(again.get()), title);
        const auto typed = zem::support::mutagenTypedTags(file);
        ASSERT_TRUE(typed);
        // Exactly one value is expected: a shortened copy left beside the long title would appear
        // as a second one.
        EXPECT_EQ(typed->at("Title"), std::vector<std::string>{"ASFUnicodeAttribute:" + title});
        EXPECT_EQ(decodedMd5(file), md5);
        // Starts as a failure value, so a status that was not filled in cannot pass for success.
        int status = -1;
        runText(shellQuoted(binDir() / "zemwma") + " info " + shellQuoted(file) + " >/dev/null 2>&1", &status);
        EXPECT_EQ(status, 0) << "zemwma info (OpenFile) refused the file";
    }
}

// A picture of several hundred kB: the 16-bit interfaces pass over it, the Ex ones carry it,
// and neither the tag read nor the 16-bit listing fails because of it.
TEST(Reading, AValueTooLongForTheShortInterfacesIsPassedOverThereAndCarriedByEx) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    // 300,000 bytes cannot be stated in the WORD length of the older calls, while the Ex calls use
    // a DWORD.
    const std::vector<BYTE> picture(300'000, 0xA5);
    {
        auto runtime = openRuntimeEditor(file);
        auto info = headerInfo(runtime.get());
        WORD index = 0;
        ASSERT_EQ(info->AddAttribute(0, u"WM/Picture", &index, WMT_TYPE_BINARY, 0, picture.data(),
                                     DWORD(picture.size())),
                  S_OK);
        ASSERT_EQ(runtime->Flush(), S_OK);
        runtime->Close();
    }
    auto runtime = openRuntimeEditor(file);
    auto info = headerInfo(runtime.get());
    WORD shortCount = 0;
    WORD exCount = 0;
    ASSERT_EQ(info->GetAttributeCount(0, &shortCount), S_OK);
    ASSERT_EQ(info->GetAttributeCountEx(0, &exCount), S_OK);
    // The picture is the one attribute that the 16-bit count leaves out.
    EXPECT_EQ(exCount, shortCount + 1);
    // The shorter count must still be a usable range: each index below it has to answer. Null
    // buffers ask for the lengths alone.
    for (WORD i = 0; i < shortCount; ++i) {
        WORD stream = 0, nameLength = 0, valueLength = 0;
        WMT_ATTR_DATATYPE type{};
        EXPECT_EQ(info->GetAttributeByIndex(i, &stream, nullptr, &nameLength, &type, nullptr, &valueLength), S_OK);
    }
    WORD stream = 0, valueLength = 0;
    WMT_ATTR_DATATYPE type{};
    // By name, the short interface treats the picture as absent instead of reporting a length it
    // cannot express.
    EXPECT_EQ(info->GetAttributeByName(&stream, u"WM/Picture", &type, nullptr, &valueLength), ASF_E_NOTFOUND);
    // On input, found is the capacity of indices; on output, it is the number of matches.
    WORD language = 0, indices[1] = {}, found = 1;
    ASSERT_EQ(info->GetAttributeIndices(0, u"WM/Picture", &language, indices, &found), S_OK);
    ASSERT_EQ(found, 1);
    std::vector<BYTE> value(picture.size());
    // The buffer size goes in and the size of the value comes out, so it starts at the full
    // 300,000.
    DWORD length = DWORD(value.size());
    WORD nameLength = 32;
    OLECHAR name[32] = {};
    ASSERT_EQ(info->GetAttributeByIndexEx(0, indices[0], name, &nameLength, &type, &language, value.data(), &length),
              S_OK);
    EXPECT_EQ(value, picture);
    // The runtime editor lets go of the file before the component reads and rewrites it.
    runtime->Close();

    auto editor = createEditor();
    ASSERT_EQ(read(editor.get(), file), S_OK);
    EXPECT_EQ(titleOf(editor.get()), "test");
    ASSERT_EQ(write(editor.get(), file), S_OK);
    // After the write, the picture must be there once, neither lost nor doubled.
    EXPECT_EQ(zem::support::mutagenTypedTags(file)->at("WM/Picture").size(), 1u);
    int status = -1;
    runText(shellQuoted(binDir() / "zemwma") + " info " + shellQuoted(file) + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0) << "zemwma info (OpenFile) refused the file";
}

// Year and track stored as QWORD and WORD, as some tools store them: read as their number,
// kept in their type when written back, given the new number in that type when changed.
TEST(Writing, NumbersStoredAsQwordAndWordKeepTheirType) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    {
        auto runtime = openRuntimeEditor(file);
        auto info = headerInfo(runtime.get());
        // The sizes of these variables are the sizes of the stored values: eight bytes for the
        // year, two for the track.
        const QWORD year = 1987;
        const WORD track = 4;
        WORD index = 0;
        ASSERT_EQ(info->AddAttribute(0, u"WM/Year", &index, WMT_TYPE_QWORD, 0, reinterpret_cast<const BYTE*>(&year),
                                     sizeof year),
                  S_OK);
        ASSERT_EQ(info->AddAttribute(0, u"WM/Track", &index, WMT_TYPE_WORD, 0, reinterpret_cast<const BYTE*>(&track),
                                     sizeof track),
                  S_OK);
        ASSERT_EQ(runtime->Flush(), S_OK);
        runtime->Close();
    }
    // Reads the file anew on each call, so it shows the state after the latest write. An absent
    // name throws and fails the test.
    const auto stored = [&](const char* name) { return zem::support::mutagenTypedTags(file)->at(name); };
    using Values = std::vector<std::string>;

    auto editor = createEditor();
    ASSERT_EQ(read(editor.get(), file), S_OK);
    EXPECT_EQ(modelOf(editor.get()).year, 1987);
    EXPECT_EQ(modelOf(editor.get()).track, 5);  // the position counts from 0
    // Nothing was edited, so the track stays the stored position 4 although the model shows 5.
    ASSERT_EQ(write(editor.get(), file), S_OK);
    EXPECT_EQ(stored("WM/Year"), Values{"ASFQWordAttribute:1987"});
    EXPECT_EQ(stored("WM/Track"), Values{"ASFWordAttribute:4"});

    ASSERT_EQ(editor->put_Year(2010), S_OK);
    ASSERT_EQ(editor->put_Track(70000), S_OK);  // more than a WORD holds: stored as text instead
    ASSERT_EQ(write(editor.get(), file), S_OK);
    EXPECT_EQ(stored("WM/Year"), Values{"ASFQWordAttribute:2010"});
    // As a number, WM/Track holds a position counted from 0, but as text it holds the track number
    // itself, hence 70000 and not 69999.
    EXPECT_EQ(stored("WM/Track"), Values{"ASFUnicodeAttribute:70000"});
    auto again = createEditor();
    ASSERT_EQ(read(again.get(), file), S_OK);
    EXPECT_EQ(modelOf(again.get()).year, 2010);
    EXPECT_EQ(modelOf(again.get()).track, 70000);
}

// The track and year attributes as other programs store them, after a title edit and after a
// track or year edit: what the model did not change stays exactly as stored; a changed track
// keeps each attribute's type, a position stays a position and "N/TOTAL" keeps its total.
struct NumberWrite {
    const char* label;
    std::map<std::string, std::vector<std::string>> stored;  // as mutagen writes them
    // What the model shows before the edit: WM/TrackNumber as it stands, or a numeric WM/Track
    // plus one, so a stored dword 0 is track 1.
    LONG readTrack;
    // An empty optional means that the setter is not called, whereas 0 is a value that the test
    // does set.
    std::optional<LONG> newTrack, newYear;                   // none: only the title changes
    std::map<std::string, std::vector<std::string>> after;   // as mutagen reads them, typed; absent ones empty
};

class NumberWrites : public ::testing::TestWithParam<NumberWrite> {};

// Checks the write from two sides: the stored attributes with their types, as mutagen sees them,
// and the model that a new editor reads back. The title is edited in each case, so even the cases
// without a new number perform a write that changes something.
TEST_P(NumberWrites, ChangeOnlyWhatTheModelChanged) {
    ZEM_NEED_SAMPLES();
    const NumberWrite& c = GetParam();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    mutagenWrite(file, c.stored);
    auto editor = createEditor();
    ASSERT_EQ(read(editor.get(), file), S_OK);
    EXPECT_EQ(modelOf(editor.get()).track, c.readTrack);
    ASSERT_EQ(editor->put_Title(text("x").get()), S_OK);
    if (c.newTrack) {
        ASSERT_EQ(editor->put_Track(*c.newTrack), S_OK);
    }
    if (c.newYear) {
        ASSERT_EQ(editor->put_Year(*c.newYear), S_OK);
    }
    const Model written = modelOf(editor.get());
    ASSERT_EQ(write(editor.get(), file), S_OK);

    const auto typed = zem::support::mutagenTypedTags(file);
    ASSERT_TRUE(typed);
    for (const char* name : {"WM/Track", "WM/TrackNumber", "WM/Year"}) {
        // A name missing from the expectations and a name missing from the file both become an
        // empty list, so an attribute that should not have been created fails the comparison as
        // well.
        const auto expected = c.after.count(name) ? c.after.at(name) : std::vector<std::string>{};
        const auto found = typed->count(name) ? typed->at(name) : std::vector<std::string>{};
        EXPECT_EQ(found, expected) << name;
    }
    auto again = createEditor();
    ASSERT_EQ(read(again.get(), file), S_OK);
    EXPECT_EQ(modelOf(again.get()), written);
}

// Prefixes that mutagenTypedTags puts before a value to tell its type: kDword + "5" stands for a
// stored DWORD 5.
const std::string kText = "ASFUnicodeAttribute:";
const std::string kDword = "ASFDWordAttribute:";

// Track 8 turns a DWORD position into 7 and "6/15" into "8/15". Track 0 has no position, as that
// would be -1, so WM/Track becomes the text "0". A changed track also creates whichever of the two
// attributes is missing, as text. Setting the number already shown is no change: year 1999 leaves
// "1999-02-03" alone, while 2000 replaces the whole date, and zeros on a file without numbers add
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Writing, NumberWrites,
    ::testing::Values(
        NumberWrite{"position_and_total_kept", {{"WM/Track", {"dword:5"}}, {"WM/TrackNumber", {"str:6/15"}}}, 6,
                    std::nullopt, std::nullopt,
                    {{"WM/Track", {kDword + "5"}}, {"WM/TrackNumber", {kText + "6/15"}}}},
        NumberWrite{"position_and_total_changed",
                    {{"WM/Track", {"dword:5"}}, {"WM/TrackNumber", {"str:6/15"}}}, 6, 8, std::nullopt,
                    {{"WM/Track", {kDword + "7"}}, {"WM/TrackNumber", {kText + "8/15"}}}},
        NumberWrite{"no_track_left_as_a_position", {{"WM/Track", {"dword:5"}}, {"WM/TrackNumber", {"str:6/15"}}}, 6,
                    0, std::nullopt, {{"WM/Track", {kText + "0"}}, {"WM/TrackNumber", {kText + "0/15"}}}},
        NumberWrite{"number_alone_kept", {{"WM/TrackNumber", {"dword:9"}}, {"WM/Year", {"dword:2001"}}}, 9,
                    std::nullopt, std::nullopt,
                    {{"WM/TrackNumber", {kDword + "9"}}, {"WM/Year", {kDword + "2001"}}}},
        NumberWrite{"number_alone_changed", {{"WM/TrackNumber", {"dword:9"}}, {"WM/Year", {"dword:2001"}}}, 9, 3,
                    2002, {{"WM/Track", {kText + "3"}}, {"WM/TrackNumber", {kDword + "3"}}, {"WM/Year", {kDword + "2002"}}}},
        NumberWrite{"first_position_kept", {{"WM/Track", {"dword:0"}}}, 1, std::nullopt, std::nullopt,
                    {{"WM/Track", {kDword + "0"}}}},
        NumberWrite{"first_position_changed", {{"WM/Track", {"dword:0"}}}, 1, 2, std::nullopt,
                    {{"WM/Track", {kDword + "1"}}, {"WM/TrackNumber", {kText + "2"}}}},
        NumberWrite{"texts_changed", {{"WM/Track", {"str:3"}}, {"WM/TrackNumber", {"str:3"}}, {"WM/Year", {"str:1999-02-03"}}},
                    3, 4, 2000, {{"WM/Track", {kText + "4"}}, {"WM/TrackNumber", {kText + "4"}}, {"WM/Year", {kText + "2000"}}}},
        NumberWrite{"date_kept", {{"WM/Year", {"str:1999-02-03"}}}, 0, std::nullopt, 1999,
                    {{"WM/Year", {kText + "1999-02-03"}}}},
        NumberWrite{"nothing_added", {}, 0, 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.label); });
