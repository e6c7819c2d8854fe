// Attributes added, changed and deleted through the runtime's editor: where they
// are stored, what the header interfaces and other readers see afterwards, and
// that nothing else in the file moves.
#include <gtest/gtest.h>

#include <fstream>

#include "metadata/header_store.h"
#include "support.h"
#include "zem/asf/attributes.h"
#include "zem/asf/utf16.h"
#include "sample_files.h"

using namespace editortest;
using zem::asf::AttributeSource;

namespace {

// Opens the file afresh, so the result is what is on disk and not what an editor still holds in
// memory. An open editor keeps the file locked, so callers use this before openEditor or after
// Close. If the open fails, std::get throws and the test fails.
zem::asf::Header storedHeader(const std::filesystem::path& file) {
    auto store = zem::wmf::HeaderStore::open(file);
    return std::get<zem::wmf::HeaderStore>(std::move(store)).header();
}

// The top-level objects a title edit may rewrite. The Metadata Library is left out on purpose: an
// edit that put the title there would show up as a difference in untouchedObjects.
bool isOwnedByTagEdits(const zem::asf::HeaderObject& object) {
    return std::holds_alternative<zem::asf::ContentDescription>(object) ||
           std::holds_alternative<zem::asf::ExtendedContentDescription>(object) ||
           std::holds_alternative<zem::asf::Padding>(object);
}

// A template, so that one visitor serves both the header's own object list and the list nested in
// the Header Extension.
template <class Object>
std::vector<uint8_t> renderObject(const Object& object) {
    zem::asf::ByteWriter out;
    std::visit([&](const auto& o) { o.render(out); }, object);
    return out.take();
}

// Every object that tag edits must not touch, rendered; the Header Extension's
// own size follows its padding, so its nested objects are compared one by one.
std::vector<std::vector<uint8_t>> untouchedObjects(const zem::asf::Header& header) {
    std::vector<std::vector<uint8_t>> rendered;
    for (const auto& object : header.objects) {
        if (isOwnedByTagEdits(object)) continue;
        if (auto* extension = std::get_if<zem::asf::HeaderExtension>(&object)) {
            for (const auto& nested : extension->objects)
                if (!std::holds_alternative<zem::asf::Padding>(nested)) rendered.push_back(renderObject(nested));
            continue;
        }
        rendered.push_back(renderObject(object));
    }
    return rendered;
}


struct PlacementCase {
    // Becomes the test's name once the characters gtest does not accept are replaced, so labels
    // must stay distinct after that.
    const char* label;
    WORD stream;
    std::u16string name;
    WMT_ATTR_DATATYPE type;
    std::vector<uint8_t> value;
    AttributeSource expected;
};

// The UTF-16 code units as they lie in memory, without a terminator: "zwei" gives 8 bytes.
std::vector<uint8_t> textBytes(std::u16string_view text) {
    auto p = reinterpret_cast<const uint8_t*>(text.data());
    return {p, p + text.size() * 2};
}

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, AttributeGoesWhereOtherReadersLookAndReadsBack) {
    ZEM_NEED_SAMPLES();
    const auto& c = GetParam();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    auto editor = openEditor(file);
    ASSERT_TRUE(editor);
    auto info = headerInfo(editor.get());
    // Starts far beyond any index a small sample can have, so a call that succeeds without writing
    // the index is not mistaken for one that returned 0.
    WORD index = 0xFFFF;
    ASSERT_EQ(info->AddAttribute(c.stream, c.name.c_str(), &index, c.type, 0, c.value.data(), DWORD(c.value.size())),
              S_OK);
    // The index handed back finds the new attribute before the flush already.
    WORD nameLength = 0;
    DWORD valueLength = 0;
    WMT_ATTR_DATATYPE type{};
    WORD language = 0;
    // Null name and value buffers ask only for the lengths, type and language, so no buffer has to
    // be sized first.
    ASSERT_EQ(info->GetAttributeByIndexEx(c.stream, index, nullptr, &nameLength, &type, &language, nullptr, &valueLength),
              S_OK);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(editor->Flush(), S_OK);
    ASSERT_EQ(editor->Close(), S_OK);

    auto attributes = zem::asf::collectAttributes(storedHeader(file));
    // Name, stream and source must match together. The sample already has a Title in its Content
    // Description, so a search by name alone would find that one instead of the second Title just
    // added. Text is compared here too, so another entry with the same name and place is passed
    // over.
    auto found = std::find_if(attributes.begin(), attributes.end(), [&](const zem::asf::Attribute& a) {
        return a.name == c.name && a.streamNumber == c.stream && a.source == c.expected &&
               (c.type != WMT_TYPE_STRING || a.asString() == std::u16string(reinterpret_cast<const char16_t*>(c.value.data()), c.value.size() / 2));
    });
    ASSERT_NE(found, attributes.end()) << c.label;
    // Text was already compared in the search. A flag is compared by meaning, because its stored
    // width depends on the object: four bytes in the Extended Content Description, two in the
    // Metadata Library.
    if (c.type != WMT_TYPE_STRING && c.type != WMT_TYPE_BOOL) {
        EXPECT_EQ(found->value, c.value);
    }
    if (c.type == WMT_TYPE_BOOL) {
        EXPECT_EQ(found->asBool(), true);
    }
}

// Little-endian, as the file stores numbers: 7, 0, 0, 0 is the value 7.
const std::vector<uint8_t> kDword{7, 0, 0, 0};
const std::vector<uint8_t> kTrue{1, 0, 0, 0};
const std::vector<uint8_t> kGuid(16, 0xAB);

// The last three rows need the Metadata Library, each for a different reason. An Extended Content
// Description entry has no stream number, has no identifier type, and counts its value's length in
// 16 bits, so 70000 bytes exceed its limit of 65535. The Author row relies on the sample's author
// field being empty, and the Title row on its title being filled.
INSTANTIATE_TEST_SUITE_P(
    Editor, Placement,
    ::testing::Values(
        PlacementCase{"empty content description field", 0, u"Author", WMT_TYPE_STRING, textBytes(u"Ärger Ünd"),
                      AttributeSource::ContentDescription},
        PlacementCase{"second Title beside the stored one", 0, u"Title", WMT_TYPE_STRING, textBytes(u"zwei"),
                      AttributeSource::ExtendedContentDescription},
        PlacementCase{"file-level text", 0, u"WM/AlbumTitle", WMT_TYPE_STRING, textBytes(u"日本語"),
                      AttributeSource::ExtendedContentDescription},
        PlacementCase{"file-level number", 0, u"WM/Counter", WMT_TYPE_DWORD, kDword,
                      AttributeSource::ExtendedContentDescription},
        PlacementCase{"file-level flag", 0, u"WM/Flag", WMT_TYPE_BOOL, kTrue, AttributeSource::ExtendedContentDescription},
        PlacementCase{"stream-level", 1, u"WM/StreamNote", WMT_TYPE_STRING, textBytes(u"s"),
                      AttributeSource::MetadataLibrary},
        PlacementCase{"identifier", 0, u"WM/MediaClassPrimaryID", WMT_TYPE_GUID, kGuid, AttributeSource::MetadataLibrary},
        PlacementCase{"beyond 64 KiB", 0, u"WM/Picture", WMT_TYPE_BINARY, std::vector<uint8_t>(70000, 0x5A),
                      AttributeSource::MetadataLibrary}),
    [](const auto& info) {
        // gtest takes only letters, digits and underscores in a test name, so "file-level text"
        // becomes "file_level_text". The cast keeps isalnum defined for characters with a negative
        // value.
        std::string name = info.param.label;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

struct RefusalCase {
    const char* label;
    WORD stream;
    std::u16string name;
    WMT_ATTR_DATATYPE type;
    WORD language;
    std::vector<uint8_t> value;
    HRESULT expected;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, IsAnsweredAndChangesNothing) {
    ZEM_NEED_SAMPLES();
    const auto& c = GetParam();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    // Taken before the editor opens the file, so the comparison at the end also covers anything
    // Open or Close might write.
    const auto before = readFile(file);
    auto editor = openEditor(file);
    auto info = headerInfo(editor.get());
    WORD index = 0;
    EXPECT_EQ(info->AddAttribute(c.stream, c.name.c_str(), &index, c.type, c.language, c.value.data(),
                                 DWORD(c.value.size())),
              c.expected);
    ASSERT_EQ(editor->Flush(), S_OK);
    editor->Close();
    EXPECT_EQ(readFile(file), before);
}

// Each row has one thing wrong and is otherwise acceptable, so the answer can be traced to that
// one rule. Duration comes with the full 8 bytes of a QWORD and is refused for its name; WM/Count
// brings 3 bytes for a 4-byte DWORD; stream 200 lies above 127, the highest ASF stream number. The
// labels serve as test names unchanged, so they must be plain words.
INSTANTIATE_TEST_SUITE_P(
    Editor, Refusal,
    ::testing::Values(RefusalCase{"pseudo", 0, u"Duration", WMT_TYPE_QWORD, 0, std::vector<uint8_t>(8), NS_E_INVALID_REQUEST},
                      RefusalCase{"language", 0, u"WM/Genre", WMT_TYPE_STRING, 5, textBytes(u"x"), E_INVALIDARG},
                      RefusalCase{"size", 0, u"WM/Count", WMT_TYPE_DWORD, 0, std::vector<uint8_t>(3), E_INVALIDARG},
                      RefusalCase{"stream", 200, u"WM/Genre", WMT_TYPE_STRING, 0, textBytes(u"x"), E_INVALIDARG},
                      RefusalCase{"type", 0, u"WM/Genre", WMT_ATTR_DATATYPE(42), 0, textBytes(u"x"), E_INVALIDARG},
                      RefusalCase{"name", 0, u"", WMT_TYPE_STRING, 0, textBytes(u"x"), E_INVALIDARG}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Editor, ModifyMovesAValueItsObjectCannotHoldAndDeleteRemovesIt) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    auto editor = openEditor(file);
    auto info = headerInfo(editor.get());
    WORD index = 0;
    ASSERT_EQ(addString(info.get(), 0, u"WM/Lyrics", u"short", 0, &index), S_OK);
    // More than the 65535 bytes an Extended Content Description value can have, so the attribute
    // must leave the object that took the short text.
    std::vector<uint8_t> large(80000, 'a');
    ASSERT_EQ(info->ModifyAttribute(0, index, WMT_TYPE_BINARY, 0, large.data(), DWORD(large.size())), S_OK);
    // A pseudo-attribute has no place to be changed in.
    EXPECT_EQ(info->ModifyAttribute(0, 0, WMT_TYPE_QWORD, 0, large.data(), 8), E_INVALIDARG);
    // An index far past the end of the list.
    EXPECT_EQ(info->DeleteAttribute(0, 0xFFF0), E_INVALIDARG);

    // On entry count is the room in titleIndex, on return the number of matches. The title is
    // looked up only now, after the change above, so it does not matter whether moving WM/Lyrics
    // shifted the indices.
    WORD language = 0, count = 1, titleIndex = 0;
    ASSERT_EQ(info->GetAttributeIndices(0, u"Title", &language, &titleIndex, &count), S_OK);
    ASSERT_EQ(info->DeleteAttribute(0, titleIndex), S_OK);
    ASSERT_EQ(editor->Flush(), S_OK);
    editor->Close();

    auto attributes = zem::asf::collectAttributes(storedHeader(file));
    auto lyrics = zem::asf::findAttributes(attributes, u"WM/Lyrics");
    // Exactly one entry: the short value must be gone from its old object, not left beside the
    // large one.
    ASSERT_EQ(lyrics.size(), 1u);
    EXPECT_EQ(lyrics[0].source, AttributeSource::MetadataLibrary);
    EXPECT_EQ(lyrics[0].value, large);
    EXPECT_EQ(mutagenTags(file).count("Title"), 0u);
}

TEST(Editor, OpenRefusesWhatItCannotEditAndCallsNeedAnOpenFile) {
    TempDir dir;
    // The temporary stream closes at the end of this statement, so the text is on disk before Open
    // reads it.
    std::ofstream(dir / "text.wma") << "not a media file at all, only some words";
    struct Case {
        std::filesystem::path file;
        HRESULT expected;
    };
    for (const Case& c : {Case{dir / "missing.wma", NS_E_FILE_NOT_FOUND}, Case{dir / "text.wma", NS_E_INVALID_DATA},
                          Case{dir.path(), E_ACCESSDENIED}}) {
        zem::atl::ComPtr<IWMMetadataEditor> editor;
        ASSERT_EQ(WMCreateEditor(editor.put()), S_OK);
        EXPECT_EQ(editor->Open(u16(c.file).c_str()), c.expected) << c.file;
        // A failed Open leaves the editor without a file, so every call from here on gets the same
        // answer as on an editor that was never opened.
        EXPECT_EQ(editor->Flush(), NS_E_INVALID_REQUEST);
        EXPECT_EQ(editor->Close(), NS_E_INVALID_REQUEST);
        auto info = headerInfo(editor.get());
        WORD count = 0;
        EXPECT_EQ(info->GetAttributeCount(0, &count), NS_E_INVALID_REQUEST);
        EXPECT_EQ(addString(info.get(), 0, u"Title", u"x"), NS_E_INVALID_REQUEST);
    }
}

class EverySample : public ::testing::TestWithParam<std::string> {};

TEST_P(EverySample, AFlushWithoutEditsLeavesTheFileAsItWas) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf(GetParam());
    auto editor = openEditor(file);
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->Flush(), S_OK);
    ASSERT_EQ(editor->Close(), S_OK);
    // Compared with the sample itself and not with an earlier reading of the copy.
    EXPECT_EQ(readFile(file), readFile(sample(GetParam())));
}

TEST_P(EverySample, ATitleEditTouchesOnlyTheTitle) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf(GetParam());
    const auto original = readFile(file);
    // Read before the editor opens, because the editor then holds the file.
    const auto originalHeader = storedHeader(file);
    const std::u16string title = u"Grüße – 東京 ♫";
    {
        auto editor = openEditor(file);
        auto info = headerInfo(editor.get());
        // With no index buffer and a count of 0, the call reports only how many titles there are.
        // A count of 1 then serves as the buffer size for the second call.
        WORD language = 0, count = 0;
        ASSERT_EQ(info->GetAttributeIndices(0, u"Title", &language, nullptr, &count), S_OK);
        if (count == 1) {
            WORD index = 0;
            ASSERT_EQ(info->GetAttributeIndices(0, u"Title", &language, &index, &count), S_OK);
            ASSERT_EQ(info->ModifyAttribute(0, index, WMT_TYPE_STRING, 0, reinterpret_cast<const BYTE*>(title.data()),
                                            DWORD(title.size() * 2)),
                      S_OK);
        } else {
            ASSERT_EQ(addString(info.get(), 0, u"Title", title), S_OK);
        }
        ASSERT_EQ(editor->Flush(), S_OK);
        ASSERT_EQ(editor->Close(), S_OK);
    }
    auto edited = readFile(file);
    auto header = storedHeader(file);
    const size_t oldSize = originalHeader.render().size(), newSize = header.render().size();
    // Everything after the header, damaged or not, is as it was.
    ASSERT_EQ(edited.size() - newSize, original.size() - oldSize);
    // This form of std::equal reads as many bytes from the original as the edited file has left,
    // so the size check above must come first to keep it in bounds. If the header grows by 24
    // bytes, the file must grow by 24 as well.
    EXPECT_TRUE(std::equal(edited.begin() + std::ptrdiff_t(newSize), edited.end(), original.begin() + std::ptrdiff_t(oldSize)));

    auto before = untouchedObjects(originalHeader), after = untouchedObjects(header);
    if (oldSize != newSize) {
        // Only the file size in the File Properties follows the header's size.
        ASSERT_EQ(before.size(), after.size());
        // Drops the first untouched object on both sides, which relies on the File Properties
        // coming first among them.
        before.erase(before.begin());
        after.erase(after.begin());
    }
    EXPECT_EQ(before, after);

    // An empty field of a Content Description object made for the title is no attribute of its own.
    auto isTitle = [](const zem::asf::Attribute& a) {
        return (a.name == u"Title" && a.streamNumber == 0) ||
               (a.source == AttributeSource::ContentDescription && a.asString() == u"");
    };
    // The source is not compared, but the order is, along with type, value, stream and language.
    auto others = [&](const zem::asf::Header& h) {
        std::vector<std::tuple<std::u16string, int, std::vector<uint8_t>, int, int>> list;
        for (const auto& a : zem::asf::collectAttributes(h))
            if (!isTitle(a)) list.emplace_back(a.name, int(a.type), a.value, a.streamNumber, a.languageIndex);
        return list;
    };
    EXPECT_EQ(others(originalHeader), others(header));

    // Exactly one title is expected, so an old one left in another object fails here.
    EXPECT_EQ(mutagenTags(file)["Title"], std::vector<std::string>{utf8(title)});
    auto probed = probe(file);
    if (!probed.is_null()) {
        EXPECT_EQ(probed["format"]["tags"]["title"], utf8(title));
    }
}

INSTANTIATE_TEST_SUITE_P(Editor, EverySample, ::testing::ValuesIn(kSamples), [](const auto& info) {
    // "mutagen-silence-1.wma" becomes "mutagen_silence_1". Only hyphens are replaced, so a sample
    // whose name has other special characters before the first dot needs more handling here.
    std::string name = info.param.substr(0, info.param.find('.'));
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
});

}  // namespace
