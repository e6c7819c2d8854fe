// Header objects in the forms other programs store them: script commands and
// marker names without their terminating NUL, as Windows tools write them, and
// description objects stored twice. They are read, written back unchanged when
// the model did not change them, and edited where every reader reads them
// rather than beside a second object.
#include <gtest/gtest.h>

#include <functional>

#include "sample_files.h"
#include "support.h"
#include "support/crafted_asf.h"
#include "zem/asf/utf16.h"

using namespace editortest;

namespace {

HRESULT read(IAudioFileWMAInformation3* editor, const fs::path& file) {
    return editor->GetAudioInformation(text(file.string()).get());
}
HRESULT write(IAudioFileWMAInformation3* editor, const fs::path& file) {
    return editor->SetAudioInformation(text(file.string()).get());
}

template <class T>
size_t countOf(const zem::asf::Header& header) {
    size_t count = 0;
    for (const auto& object : header.objects) count += std::holds_alternative<T>(object) ? 1 : 0;
    return count;
}

using Scripts = std::vector<std::tuple<std::string, std::string, LONG>>;
using Markers = std::vector<std::pair<std::string, LONG>>;

TEST(StoredForms, WindowsScriptCommandsAreListedKeptAndReplacedInTheirObject) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("music-metadata-asf.wma");
    const auto original = readFile(file);
    auto editor = createEditor();
    ASSERT_EQ(read(editor.get(), file), S_OK);
    const std::string url =
        "http://www.microsoft.com/isapi/redir.dll?Prd=WMT4&Sbp=DRM&Plcid=0x0409&Pver=4.0&WMTFeature=DRM";
    EXPECT_EQ(modelOf(editor.get()).scripts, (Scripts{{"URL", url, 0}, {"FILENAME", "", 0}}));

    // Written back as read: the file does not change.
    ASSERT_EQ(write(editor.get(), file), S_OK);
    EXPECT_EQ(readFile(file), original);

    // Emptied and given one command: one object, one command, still stored without NULs.
    while (modelOf(editor.get()).scripts.size() > 0) ASSERT_EQ(editor->DeleteScript(), S_OK);
    ASSERT_EQ(editor->InsertScript(text("URL").get(), text("http://example.org/").get(), 1000), S_OK);
    ASSERT_EQ(write(editor.get(), file), S_OK);
    const auto parts = splitFile(file);
    EXPECT_EQ(countOf<zem::asf::ScriptCommandList>(parts.header), 1u);
    EXPECT_EQ(countOf<zem::asf::RawObject>(parts.header), countOf<zem::asf::RawObject>(splitFile(sample("music-metadata-asf.wma")).header));
    const auto* list = parts.header.find<zem::asf::ScriptCommandList>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->commands.size(), 1u);
    EXPECT_FALSE(list->commands[0].terminated);
    EXPECT_FALSE(list->typeTerminated(0));
    auto again = createEditor();
    ASSERT_EQ(read(again.get(), file), S_OK);
    EXPECT_EQ(modelOf(again.get()).scripts, (Scripts{{"URL", "http://example.org/", 1000}}));
    EXPECT_EQ(parts.afterHeader, std::vector<uint8_t>(original.begin() + std::ptrdiff_t(original.size() - parts.afterHeader.size()), original.end()));
}

// Marker names with and without their NUL, in one list and in lists of each form.
struct MarkerForm {
    const char* label;
    std::vector<bool> terminated;  // per marker, at 1 s, 2 s, ...
};

class MarkerForms : public ::testing::TestWithParam<MarkerForm> {};

TEST_P(MarkerForms, AreReadKeptAndAddedToInTheFormOfTheList) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    const auto& form = GetParam().terminated;
    const fs::path file = dir.path() / "markers.wma";
    zem::support::editAsfHeader(sample("mutagen-silence-1.wma"), file, [&](zem::asf::Header& header) {
        auto& list = header.findOrAdd<zem::asf::MarkerList>();
        const uint64_t preroll = header.fileProperties().prerollMs * 10'000;
        for (size_t i = 0; i < form.size(); ++i) {
            zem::asf::MarkerList::Marker marker;
            marker.presentationTime = preroll + (i + 1) * 10'000'000;
            marker.description = u"Teil " + std::u16string(1, char16_t(u'1' + i));
            marker.terminated = form[i];
            list.markers.push_back(marker);
        }
    });
    const auto original = readFile(file);
    ASSERT_EQ(splitFile(file).header.find<zem::asf::MarkerList>()->markers.size(), form.size());

    auto editor = createEditor();
    ASSERT_EQ(read(editor.get(), file), S_OK);
    Markers expected;
    for (size_t i = 0; i < form.size(); ++i) expected.emplace_back("Teil " + std::to_string(i + 1), LONG(i + 1) * 1000);
    EXPECT_EQ(modelOf(editor.get()).markers, expected);
    ASSERT_EQ(write(editor.get(), file), S_OK);
    EXPECT_EQ(readFile(file), original);

    ASSERT_EQ(editor->InsertMarker(text("Ende").get(), 3500), S_OK);
    ASSERT_EQ(write(editor.get(), file), S_OK);
    const auto parts = splitFile(file);
    EXPECT_EQ(countOf<zem::asf::MarkerList>(parts.header), 1u);
    const auto& markers = parts.header.find<zem::asf::MarkerList>()->markers;
    ASSERT_EQ(markers.size(), form.size() + 1);
    for (size_t i = 0; i < form.size(); ++i) EXPECT_EQ(markers[i].terminated, form[i]) << i;
    EXPECT_EQ(markers.back().terminated, form.front());
    expected.emplace_back("Ende", 3500);
    auto again = createEditor();
    ASSERT_EQ(read(again.get(), file), S_OK);
    EXPECT_EQ(modelOf(again.get()).markers, expected);
}

INSTANTIATE_TEST_SUITE_P(StoredForms, MarkerForms,
                         ::testing::Values(MarkerForm{"without_nul", {false, false}},
                                           MarkerForm{"with_nul", {true, true}},
                                           MarkerForm{"mixed", {false, true}}),
                         [](const auto& info) { return std::string(info.param.label); });

// Description objects stored twice, as some programs write them. We read, for each tag, the
// text of the last copy that has one; a write folds the copies into one object, so that we,
// mutagen and ffprobe all read what was written, and every other value is kept once.
struct Duplicated {
    const char* label;
    std::function<void(zem::asf::Header&)> duplicate;
    std::string titleRead;                               // before the edit
    std::map<std::string, std::vector<std::string>> added;  // what the copies add, as mutagen reads it
};

class Duplicates : public ::testing::TestWithParam<Duplicated> {};

TEST_P(Duplicates, AreWrittenWhereEveryReaderReads) {
    ZEM_NEED_SAMPLES();
    const Duplicated& c = GetParam();
    TempDir dir;
    const fs::path file = dir.path() / "twice.wma";
    zem::support::editAsfHeader(sample("mutagen-silence-1.wma"), file, c.duplicate);
    ASSERT_GE(countOf<zem::asf::ContentDescription>(splitFile(file).header) +
                  countOf<zem::asf::ExtendedContentDescription>(splitFile(file).header),
              3u);
    const std::string md5 = decodedMd5(file);

    auto editor = createEditor();
    ASSERT_EQ(read(editor.get(), file), S_OK);
    EXPECT_EQ(modelOf(editor.get()).tags[0], c.titleRead);
    ASSERT_EQ(editor->put_Title(text("x").get()), S_OK);
    ASSERT_EQ(editor->put_Genre(text("Polka").get()), S_OK);
    const Model written = modelOf(editor.get());
    ASSERT_EQ(write(editor.get(), file), S_OK);

    auto again = createEditor();
    ASSERT_EQ(read(again.get(), file), S_OK);
    EXPECT_EQ(modelOf(again.get()), written);
    const auto parts = splitFile(file);
    EXPECT_EQ(countOf<zem::asf::ContentDescription>(parts.header), 1u);
    EXPECT_EQ(countOf<zem::asf::ExtendedContentDescription>(parts.header), 1u);
    // Each value of the file once, as before it was duplicated, with the ones the copies added.
    auto expected = mutagenTags(sample("mutagen-silence-1.wma"));
    for (const auto& [name, values] : c.added) expected[name] = values;
    expected["Title"] = {"x"};
    expected["WM/Genre"] = {"Polka"};
    EXPECT_EQ(mutagenTags(file), expected);
    EXPECT_EQ(probe(file)["format"]["tags"]["title"], "x");
    EXPECT_EQ(decodedMd5(file), md5);
}

template <class T>
void appendCopy(zem::asf::Header& header, const std::function<void(T&)>& change) {
    T copy = *header.find<T>();
    change(copy);
    header.objects.emplace_back(std::move(copy));
}

using zem::asf::ContentDescription;
using zem::asf::ExtendedContentDescription;

INSTANTIATE_TEST_SUITE_P(
    StoredForms, Duplicates,
    ::testing::Values(
        Duplicated{"content_description_twice",
                   [](zem::asf::Header& h) {
                       appendCopy<ContentDescription>(h, [](ContentDescription& d) {
                           d.setText(ContentDescription::Title, u"second");
                           d.setText(ContentDescription::Author, u"B");
                       });
                       appendCopy<ExtendedContentDescription>(h, [](ExtendedContentDescription&) {});
                   },
                   "second", {{"Author", {"B"}}}},
        Duplicated{"second_copy_without_a_title",
                   [](zem::asf::Header& h) {
                       appendCopy<ContentDescription>(h, [](ContentDescription& d) {
                           d.fields[ContentDescription::Title].clear();
                           d.setText(ContentDescription::Copyright, u"(c) B");
                       });
                       appendCopy<ExtendedContentDescription>(h, [](ExtendedContentDescription& d) {
                           d.descriptors.push_back({u"WM/Genre", zem::asf::AttributeType::String,
                                                    zem::asf::encodeTerminated(u"Rock")});
                           d.descriptors.push_back({u"WM/Composer", zem::asf::AttributeType::String,
                                                    zem::asf::encodeTerminated(u"C")});
                       });
                   },
                   "test", {{"Copyright", {"(c) B"}}, {"WM/Composer", {"C"}}}}),
    [](const auto& info) { return std::string(info.param.label); });

// Tags another program keeps only in the Metadata Library, in another language or for one
// stream: read as the tag where the file has none in the default language, left as stored by
// a write that does not change them, and removed with the tag.
struct KeptElsewhere {
    const char* label;
    bool keepTitle;  // the file's own default-language title ("test") stays
    std::vector<zem::asf::MetadataRecord> records;
    std::string titleRead;
};

class ElsewhereTags : public ::testing::TestWithParam<KeptElsewhere> {};

TEST_P(ElsewhereTags, AreReadKeptAndRemovedAsTheTag) {
    ZEM_NEED_SAMPLES();
    const KeptElsewhere& c = GetParam();
    TempDir dir;
    const fs::path file = dir.path() / "elsewhere.wma";
    zem::support::editAsfHeader(sample("mutagen-silence-1.wma"), file, [&](zem::asf::Header& header) {
        if (!c.keepTitle) header.find<zem::asf::ContentDescription>()->fields[zem::asf::ContentDescription::Title].clear();
        auto& extension = header.findOrAdd<zem::asf::HeaderExtension>();
        extension.findOrAdd<zem::asf::LanguageList>().languages = {u"en-us", u"de-de"};
        auto& library = extension.findOrAdd<zem::asf::MetadataLibrary>();
        for (const auto& record : c.records) library.records.push_back(record);
    });
    const auto typedBefore = zem::support::mutagenTypedTags(file);
    ASSERT_TRUE(typedBefore);

    auto editor = createEditor();
    ASSERT_EQ(read(editor.get(), file), S_OK);
    EXPECT_EQ(modelOf(editor.get()).tags[0], c.titleRead);
    ASSERT_EQ(editor->put_Genre(text("Polka").get()), S_OK);
    ASSERT_EQ(write(editor.get(), file), S_OK);
    auto typed = zem::support::mutagenTypedTags(file);
    ASSERT_TRUE(typed);
    typed->erase("WM/Genre");
    EXPECT_EQ(*typed, *typedBefore);

    ASSERT_EQ(editor->put_Title(text("").get()), S_OK);
    ASSERT_EQ(write(editor.get(), file), S_OK);
    auto again = createEditor();
    ASSERT_EQ(read(again.get(), file), S_OK);
    EXPECT_EQ(modelOf(again.get()).tags[0], "");
    EXPECT_EQ(mutagenTags(file).count("Title"), 0u);
}

zem::asf::MetadataRecord titleRecord(uint16_t language, uint16_t stream, std::u16string_view title) {
    return {language, stream, u"Title", zem::asf::AttributeType::String, zem::asf::encodeTerminated(title)};
}

INSTANTIATE_TEST_SUITE_P(
    StoredForms, ElsewhereTags,
    ::testing::Values(KeptElsewhere{"another_language", false, {titleRecord(1, 0, u"Titel")}, "Titel"},
                      KeptElsewhere{"one_stream", false, {titleRecord(0, 1, u"Spur")}, "Spur"},
                      KeptElsewhere{"default_language_first", true,
                                    {titleRecord(1, 0, u"Titel"), titleRecord(0, 1, u"Spur")}, "test"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
