// zemwma tags and info --json: the command line reaches the editor through COM
// and shows what the file holds.
#include <gtest/gtest.h>

#include "support.h"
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

}  // namespace
