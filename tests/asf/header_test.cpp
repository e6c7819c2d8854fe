// Header parsing and rendering against the real sample files and files that
// ffmpeg writes.
#include <gtest/gtest.h>

#include <algorithm>

#include "support.h"
#include "support/crafted_asf.h"
#include "zem/asf/attributes.h"
#include "zem/asf/duplicate_objects.h"
#include "zem/asf/file_reader.h"
#include "zem/asf/header.h"
#include "zem/asf/utf16.h"
#include "sample_files.h"

using namespace zem::asf;

namespace {

// Reads the file and cuts it after the header, by the size the header itself declares. The result
// is empty when no size can be read or when it runs past the end of the file. Cutting matters
// because tests compare these bytes with render(), which gives the header alone without the data
// packets behind it.
std::vector<uint8_t> headerBytesOf(const std::filesystem::path& file) {
    auto bytes = asftest::readFile(file);
    auto size = Header::declaredSize(bytes);
    if (!size || *size > bytes.size()) return {};
    bytes.resize(static_cast<size_t>(*size));
    return bytes;
}

// Values as the samples README, ffprobe and mutagen report them.
struct SampleCase {
    const char* file;
    uint16_t formatTag;
    uint32_t sampleRate;
    uint16_t channels;
    uint32_t bitrate;     // wave format average bytes per second x 8
    // Compared after an integer division of 100-nanosecond units by 10000, so a fraction of a
    // millisecond is dropped.
    uint64_t durationMs;  // play duration without preroll
    uint32_t packetSize;
    // An empty string is a different case from nullptr: the object must then exist and hold an
    // empty title.
    const char* title;  // nullptr: no Content Description object
};

const SampleCase kSamples[] = {
    {"mutagen-silence-1.wma", 0x161, 48000, 2, 64008, 3712, 2762, "test"},
    {"mutagen-silence-2.wma", 0x162, 44100, 2, 38400, 3684, 8948, "test"},
    {"taglib-lossless.wma", 0x163, 44100, 2, 1152000, 3549, 13406, nullptr},
    {"beets-full.wma", 0x161, 44100, 1, 128000, 1021, 3200, "full"},
    {"beets-image.wma", 0x161, 44100, 1, 128000, 1021, 3200, ""},
    // Its Script Command object is stored as Windows tools store it, its texts without NULs.
    {"music-metadata-asf.wma", 0x161, 44100, 2, 192016, 243306, 8948, "Don't Bring Me Down"},
};

class SampleHeader : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleHeader, ParsesWithTheKnownValues) {
    ZEM_NEED_SAMPLES();
    const auto& c = GetParam();
    auto bytes = headerBytesOf(asftest::sample(c.file));
    ASSERT_FALSE(bytes.empty());
    auto header = Header::parse(bytes);
    ASSERT_TRUE(header) << header.error().message;
    // The message is built only when the check fails, so front() is not reached on an empty list.
    EXPECT_TRUE(header->warnings.empty()) << header->warnings.front();

    const auto& props = header->fileProperties();
    EXPECT_EQ(props.durationWithoutPreroll() / 10000, c.durationMs);
    EXPECT_EQ(props.maxPacketSize, c.packetSize);
    EXPECT_EQ(props.minPacketSize, c.packetSize);
    EXPECT_TRUE(props.isSeekable());

    const StreamProperties* audio = header->firstAudioStream();
    // ASSERT rather than EXPECT, as the lines below go through the pointer and a null one would
    // crash the whole test program.
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->streamNumber(), 1);
    auto format = audio->waveFormat();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->formatTag, c.formatTag);
    EXPECT_EQ(format->samplesPerSec, c.sampleRate);
    EXPECT_EQ(format->channels, c.channels);
    EXPECT_EQ(format->avgBytesPerSec * 8, c.bitrate);
    auto spread = audio->audioSpread();
    ASSERT_TRUE(spread);
    EXPECT_EQ(spread->span, 1);
    EXPECT_FALSE(header->isProtected());

    const auto* description = header->find<ContentDescription>();
    if (c.title) {
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(toUtf8(description->text(ContentDescription::Title)), c.title);
    } else {
        EXPECT_EQ(description, nullptr);
    }
}

// Nothing is edited between parse and render, so a field that is dropped, reordered or normalised
// on the way shows up as a difference. Objects the parser does not interpret have to keep their
// raw bytes for this to hold.
TEST_P(SampleHeader, RendersBackByteForByte) {
    ZEM_NEED_SAMPLES();
    auto bytes = headerBytesOf(asftest::sample(GetParam().file));
    auto header = Header::parse(bytes);
    ASSERT_TRUE(header) << header.error().message;
    EXPECT_EQ(header->render(), bytes);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleHeader, ::testing::ValuesIn(kSamples),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // dots and hyphens of the file name are dropped:
                             // mutagen-silence-1.wma becomes mutagensilence1wma. File names that
                             // differ only in such characters would clash.
                             std::string name = info.param.file;
                             std::string out;
                             for (char ch : name)
                                 if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
                             return out;
                         });

// Tells how a row's value is checked beyond its type and size. Size adds no further check, which
// suits binary values such as pictures.
enum class Value { Text, Number, Size };

struct AttributeCase {
    const char* file;
    const char* name;
    uint16_t stream;
    AttributeSource source;
    AttributeType type;
    // Size as stored, terminator included: "test" takes (4 + 1) x 2 = 10 bytes and an empty Author
    // still takes 2. A Bool takes 4 bytes in the Extended Content Description but 2 in the
    // Metadata object.
    size_t valueBytes;
    Value check;
    const char* text;   // Text
    uint64_t number;    // Number
};

// A name alone does not identify a row. IsVBR stands in two objects of the same file with
// different streams and sizes, and WM/Picture twice with the same stream, told apart by its
// source.
const AttributeCase kAttributes[] = {
    {"mutagen-silence-1.wma", "Title", 0, AttributeSource::ContentDescription, AttributeType::String, 10, Value::Text, "test", 0},
    {"mutagen-silence-1.wma", "Author", 0, AttributeSource::ContentDescription, AttributeType::String, 2, Value::Text, "", 0},
    {"mutagen-silence-1.wma", "IsVBR", 0, AttributeSource::ExtendedContentDescription, AttributeType::Bool, 4, Value::Number, nullptr, 0},
    {"mutagen-silence-1.wma", "IsVBR", 1, AttributeSource::Metadata, AttributeType::Bool, 2, Value::Number, nullptr, 0},
    {"mutagen-silence-1.wma", "DeviceConformanceTemplate", 1, AttributeSource::Metadata, AttributeType::String, 6, Value::Text, "L2", 0},
    {"mutagen-silence-1.wma", "WMFSDKVersion", 0, AttributeSource::ExtendedContentDescription, AttributeType::String, 28, Value::Text, "10.00.00.3646", 0},
    {"mutagen-silence-2.wma", "IsVBR", 1, AttributeSource::Metadata, AttributeType::Bool, 2, Value::Number, nullptr, 1},
    {"mutagen-silence-2.wma", "ASFLeakyBucketPairs", 0, AttributeSource::ExtendedContentDescription, AttributeType::Binary, 114, Value::Size, nullptr, 0},
    {"mutagen-silence-2.wma", "DeviceConformanceTemplate", 1, AttributeSource::Metadata, AttributeType::String, 6, Value::Text, "M2", 0},
    {"taglib-lossless.wma", "WM/WMADRCPeakReference", 1, AttributeSource::Metadata, AttributeType::DWord, 4, Value::Number, nullptr, 23171},
    {"taglib-lossless.wma", "WM/WMADRCAverageTarget", 1, AttributeSource::Metadata, AttributeType::DWord, 4, Value::Number, nullptr, 23148},
    {"taglib-lossless.wma", "WMFSDKVersion", 0, AttributeSource::ExtendedContentDescription, AttributeType::String, 32, Value::Text, "12.0.9600.17415", 0},
    {"beets-image.wma", "WM/Picture", 0, AttributeSource::ExtendedContentDescription, AttributeType::Binary, 677, Value::Size, nullptr, 0},
    {"beets-image.wma", "WM/Picture", 0, AttributeSource::MetadataLibrary, AttributeType::Binary, 204, Value::Size, nullptr, 0},
    {"beets-full.wma", "WM/TrackNumber", 0, AttributeSource::ExtendedContentDescription, AttributeType::String, 4, Value::Text, "2", 0},
    {"beets-full.wma", "WM/IsCompilation", 0, AttributeSource::ExtendedContentDescription, AttributeType::Bool, 4, Value::Number, nullptr, 1},
    {"beets-full.wma", "MusicBrainz/Album Id", 0, AttributeSource::ExtendedContentDescription, AttributeType::String, 74, Value::Text, "9e873859-8aa4-4790-b985-5a953e8ef628", 0},
};

class SampleAttribute : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(SampleAttribute, IsListedWithTypeStreamAndValue) {
    ZEM_NEED_SAMPLES();
    const auto& c = GetParam();
    auto header = Header::parse(headerBytesOf(asftest::sample(c.file)));
    ASSERT_TRUE(header);
    auto all = collectAttributes(*header);
    const Attribute* found = nullptr;
    // Matches on name, stream and source together. The loop runs on after a match, so the last one
    // would be taken if several fit.
    for (const auto& a : all)
        if (a.name == fromUtf8(c.name) && a.streamNumber == c.stream && a.source == c.source) found = &a;
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found->type, c.type);
    EXPECT_EQ(found->value.size(), c.valueBytes);
    if (c.check == Value::Text) {
        EXPECT_EQ(toUtf8(*found->asString()), c.text);
    }
    if (c.check == Value::Number) {
        EXPECT_EQ(found->asNumber(), c.number);
    }
}

// Without a name generator the tests are numbered by row, so a row added in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Samples, SampleAttribute, ::testing::ValuesIn(kAttributes));

TEST(SampleAttributes, BeetsFullListsEveryTag) {
    ZEM_NEED_SAMPLES();
    auto header = Header::parse(headerBytesOf(asftest::sample("beets-full.wma")));
    ASSERT_TRUE(header);
    auto all = collectAttributes(*header);
    size_t extended = 0;
    for (const auto& a : all) extended += a.source == AttributeSource::ExtendedContentDescription;
    // mutagen lists 38 names; "Title" and "Author" of them come from the Content Description.
    EXPECT_EQ(extended, 36u);
}

// Edits one object the sample already has and one that is looked up or added, then checks both
// through a second parse, so the values are read from rendered bytes and not from the edited
// objects.
TEST(HeaderEdit, ChangedAttributeRendersAndParsesBack) {
    ZEM_NEED_SAMPLES();
    auto header = Header::parse(headerBytesOf(asftest::sample("mutagen-silence-1.wma")));
    ASSERT_TRUE(header);
    header->find<ContentDescription>()->setText(ContentDescription::Title, u"a new title");
    auto& ecd = header->findOrAdd<ExtendedContentDescription>();
    ecd.descriptors.push_back({u"WM/AlbumTitle", AttributeType::String, encodeTerminated(u"album")});
    auto again = Header::parse(header->render());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_TRUE(again->warnings.empty());
    auto all = collectAttributes(*again);
    auto titles = findAttributes(all, u"Title");
    // Exactly one title shows that setText replaced the old text instead of adding a second entry.
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].asString(), u"a new title");
    auto albums = findAttributes(all, u"WM/AlbumTitle");
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(albums[0].asString(), u"album");
}

// Texts with their terminating NUL, as we store them, and without, as Windows tools do; an
// empty text is stored as a lone NUL or as nothing.
TEST(HeaderEdit, MarkersAndScriptsRenderAndParseBackInTheirStoredForm) {
    ZEM_NEED_SAMPLES();
    // Each round mixes both forms within one list, so the form has to be kept for each text and
    // not once for the whole object. The second round swaps them.
    for (const bool terminated : {true, false}) {
        SCOPED_TRACE(terminated);
        auto header = Header::parse(headerBytesOf(asftest::sample("mutagen-silence-1.wma")));
        ASSERT_TRUE(header);
        auto& markers = header->findOrAdd<MarkerList>();
        markers.markers.push_back({0, 20'000'000, 2000, 0, u"Chapter 1", terminated});
        // The empty text has the opposite flag: no bytes of text in the first round, a lone NUL in
        // the second.
        markers.markers.push_back({0, 30'000'000, 3000, 0, u"", !terminated});
        auto& scripts = header->findOrAdd<ScriptCommandList>();
        scripts.types = {u"URL", u"TEXT"};
        // The flags are stored inverted: in the first round {false, true} means that URL has its
        // NUL and TEXT has none.
        scripts.unterminatedTypes = {!terminated, terminated};
        // The second value is an index into types, so this is a TEXT command and the next one a
        // URL command.
        scripts.commands.push_back({1500, 1, u"hello", terminated});
        scripts.commands.push_back({1600, 0, u"", terminated});
        const auto bytes = header->render();
        auto again = Header::parse(bytes);
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_TRUE(again->warnings.empty());
        ASSERT_NE(again->find<MarkerList>(), nullptr);
        const auto& marked = again->find<MarkerList>()->markers;
        ASSERT_EQ(marked.size(), 2u);
        EXPECT_EQ(marked[0].description, u"Chapter 1");
        EXPECT_EQ(marked[0].terminated, terminated);
        EXPECT_EQ(marked[0].presentationTime, 20'000'000u);
        // Both stored forms of an empty text read back as the same empty string; the flag alone
        // tells them apart.
        EXPECT_EQ(marked[1].description, u"");
        EXPECT_EQ(marked[1].terminated, !terminated);
        const auto* listed = again->find<ScriptCommandList>();
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->types, (std::vector<std::u16string>{u"URL", u"TEXT"}));
        EXPECT_EQ(listed->typeTerminated(0), terminated);
        EXPECT_EQ(listed->typeTerminated(1), !terminated);
        ASSERT_EQ(listed->commands.size(), 2u);
        EXPECT_EQ(listed->commands[0].name, u"hello");
        EXPECT_EQ(listed->commands[0].terminated, terminated);
        EXPECT_EQ(listed->commands[1].name, u"");
        // Rendering once more covers what is not compared field by field, such as the second
        // marker's time and the flag of the empty command.
        EXPECT_EQ(again->render(), bytes);
    }
}

// Marker and Script Command objects stored twice fold into the first: entries of both in time
// order, each once, script types joined by name whatever their numbers in each copy.
TEST(HeaderEdit, DuplicatedListsFoldIntoTheFirst) {
    ZEM_NEED_SAMPLES();
    auto header = Header::parse(headerBytesOf(asftest::sample("mutagen-silence-1.wma")));
    ASSERT_TRUE(header);
    // Marker c and the URL command at 100 stand in both copies and must come out once; the rest
    // are merged by time.
    MarkerList first;
    first.markers = {{0, 10, 0, 0, u"a"}, {0, 30, 0, 0, u"c"}};
    MarkerList second;
    second.markers = {{0, 20, 0, 0, u"b", false}, {0, 30, 0, 0, u"c"}};
    ScriptCommandList scripts;
    scripts.types = {u"URL"};
    scripts.commands = {{100, 0, u"http://a/"}};
    ScriptCommandList more;
    // Here URL is number 1, while in the first list it is number 0. Commands therefore have to be
    // renumbered when they move: the one at 200 goes from type 1 to type 0.
    more.types = {u"TEXT", u"URL"};
    // Shorter than types: TEXT is marked as stored without its NUL, URL has no entry.
    more.unterminatedTypes = {true};
    more.commands = {{50, 0, u"hello"}, {100, 1, u"http://a/"}, {200, 1, u"http://b/"}};
    header->objects.emplace_back(first);
    header->objects.emplace_back(scripts);
    header->objects.emplace_back(second);
    header->objects.emplace_back(more);

    // One removed object is counted for each extra copy, here second and more.
    EXPECT_EQ(mergeDuplicateObjects(*header), 2u);
    auto again = Header::parse(header->render());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->warnings.empty());
    ASSERT_EQ(again->objects.size(), header->objects.size());
    const auto& markers = again->find<MarkerList>()->markers;
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].description, u"a");
    EXPECT_EQ(markers[1].description, u"b");
    EXPECT_FALSE(markers[1].terminated);
    EXPECT_EQ(markers[2].description, u"c");
    const auto* list = again->find<ScriptCommandList>();
    EXPECT_EQ(list->types, (std::vector<std::u16string>{u"URL", u"TEXT"}));
    EXPECT_FALSE(list->typeTerminated(1));
    // Pairs each command with its type's name, since the name has to survive the merge while the
    // number may change. The order follows time: 50, 100, 200.
    std::vector<std::pair<std::u16string, std::u16string>> commands;
    for (const auto& c : list->commands) commands.emplace_back(list->types[c.typeIndex], c.name);
    EXPECT_EQ(commands, (std::vector<std::pair<std::u16string, std::u16string>>{
                            {u"TEXT", u"hello"}, {u"URL", u"http://a/"}, {u"URL", u"http://b/"}}));
    EXPECT_EQ(mergeDuplicateObjects(*header), 0u);
}

struct PadCase {
    const char* name;
    int64_t change;  // bytes, relative to the sample's header size
    bool fits;
};

// The sample carries a Padding object of 3952 bytes in its header extension
// only, so top-level padding is added or removed here.
const PadCase kPadCases[] = {
    {"same", 0, true}, {"grow", 1000, true}, {"room for an empty padding", 24, true},
    {"too little room for a padding", 10, false}, {"shrink below the objects", -100, false},
};

class HeaderPad : public ::testing::TestWithParam<PadCase> {};

TEST_P(HeaderPad, RendersToTheAskedSize) {
    ZEM_NEED_SAMPLES();
    auto bytes = headerBytesOf(asftest::sample("mutagen-silence-1.wma"));
    auto header = Header::parse(bytes);
    ASSERT_TRUE(header);
    header->find<ContentDescription>()->setText(ContentDescription::Title, u"x");  // 6 bytes shorter
    uint64_t edited = header->render().size();
    uint64_t target = static_cast<uint64_t>(static_cast<int64_t>(edited) + GetParam().change);
    EXPECT_EQ(header->padTo(target), GetParam().fits);
    // A refused size must leave the header as it was, so its rendered size stays at the edited
    // one.
    EXPECT_EQ(header->render().size(), GetParam().fits ? target : edited);
    // Goes through a fresh parse, so the padding to remove is one read from bytes and not one the
    // first header still holds in memory.
    auto again = Header::parse(header->render());
    ASSERT_TRUE(again);
    // Shrinking back to the bare objects removes the padding it added.
    EXPECT_TRUE(again->padTo(edited));
    EXPECT_EQ(again->render().size(), edited);
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderPad, ::testing::ValuesIn(kPadCases), [](const auto& info) {
    std::string name = info.param.name;
    for (auto& c : name)
        if (c == ' ') c = '_';
    return name;
});

TEST(HeaderProtection, EncryptionObjectMarksContentProtected) {
    ZEM_NEED_SAMPLES();
    auto header = Header::parse(headerBytesOf(asftest::sample("mutagen-silence-1.wma")));
    ASSERT_TRUE(header);
    RawObject raw{guids::kContentEncryption, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    header->objects.push_back(ProtectionObject{ProtectionKind::ContentEncryption, raw});
    // The check runs on the parsed copy, so protection has to be recognised from the rendered
    // object and not from the type put into the list.
    auto again = Header::parse(header->render());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isProtected());
}

// Files that ffmpeg writes, read by the same header code.
struct FfmpegCase {
    const char* codec;
    int rate;
    int channels;
    int bitrate;
    uint16_t formatTag;
};

const FfmpegCase kFfmpegFiles[] = {
    {"wmav2", 44100, 2, 128000, 0x161}, {"wmav2", 8000, 1, 32000, 0x161}, {"wmav2", 48000, 2, 192000, 0x161},
    {"wmav1", 22050, 1, 64000, 0x160},  {"wmav1", 44100, 2, 128000, 0x160},
};

class FfmpegHeader : public ::testing::TestWithParam<FfmpegCase> {};

// Needs no sample files, as each case first encodes its own input. The parsed format is compared
// with what the encoder was asked for, and the unedited header must render to the same bytes.
TEST_P(FfmpegHeader, ParsesAndRendersBack) {
    const auto& c = GetParam();
    asftest::TempDir dir;
    auto file = dir / "in.wma";
    ASSERT_TRUE(asftest::makeWma(file, c.codec, c.rate, c.channels, c.bitrate));
    auto bytes = headerBytesOf(file);
    auto header = Header::parse(bytes);
    ASSERT_TRUE(header) << header.error().message;
    EXPECT_TRUE(header->warnings.empty()) << header->warnings.front();
    EXPECT_EQ(header->render(), bytes);
    auto format = header->firstAudioStream()->waveFormat();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->formatTag, c.formatTag);
    EXPECT_EQ(format->samplesPerSec, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(format->channels, c.channels);
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, FfmpegHeader, ::testing::ValuesIn(kFfmpegFiles));

}  // namespace

namespace {

// Sizes are 16-bit: the largest text that fits is 32766 characters plus terminator.
struct SizeLimitCase {
    // At the limit (32766 + 1) x 2 = 65534 bytes still fit 16 bits, whose largest value is 65535;
    // one character more gives 65536.
    size_t characters;
    bool fits;
};

class SixteenBitSizes : public ::testing::TestWithParam<SizeLimitCase> {};

TEST_P(SixteenBitSizes, AreRefusedRatherThanTruncated) {
    std::u16string text(GetParam().characters, u'a');
    ContentDescription description;
    EXPECT_EQ(description.setText(ContentDescription::Title, text), GetParam().fits);
    // The object starts out empty, so a size of 0 after a refusal shows that no shortened text was
    // stored.
    EXPECT_EQ(description.text(ContentDescription::Title).size(), GetParam().fits ? text.size() : 0u);
    // The long text is the descriptor's name here and the value is empty, so the limit is tried on
    // the name.
    ExtendedContentDescription::Descriptor descriptor{text, AttributeType::String, {}};
    EXPECT_EQ(ExtendedContentDescription::fits(descriptor), GetParam().fits);
}

INSTANTIATE_TEST_SUITE_P(Table, SixteenBitSizes,
                         ::testing::Values(SizeLimitCase{32766, true}, SizeLimitCase{32767, false}));

}  // namespace

namespace {

// Streams of a multiple-bit-rate file: one embedded in its Extended Stream
// Properties object, both named in a mutual exclusion object, top level or in
// the Header Extension.
class ExclusiveStreams : public ::testing::TestWithParam<zem::support::ExclusionObject> {};

// The same expectations hold for both ways of storing the exclusion, so code that asks the header
// for it need not know which object it came from.
TEST_P(ExclusiveStreams, AreListedInStoredOrderAndRenderBack) {
    const auto file = zem::support::multipleBitrateFile(GetParam());
    auto bytes = headerBytesOf(file);
    auto header = Header::parse(bytes);
    ASSERT_TRUE(header) << header.error().message;
    EXPECT_TRUE(header->warnings.empty()) << header->warnings.front();
    EXPECT_EQ(header->render(), bytes);

    std::vector<std::pair<int, uint32_t>> streams;
    for (const StreamProperties* stream : header->streams())
        streams.emplace_back(stream->streamNumber(), stream->waveFormat()->samplesPerSec);
    // Stream 2 comes first although its number is higher, and firstAudioStream() follows this
    // order rather than the numbers.
    EXPECT_EQ(streams, (std::vector<std::pair<int, uint32_t>>{{2, 44100}, {1, 8000}}));
    ASSERT_NE(header->stream(2), nullptr);
    EXPECT_EQ(header->firstAudioStream()->streamNumber(), 2);
    ASSERT_NE(header->extendedStream(2), nullptr);
    EXPECT_EQ(header->extendedStream(2)->dataBitrate, 128000u);

    const auto exclusions = header->mutualExclusions();
    ASSERT_EQ(exclusions.size(), 1u);
    EXPECT_EQ(exclusions[0]->exclusionType, guids::kMutexBitrate);
    EXPECT_EQ(exclusions[0]->streamNumbers, (std::vector<uint16_t>{1, 2}));
    EXPECT_TRUE(exclusions[0]->excludes(1) && exclusions[0]->excludes(2) && !exclusions[0]->excludes(3));
}

INSTANTIATE_TEST_SUITE_P(Objects, ExclusiveStreams,
                         ::testing::Values(zem::support::ExclusionObject::Bitrate,
                                           zem::support::ExclusionObject::Advanced),
                         [](const auto& info) {
                             return std::string(info.param == zem::support::ExclusionObject::Bitrate ? "bitrate"
                                                                                                    : "advanced");
                         });

// An embedded object that is not a whole Stream Properties object keeps the
// Extended Stream Properties object raw (and its stream unlisted), never half read.
TEST(ExclusiveStreams, ADamagedEmbeddedStreamStaysRaw) {
    auto bytes = headerBytesOf(zem::support::multipleBitrateFile(zem::support::ExclusionObject::Bitrate));
    auto header = Header::parse(bytes);
    ASSERT_TRUE(header);
    // The embedded object's type-specific data length, made to run past its end.
    const std::vector<uint8_t> sp = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11};
    auto first = std::search(bytes.begin(), bytes.end(), sp.begin(), sp.end());
    ASSERT_NE(first, bytes.end());
    // The match is the start of the object. Past it come 24 bytes of object header, then two GUIDs
    // and an 8-byte time offset, 16 + 16 + 8 = 40, before the 4-byte length.
    const size_t lengthField = static_cast<size_t>(first - bytes.begin()) + 24 + 40;
    // This is the third byte of a little-endian length, so 0x7F makes it at least 0x7F0000, about
    // 8.3 million bytes, far more than the object holds.
    bytes[lengthField + 2] = 0x7F;
    auto damaged = Header::parse(bytes);
    // Damage inside one object does not fail the whole header; it is reported as a warning and the
    // other stream stays listed.
    ASSERT_TRUE(damaged) << damaged.error().message;
    EXPECT_FALSE(damaged->warnings.empty());
    EXPECT_EQ(damaged->stream(2), nullptr);
    EXPECT_NE(damaged->stream(1), nullptr);
    EXPECT_EQ(damaged->render(), bytes);
}

}  // namespace
