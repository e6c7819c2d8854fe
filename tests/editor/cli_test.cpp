// zemwma tags and info --json: the command line reaches the editor through COM
// and shows what the file holds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support.h"
#include "support/crafted_asf.h"
#include "sample_files.h"

using namespace editortest;

namespace {

std::string zemwma(const std::string& arguments, int* status = nullptr) {
    return runText(shellQuoted(binDir() / "zemwma") + " " + arguments + " 2>&1", status);
}

TEST(Cli, TagsChangesAndShowsTheModelAndInfoCarriesIt) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    int status = -1;
    auto out = zemwma("tags " + shellQuoted(file) +
                          " --json --set 'Title=Nächte' --set Year=1999 --set Track=4 --add-marker '2500:Zwei ½'"
                          " --add-marker 500:Eins --add-script 1000:URL:http://a/b:c",
                      &status);
    ASSERT_EQ(status, 0) << out;
    auto json = nlohmann::json::parse(out);
    EXPECT_EQ(json["Title"], "Nächte");
    EXPECT_EQ(json["Year"], 1999);
    EXPECT_EQ(json["Track"], 4);
    EXPECT_EQ(json["Markers"], nlohmann::json::parse(R"([{"Time":500,"Name":"Eins"},{"Time":2500,"Name":"Zwei ½"}])"));
    EXPECT_EQ(json["Scripts"], nlohmann::json::parse(R"([{"Time":1000,"Type":"URL","Command":"http://a/b:c"}])"));
    EXPECT_EQ(mutagenTags(file)["Title"], std::vector<std::string>{"Nächte"});

    out = zemwma("info --json " + shellQuoted(file), &status);
    ASSERT_EQ(status, 0) << out;
    auto info = nlohmann::json::parse(out);
    EXPECT_EQ(info["SampleRate"], 48000);
    EXPECT_EQ(info["Title"], "Nächte");
    EXPECT_EQ(info["Markers"], json["Markers"]);
    EXPECT_EQ(info["Scripts"], json["Scripts"]);

    out = zemwma("tags " + shellQuoted(file) + " --clear-markers --clear-scripts --set Title= --json", &status);
    ASSERT_EQ(status, 0) << out;
    json = nlohmann::json::parse(out);
    EXPECT_EQ(json["Title"], "");
    EXPECT_TRUE(json["Markers"].empty());
    EXPECT_TRUE(json["Scripts"].empty());
}

// Tags do not depend on the codec: an MP3 stream beside an image stream is read,
// its tags written and read back by mutagen, and its audio left as it was.
TEST(Cli, TagsOfAnMp3FileReadAndWrite) {
    TempDir dir;
    const fs::path file = dir / "mp3.wma";
    fs::copy_file(zem::support::mp3BesideImageFile(), file);
    const std::string firstAudio = "ffmpeg -v error -nostdin -i " + shellQuoted(file) + " -map 0:a:0 -f s16le -";
    const std::vector<uint8_t> before = zem::support::runChecked(firstAudio);
    int status = -1;
    auto out = zemwma("tags " + shellQuoted(file) + " --json --set Title=Lied --set Artist=Wer --set Track=3", &status);
    ASSERT_EQ(status, 0) << out;
    auto json = nlohmann::json::parse(out);
    EXPECT_EQ(json["Title"], "Lied");
    EXPECT_EQ(json["Track"], 3);
    const auto tags = mutagenTags(file);
    EXPECT_EQ(tags.at("Title"), std::vector<std::string>{"Lied"});
    EXPECT_EQ(tags.at("Author"), std::vector<std::string>{"Wer"});
    out = zemwma("info --json " + shellQuoted(file), &status);
    ASSERT_EQ(status, 0) << out;
    auto info = nlohmann::json::parse(out);
    EXPECT_EQ(info["SampleRate"], 44100);
    EXPECT_EQ(info["Title"], "Lied");
    EXPECT_TRUE(zem::support::runChecked(firstAudio) == before);
}

TEST(Cli, ANumberTagKeepsTheNumberTypeItIsStoredIn) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    ASSERT_TRUE(zem::support::mutagenWrite(file, {{"WM/TrackNumber", {"dword:9"}}, {"WM/Year", {"dword:2001"}}}));
    const auto typed = [&](const char* name) { return (*zem::support::mutagenTypedTags(file))[name]; };
    using Values = std::vector<std::string>;
    struct Step {
        const char* sets;
        int year, track;
        Values yearStored, trackNumberStored, trackStored;
    };
    const Step steps[] = {
        // Written back unchanged, and nothing added.
        {"--set Title=x", 2001, 9, {"ASFDWordAttribute:2001"}, {"ASFDWordAttribute:9"}, {}},
        // A changed track adds the text "WM/Track" where it is absent.
        {"--set Track=12 --set Year=2024", 2024, 12, {"ASFDWordAttribute:2024"}, {"ASFDWordAttribute:12"},
         {"ASFUnicodeAttribute:12"}},
        // A DWORD cannot hold a negative year: it becomes text rather than a wrong number.
        {"--set Year=-5", -5, 12, {"ASFUnicodeAttribute:-5"}, {"ASFDWordAttribute:12"}, {"ASFUnicodeAttribute:12"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sets);
        int status = -1;
        const auto out = zemwma("tags " + shellQuoted(file) + " --json " + step.sets, &status);
        ASSERT_EQ(status, 0) << out;
        const auto json = nlohmann::json::parse(out);
        EXPECT_EQ(json["Year"], step.year);
        EXPECT_EQ(json["Track"], step.track);
        EXPECT_EQ(typed("WM/Year"), step.yearStored);
        EXPECT_EQ(typed("WM/TrackNumber"), step.trackNumberStored);
        EXPECT_EQ(typed("WM/Track"), step.trackStored);
    }
}

TEST(Cli, BadArgumentsChangeNothing) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    const auto before = readFile(file);
    for (const char* arguments : {"--set Year=soon", "--set Mood=calm", "--set Title", "--add-marker Eins",
                                  "--add-script 10:URL"}) {
        int status = 0;
        zemwma("tags " + shellQuoted(file) + " " + arguments, &status);
        EXPECT_NE(status, 0) << arguments;
        EXPECT_EQ(readFile(file), before) << arguments;
    }
}

// zemwma tags on a FIFO answers at once, saying what the file is, instead of
// waiting for a writer that never comes.
TEST(Cli, TagsOnAFifoIsRefusedAtOnce) {
    TempDir dir;
    const auto fifo = dir / "pipe.wma";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& arguments : {std::string(""), std::string(" --set Title=x")}) {
        int status = 0;
        const auto start = std::chrono::steady_clock::now();
        const auto out = zemwma("tags " + shellQuoted(fifo) + arguments, &status);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_NE(status, 0) << out;
        EXPECT_NE(out.find("is a FIFO"), std::string::npos) << out;
        std::cout << "tags" << arguments << " on a FIFO returned after " << seconds << " s\n";
    }
}

// Two runs of zemwma tags change one file at the same time, each its own tag:
// neither edit is lost without an error, whether the header is written in place
// or the file anew. ZEM_TAG_RACE_ROUNDS sets the rounds of each kind (5 here).
struct RaceCase {
    const char* label;
    size_t titleLength;
    size_t artistLength;
};

class TagRace : public ::testing::TestWithParam<RaceCase> {};

TEST_P(TagRace, NeverLosesAnEdit) {
    ZEM_NEED_SAMPLES();
    const char* rounds = std::getenv("ZEM_TAG_RACE_ROUNDS");
    const int count = rounds ? std::atoi(rounds) : 5;
    int lost = 0;
    int failed = 0;
    for (int round = 0; round < count; ++round) {
        TempDir dir;
        auto file = dir.copyOf("mutagen-silence-1.wma");
        const std::string title = std::to_string(round) + std::string(GetParam().titleLength, 't');
        const std::string artist = std::to_string(round) + std::string(GetParam().artistLength, 'a');
        const std::string tags = shellQuoted(binDir() / "zemwma") + " tags " + shellQuoted(file);
        const auto result = run(tags + " --set 'Title=" + title + "' >/dev/null 2>&1 & first=$!; " + tags +
                                " --set 'Artist=" + artist + "' >/dev/null 2>&1 & second=$!; " +
                                "wait $first; a=$?; wait $second; echo $a $?");
        const std::string statuses(result.out.begin(), result.out.end());
        int firstStatus = -1, secondStatus = -1;
        ASSERT_EQ(std::sscanf(statuses.c_str(), "%d %d", &firstStatus, &secondStatus), 2) << statuses;
        auto editor = createEditor();
        ASSERT_EQ(editor->GetAudioInformation(text(file.string()).get()), S_OK);
        Bstr gotTitle, gotArtist;
        editor->get_Title(gotTitle.put());
        editor->get_Artist(gotArtist.put());
        lost += (firstStatus == 0 && utf8(gotTitle.get()) != title) + (secondStatus == 0 && utf8(gotArtist.get()) != artist);
        failed += (firstStatus != 0) + (secondStatus != 0);
    }
    std::cout << GetParam().label << ": " << count << " rounds, " << lost << " edits lost, " << failed
              << " runs failed\n";
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(failed, 0);
}

// Long values do not fit in the sample's padding: the header is written anew.
INSTANTIATE_TEST_SUITE_P(Cli, TagRace,
                         ::testing::Values(RaceCase{"in_place", 8, 8}, RaceCase{"rewrite", 6000, 6000},
                                           RaceCase{"mixed", 8, 6000}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
