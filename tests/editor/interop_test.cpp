// Every sample file with other programs: what we write they read, what they
// write we read, and a read written back changes nothing we do not own.
#include <gtest/gtest.h>

#include <set>

#include "support.h"
#include "zem/asf/attributes.h"
#include "sample_files.h"

using namespace editortest;

namespace {

// Takes a private copy of each sample through the editor and checks the result with outside
// readers: mutagen for attributes, ffprobe for tags and chapters, the ASF parser for the header
// itself. The first test reads a file, writes it straight back and compares before with after;
// notOwned and otherObjects cut a parsed header down to the parts such a write must leave alone.
// The other two tests go one way each, from the editor to the outside readers and from mutagen to
// the editor. They share no file, so their order does not matter.
const std::set<std::u16string> kOwnedNames = {
    u"Title",       u"Author",         u"Copyright",    u"Description",      u"WM/AlbumTitle", u"WM/Composer",
    u"WM/AudioFileURL", u"WM/EncodedBy", u"WM/Genre",   u"WM/OriginalArtist", u"WM/Track",     u"WM/TrackNumber",
    u"WM/Year"};

using AttributeList = std::vector<std::tuple<std::u16string, int, std::vector<uint8_t>, int, int>>;

// An owned name is left out only on stream 0. The same name on another stream, say "Title" on
// stream 2, stays in the list and must survive. The result is a vector in collection order, so a
// reordering counts as a change too.
AttributeList notOwned(const zem::asf::Header& header) {
    AttributeList list;
    for (const auto& a : zem::asf::collectAttributes(header))
        if (!(a.streamNumber == 0 && kOwnedNames.count(a.name)))
            list.emplace_back(a.name, int(a.type), a.value, a.streamNumber, a.languageIndex);
    return list;
}

// Objects holding no attribute, marker or script: they must come through untouched.
std::vector<std::vector<uint8_t>> otherObjects(const zem::asf::Header& header) {
    // Objects are compared as rendered bytes, so a difference in any rendered field shows without
    // a comparison operator for each object type.
    std::vector<std::vector<uint8_t>> rendered;
    // Generic, so that it takes both the top-level objects and those nested in the header
    // extension.
    auto keep = [&](const auto& object) {
        zem::asf::ByteWriter out;
        std::visit([&](const auto& o) { o.render(out); }, object);
        rendered.push_back(out.take());
    };
    for (const auto& object : header.objects) {
        // Padding may grow or shrink with the tags, and the file properties hold the file's size,
        // so both can rightly differ after a write.
        if (std::holds_alternative<zem::asf::ContentDescription>(object) ||
            std::holds_alternative<zem::asf::ExtendedContentDescription>(object) ||
            std::holds_alternative<zem::asf::MarkerList>(object) ||
            std::holds_alternative<zem::asf::ScriptCommandList>(object) ||
            std::holds_alternative<zem::asf::Padding>(object) ||
            std::holds_alternative<zem::asf::FileProperties>(object))
            continue;
        // The extension is not rendered as a whole: its bytes would include the metadata objects
        // and padding that may change. Its remaining children are put into the list one by one
        // instead.
        if (auto* extension = std::get_if<zem::asf::HeaderExtension>(&object)) {
            for (const auto& nested : extension->objects)
                if (!std::holds_alternative<zem::asf::Padding>(nested) &&
                    !std::holds_alternative<zem::asf::Metadata>(nested) &&
                    !std::holds_alternative<zem::asf::MetadataLibrary>(nested))
                    keep(nested);
            continue;
        }
        keep(object);
    }
    return rendered;
}

class EverySample : public ::testing::TestWithParam<std::string> {};

// The baseline is taken after the runtime has added its marker and script, so whatever the runtime
// itself changes in the header is not blamed on the editor.
TEST_P(EverySample, ReadWriteBackReadChangesNothingElse) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf(GetParam());
    {
        // Markers and scripts, so that the round trip has some to carry.
        auto runtime = openRuntimeEditor(file);
        auto info = headerInfo(runtime.get());
        // Runtime times count units of 100 nanoseconds: 10'000'000 is one second, and the script
        // below sits at two.
        ASSERT_EQ(info->AddMarker(u"Anfang", 10'000'000), S_OK);
        ASSERT_EQ(info->AddScript(u"URL", u"http://example.org/ä", 20'000'000), S_OK);
        ASSERT_EQ(runtime->Flush(), S_OK);
        runtime->Close();
    }
    const auto before = splitFile(file);
    // Samples that cannot be decoded get an empty placeholder here; the comparison further down is
    // skipped under the same condition.
    const std::string md5 = decodable(GetParam()) ? decodedMd5(file) : "";
    const auto tagsBefore = zem::support::mutagenTypedTags(file);
    ASSERT_TRUE(tagsBefore);

    auto editor = createEditor();
    ASSERT_EQ(editor->GetAudioInformation(text(file.string()).get()), S_OK);
    const Model first = modelOf(editor.get());
    ASSERT_EQ(editor->SetAudioInformation(text(file.string()).get()), S_OK);
    // A fresh editor does the second read, so the model can only come from the file and not from
    // what the first editor still holds.
    auto again = createEditor();
    ASSERT_EQ(again->GetAudioInformation(text(file.string()).get()), S_OK);
    EXPECT_EQ(modelOf(again.get()), first);

    const auto after = splitFile(file);
    // Whatever follows the header must stay byte for byte the same, even if the header changes its
    // length.
    EXPECT_EQ(after.afterHeader, before.afterHeader);
    EXPECT_EQ(notOwned(after.header), notOwned(before.header));
    EXPECT_EQ(otherObjects(after.header), otherObjects(before.header));
    if (decodable(GetParam())) {
        EXPECT_EQ(decodedMd5(file), md5);
    }
    // Every attribute mutagen shows keeps its value and type, our own included, and nothing is added.
    auto tagsAfter = zem::support::mutagenTypedTags(file);
    // Stops the test here, because the next line dereferences the result.
    ASSERT_TRUE(tagsAfter);
    EXPECT_EQ(*tagsAfter, *tagsBefore);
}

TEST_P(EverySample, TagsWeWriteAreReadByMutagenAndFfprobe) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf(GetParam());
    auto editor = createEditor();
    ASSERT_EQ(editor->GetAudioInformation(text(file.string()).get()), S_OK);
    struct Tag {
        // A pointer to the interface's setter lets one loop drive all the text properties, with
        // the expected attribute and ffprobe names beside each.
        HRESULT (STDMETHODCALLTYPE IAudioFileWMAInformation3::*put)(BSTR);
        const char* attribute;
        const char* probeKey;  // as ffprobe names it, or null
        std::string value;
    };
    const std::vector<Tag> tags = {
        {&IAudioFileWMAInformation3::put_Title, "Title", "title", "Ça marche – 東京"},
        {&IAudioFileWMAInformation3::put_Artist, "Author", "artist", "Björk Guðmundsdóttir"},
        {&IAudioFileWMAInformation3::put_Album, "WM/AlbumTitle", "album", "Ålbum ☃"},
        {&IAudioFileWMAInformation3::put_Comments, "Description", "comment", "Ünïcödé comment"},
        {&IAudioFileWMAInformation3::put_Copyright, "Copyright", "copyright", "© 2024"},
        {&IAudioFileWMAInformation3::put_Genre, "WM/Genre", "genre", "Musique concrète"},
        {&IAudioFileWMAInformation3::put_URL, "WM/AudioFileURL", nullptr, "http://example.org/ü"},
        {&IAudioFileWMAInformation3::put_EncodedBy, "WM/EncodedBy", nullptr, "Енкодер"},
        {&IAudioFileWMAInformation3::put_Composer, "WM/Composer", "composer", "Dvořák"},
        {&IAudioFileWMAInformation3::put_OriginalArtist, "WM/OriginalArtist", nullptr, "Ωmega"},
    };
    for (const Tag& tag : tags) ASSERT_EQ((editor.get()->*tag.put)(text(tag.value).get()), S_OK);
    editor->put_Year(1987);
    editor->put_Track(12);
    // DeleteMarker returns S_OK on an empty list as well, so the count has to end this loop; the
    // return value alone would keep it running. Markers a sample brings along would otherwise
    // upset the chapter checks below.
    while (editor->DeleteMarker() == S_OK) {
        LONG count = 0;
        editor->get_MarkerCount(&count);
        if (count == 0) break;
    }
    // Inserted in the wrong order on purpose: "Intro" at 0 has to come out as the first chapter,
    // before the marker at 1500.
    ASSERT_EQ(editor->InsertMarker(text("Strophe ü").get(), 1500), S_OK);
    ASSERT_EQ(editor->InsertMarker(text("Intro").get(), 0), S_OK);
    ASSERT_EQ(editor->SetAudioInformation(text(file.string()).get()), S_OK);

    auto read = mutagenTags(file);
    // Comparing with a list of one value also catches a second value left beside the new one.
    for (const Tag& tag : tags) EXPECT_EQ(read[tag.attribute], std::vector<std::string>{tag.value}) << tag.attribute;
    EXPECT_EQ(read["WM/Year"], std::vector<std::string>{"1987"});
    EXPECT_EQ(read["WM/TrackNumber"], std::vector<std::string>{"12"});

    auto probed = probe(file);
    if (!decodable(GetParam())) return;  // ffprobe refuses the files without sound data
    ASSERT_FALSE(probed.is_null());
    for (const Tag& tag : tags) {
        if (tag.probeKey) {
            EXPECT_EQ(probed["format"]["tags"][tag.probeKey], tag.value) << tag.probeKey;
        }
    }
    auto& chapters = probed["chapters"];
    // Exactly two, so a marker left over from the sample would fail here.
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_EQ(chapters[0]["tags"]["title"], "Intro");
    EXPECT_DOUBLE_EQ(std::stod(chapters[0]["start_time"].get<std::string>()), 0.0);
    EXPECT_EQ(chapters[1]["tags"]["title"], "Strophe ü");
    // Marker times are milliseconds and ffprobe gives seconds as text: 1500 becomes 1.5.
    EXPECT_DOUBLE_EQ(std::stod(chapters[1]["start_time"].get<std::string>()), 1.5);
}

// The "str:" prefix picks the attribute type mutagen stores. Year and track are written as text
// too, so the editor has to turn "2010" and "4" into numbers.
TEST_P(EverySample, TagsMutagenWritesAreReadByUs) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf(GetParam());
    mutagenWrite(file, {{"Title", {"str:Titel ß"}},
                        {"Author", {"str:Künstler"}},
                        {"WM/AlbumTitle", {"str:Album 日本"}},
                        {"Description", {"str:Kommentar"}},
                        {"Copyright", {"str:℗ 1999"}},
                        {"WM/Genre", {"str:Polka"}},
                        {"WM/AudioFileURL", {"str:http://x/"}},
                        {"WM/EncodedBy", {"str:enc"}},
                        {"WM/Composer", {"str:Čajkovskij"}},
                        {"WM/OriginalArtist", {"str:orig"}},
                        {"WM/Year", {"str:2010"}},
                        {"WM/TrackNumber", {"str:4"}}});
    auto editor = createEditor();
    ASSERT_EQ(editor->GetAudioInformation(text(file.string()).get()), S_OK);
    Model model = modelOf(editor.get());
    EXPECT_EQ(model.tags, (std::vector<std::string>{"Titel ß", "Künstler", "Album 日本", "Kommentar", "℗ 1999", "Polka",
                                                    "http://x/", "enc", "Čajkovskij", "orig"}));
    EXPECT_EQ(model.year, 2010);
    EXPECT_EQ(model.track, 4);
}

// Test names may hold only letters, digits and underscores, so a file name with hyphens and dots
// has to go through testName first.
INSTANTIATE_TEST_SUITE_P(Samples, EverySample, ::testing::ValuesIn(kSamples),
                         [](const auto& info) { return testName(info.param); });

}  // namespace
