// The header as IWMHeaderInfo(2,3) hands it out: the stored attributes with
// their types and streams, the pseudo-attributes, markers and scripts, and the
// size-query protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

#include "peer_tools.h"
#include "runtime_loader.h"
#include "zem/asf/file_reader.h"
#include "zem/asf/guids.h"
#include "zem/asf/script_command_list.h"
#include "sample_files.h"

namespace zem::wmf::test {
namespace {

using zem::atl::ComPtr;

// Result the tests expect when a length passed in is smaller than the name, value or index list
// needs. Two of them also check that the length has then been overwritten with the needed size, so
// a caller can resize and ask again.
constexpr HRESULT kBufferTooSmall = ZEM_HR(0xC00D07D1);

// Opens the file on a new reader and returns that same object's header interface. The reader goes
// back through the reference so that the caller holds it too. EXPECT is used because gtest's
// ASSERT macros need a void function. A failed Open is recorded but does not stop here, and a
// reader with nothing open still hands out header interfaces, so a non-null result alone does not
// prove that the file was opened.
ComPtr<IWMHeaderInfo3> headerOf(const std::filesystem::path& file, ComPtr<IWMSyncReader>& reader) {
    reader = newReader();
    ComPtr<IWMHeaderInfo3> info;
    if (!reader) return info;
    EXPECT_EQ(reader->Open(wide(file).c_str()), S_OK) << file;
    EXPECT_EQ(reader->QueryInterface(IID_IWMHeaderInfo3, info.put_void()), S_OK);
    return info;
}

// Outcome of one attribute lookup. The result code starts as a failure, so a Value that was never
// filled cannot pass for a found attribute. The bytes stay raw, and number() or text() interprets
// them.
struct Value {
    HRESULT hr = E_FAIL;
    WMT_ATTR_DATATYPE type = WMT_TYPE_BINARY;
    std::vector<uint8_t> bytes;
};

// Reads an attribute with the two-call protocol: a null buffer asks for the length, then a buffer
// of that length takes the value. The stream number is a by-value copy because the interface takes
// it through a pointer.
Value byName(IWMHeaderInfo* info, WORD stream, const char16_t* name) {
    Value v;
    WORD length = 0;
    v.hr = info->GetAttributeByName(&stream, name, &v.type, nullptr, &length);
    // Returning here keeps the code of the size query, which is what the not-found tests compare.
    if (FAILED(v.hr)) return v;
    v.bytes.resize(length);
    v.hr = info->GetAttributeByName(&stream, name, &v.type, v.bytes.data(), &length);
    return v;
}

// Widens a stored number of up to 8 bytes. The copy fills the low bytes of a zeroed integer, which
// is right on a little-endian host: a 4-byte BOOL 01 00 00 00 becomes 1. Longer values are cut to
// their first 8 bytes, and an empty one gives 0.
uint64_t number(const Value& v) {
    uint64_t n = 0;
    std::memcpy(&n, v.bytes.data(), std::min<size_t>(v.bytes.size(), 8));
    return n;
}

// Turns value bytes into UTF-16 units and drops the NULs at the end, so results compare equal to
// plain literals: the 10 bytes of "test" are 5 units, of which 4 remain. An odd last byte is
// ignored. Since the terminator is lost here, its presence has to be checked through the byte
// size.
std::u16string text(const Value& v) {
    std::u16string s(v.bytes.size() / 2, u'\0');
    std::memcpy(s.data(), v.bytes.data(), s.size() * 2);
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

// One attribute lookup and what it must give. The type decides which expectation counts: strings
// use text, numbers and BOOLs use number, and for binary values just the type and size are
// compared.
struct AttributeCase {
    std::string name;
    std::string sample;
    WORD stream;
    std::u16string attribute;
    WMT_ATTR_DATATYPE type;
    uint64_t number;       // for numbers and BOOLs
    std::u16string text;   // for strings
    // For strings this includes the terminating NUL, so "L2" is (2 + 1) * 2 = 6 bytes and an empty
    // string is still 2.
    size_t size;           // value bytes
};

// gtest finds this through the argument's namespace, so it has to stay beside the struct. Without
// it a failing case would be printed as a dump of raw bytes.
void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

class Attribute : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(Attribute, ReadsByName) {
    ZEM_NEED_SAMPLES();
    const AttributeCase& c = GetParam();
    ComPtr<IWMSyncReader> reader;
    auto info = headerOf(samplesDir() / c.sample, reader);
    ASSERT_TRUE(info);
    const Value v = byName(info.get(), c.stream, c.attribute.c_str());
    ASSERT_EQ(v.hr, S_OK);
    EXPECT_EQ(v.type, c.type);
    // Compared on the raw bytes, before text() strips the terminator, so a string delivered
    // without its NUL fails here.
    EXPECT_EQ(v.bytes.size(), c.size);
    if (c.type == WMT_TYPE_STRING) {
        EXPECT_TRUE(text(v) == c.text);
    } else if (c.type != WMT_TYPE_BINARY) {
        EXPECT_EQ(number(v), c.number);
    }
}

std::vector<AttributeCase> attributeCases() {
    // Listed before the samples folder is known to be there: a missing file gives 0, and the tests skip.
    std::error_code missing;
    // The error_code overload does not throw. An exception here would strike while the list of
    // tests is being built, before a test has the chance to skip.
    const uint64_t silenceSize = std::filesystem::file_size(samplesDir() / "mutagen-silence-1.wma", missing);
    // Durations are in units of 100 nanoseconds, so 37'120'000 stands for 3.712 seconds. BOOL
    // values take 4 bytes, like a DWORD.
    return {
        {"title", "mutagen-silence-1.wma", 0, u"Title", WMT_TYPE_STRING, 0, u"test", 10},
        {"empty_author", "mutagen-silence-1.wma", 0, u"Author", WMT_TYPE_STRING, 0, u"", 2},
        {"vbr_file", "mutagen-silence-1.wma", 0, u"IsVBR", WMT_TYPE_BOOL, 0, u"", 4},
        {"vbr_stream", "mutagen-silence-1.wma", 1, u"IsVBR", WMT_TYPE_BOOL, 0, u"", 4},
        {"conformance_stream", "mutagen-silence-1.wma", 1, u"DeviceConformanceTemplate", WMT_TYPE_STRING, 0, u"L2",
         6},
        {"duration", "mutagen-silence-1.wma", 0, u"Duration", WMT_TYPE_QWORD, 37'120'000, u"", 8},
        {"file_size", "mutagen-silence-1.wma", 0, u"FileSize", WMT_TYPE_QWORD, silenceSize, u"", 8},
        {"seekable", "mutagen-silence-1.wma", 0, u"Seekable", WMT_TYPE_BOOL, 1, u"", 4},
        {"broadcast", "mutagen-silence-1.wma", 0, u"Broadcast", WMT_TYPE_BOOL, 0, u"", 4},
        {"not_protected", "mutagen-silence-1.wma", 0, u"Is_Protected", WMT_TYPE_BOOL, 0, u"", 4},
        {"lossless_vbr", "taglib-lossless.wma", 1, u"IsVBR", WMT_TYPE_BOOL, 1, u"", 4},
        {"drc_peak", "taglib-lossless.wma", 1, u"WM/WMADRCPeakReference", WMT_TYPE_DWORD, 23171, u"", 4},
        {"drc_average", "taglib-lossless.wma", 1, u"WM/WMADRCAverageTarget", WMT_TYPE_DWORD, 23148, u"", 4},
        {"leaky_bucket", "taglib-lossless.wma", 0, u"ASFLeakyBucketPairs", WMT_TYPE_BINARY, 0, u"", 114},
        {"lossless_duration", "taglib-lossless.wma", 0, u"Duration", WMT_TYPE_QWORD, 35'490'000, u"", 8},
        {"damaged_duration", "beets-full.wma", 0, u"Duration", WMT_TYPE_QWORD, 10'210'000, u"", 8},
    };
}

// The case names become part of the test names, so gtest needs them unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Samples, Attribute, ::testing::ValuesIn(attributeCases()),
                         [](const auto& info) { return info.param.name; });

TEST(Attributes, AbsentNameIsNotFound) {
    ZEM_NEED_SAMPLES();
    ComPtr<IWMSyncReader> reader;
    auto info = headerOf(samplesDir() / "mutagen-silence-1.wma", reader);
    ASSERT_TRUE(info);
    EXPECT_EQ(byName(info.get(), 0, u"WM/NoSuchThing").hr, ASF_E_NOTFOUND);
    EXPECT_EQ(byName(info.get(), 1, u"Title").hr, ASF_E_NOTFOUND) << "Title is a file-level attribute";
    EXPECT_EQ(byName(info.get(), 0, u"title").hr, ASF_E_NOTFOUND) << "names compare exactly";
}

// Every attribute by index: sizes first, then the values; a short buffer is refused.
TEST(Attributes, ByIndexWithTheSizeQuery) {
    ZEM_NEED_SAMPLES();
    ComPtr<IWMSyncReader> reader;
    auto info = headerOf(samplesDir() / "mutagen-silence-1.wma", reader);
    ASSERT_TRUE(info);
    WORD count = 0;
    ASSERT_EQ(info->GetAttributeCount(0, &count), S_OK);
    std::set<std::u16string> names;
    for (WORD i = 0; i < count; ++i) {
        WORD stream = 0, nameLength = 0, valueLength = 0;
        WMT_ATTR_DATATYPE type;
        // With null buffers the call reports just the two lengths, the name's in UTF-16 units and
        // the value's in bytes.
        ASSERT_EQ(info->GetAttributeByIndex(i, &stream, nullptr, &nameLength, &type, nullptr, &valueLength), S_OK);
        // The length counts the NUL, so anything above 1 means that the name itself is not empty.
        ASSERT_GT(nameLength, 1);
        // Filled with a visible character, so the NUL checked at the end must have been written by
        // the call.
        std::u16string name(nameLength, u'?');
        // The extra byte keeps data() from being null for a zero-length value, since a null
        // pointer would turn the call into another size query.
        std::vector<BYTE> value(valueLength + 1);
        // An empty value has no shorter buffer to try, and 0 - 1 would wrap to 65535 in a WORD.
        if (valueLength > 0) {
            WORD shortLength = valueLength - 1;
            EXPECT_EQ(info->GetAttributeByIndex(i, &stream, name.data(), &nameLength, &type, value.data(),
                                                &shortLength),
                      kBufferTooSmall);
            EXPECT_EQ(shortLength, valueLength);
        }
        ASSERT_EQ(info->GetAttributeByIndex(i, &stream, name.data(), &nameLength, &type, value.data(), &valueLength),
                  S_OK);
        EXPECT_EQ(name.back(), u'\0');
        // The stored NUL would make the name differ from the literals looked up below.
        name.pop_back();
        names.insert(name);
    }
    for (const char16_t* expected : {u"Title", u"Author", u"Copyright", u"Description", u"Rating", u"IsVBR",
                                     u"WMFSDKVersion", u"WMFSDKNeeded", u"Duration", u"FileSize", u"Bitrate",
                                     u"Seekable", u"Broadcast", u"Is_Protected"})
        EXPECT_TRUE(names.count(expected)) << std::string(expected, expected + std::char_traits<char16_t>::length(expected));
    // Valid indices run from 0 to count - 1, so count itself is the first one to be refused.
    WORD stream = 0, a = 0, b = 0;
    WMT_ATTR_DATATYPE type;
    EXPECT_EQ(info->GetAttributeByIndex(count, &stream, nullptr, &a, &type, nullptr, &b), E_INVALIDARG);
}

// The extended interface numbers every attribute of a stream and finds them by name.
TEST(Attributes, IndicesAndLanguages) {
    ZEM_NEED_SAMPLES();
    ComPtr<IWMSyncReader> reader;
    auto info = headerOf(samplesDir() / "beets-image.wma", reader);
    ASSERT_TRUE(info);
    WORD count = 0;
    // A null index array asks for the number of matches, and a null language leaves the language
    // out of the match.
    ASSERT_EQ(info->GetAttributeIndices(0, u"WM/Picture", nullptr, nullptr, &count), S_OK);
    ASSERT_EQ(count, 2) << "one in the Extended Content Description, one in the Metadata Library";
    std::vector<WORD> indices(count);
    WORD tooFew = 1;
    EXPECT_EQ(info->GetAttributeIndices(0, u"WM/Picture", nullptr, indices.data(), &tooFew),
              kBufferTooSmall);
    ASSERT_EQ(info->GetAttributeIndices(0, u"WM/Picture", nullptr, indices.data(), &count), S_OK);
    // A multiset, so the test does not depend on the order of the two pictures and would still
    // show two equal sizes as two entries.
    std::multiset<size_t> sizes;
    for (WORD index : indices) {
        // The language starts at a value other than the expected 0, so the check below proves that
        // the call wrote it.
        WORD nameLength = 0, language = 9;
        DWORD valueLength = 0;
        WMT_ATTR_DATATYPE type;
        ASSERT_EQ(info->GetAttributeByIndexEx(0, index, nullptr, &nameLength, &type, &language, nullptr, &valueLength),
                  S_OK);
        EXPECT_EQ(type, WMT_TYPE_BINARY);
        EXPECT_EQ(language, 0);
        sizes.insert(valueLength);
    }
    EXPECT_EQ(sizes, (std::multiset<size_t>{204, 677}));
    WORD total = 0, all = 0;
    ASSERT_EQ(info->GetAttributeCountEx(0, &total), S_OK);
    // A null name matches attributes of whatever name, so the count has to agree with
    // GetAttributeCountEx.
    ASSERT_EQ(info->GetAttributeIndices(0, nullptr, nullptr, nullptr, &all), S_OK);
    EXPECT_EQ(all, total);
    // Both pictures report language index 0, so filtering by 3 leaves none. Finding nothing is a
    // success with a count of 0 here, unlike GetAttributeByName, which fails with ASF_E_NOTFOUND.
    WORD english = 3;
    ASSERT_EQ(info->GetAttributeIndices(0, u"WM/Picture", &english, nullptr, &count), S_OK);
    EXPECT_EQ(count, 0);
}

TEST(Attributes, StreamLevelOnesAreCountedOnTheirStream) {
    ZEM_NEED_SAMPLES();
    ComPtr<IWMSyncReader> reader;
    auto info = headerOf(samplesDir() / "taglib-lossless.wma", reader);
    ASSERT_TRUE(info);
    WORD count = 0;
    ASSERT_EQ(info->GetAttributeCountEx(1, &count), S_OK);
    EXPECT_EQ(count, 6);  // IsVBR, DeviceConformanceTemplate and the four WM/WMADRC values
    for (WORD i = 0; i < count; ++i) {
        WORD nameLength = 0, language = 0;
        DWORD valueLength = 0;
        WMT_ATTR_DATATYPE type;
        ASSERT_EQ(info->GetAttributeByIndexEx(1, i, nullptr, &nameLength, &type, &language, nullptr, &valueLength),
                  S_OK);
        std::u16string name(nameLength, 0);
        // The value pointer stays null in this second call too, so it fetches the name while still
        // asking just for the value's size.
        ASSERT_EQ(info->GetAttributeByIndexEx(1, i, name.data(), &nameLength, &type, &language, nullptr, &valueLength),
                  S_OK);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The NUL at the end of the name does not disturb it.
        if (name.rfind(u"WM/WMADRC", 0) == 0) {
            EXPECT_EQ(type, WMT_TYPE_DWORD);
        }
    }
}

TEST(Header, ProtectedFileSaysSo) {
    ZEM_NEED_SAMPLES();
    // A copy of a sample with a Content Encryption object added to its header.
    const auto source = samplesDir() / "mutagen-silence-1.wma";
    std::ifstream in(source, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto reader = zem::asf::FileReader::open(source);
    ASSERT_TRUE(reader.ok());
    // A copy is edited, so the reader goes on describing the source file, whose header size is
    // needed below.
    zem::asf::Header header = reader->header();
    zem::asf::ProtectionObject encryption;
    encryption.kind = zem::asf::ProtectionKind::ContentEncryption;
    encryption.raw.id = zem::asf::guids::kContentEncryption;
    encryption.raw.body = std::vector<uint8_t>(16, 0);
    header.objects.push_back(encryption);
    std::vector<uint8_t> changed = header.render();
    // The rest of the source follows the new header unchanged. The cut must be at the source's own
    // header size: the rendered header has one more object, so its length would skip the start of
    // the data.
    changed.insert(changed.end(), bytes.begin() + static_cast<ptrdiff_t>(reader->headerSize()), bytes.end());
    const auto file = scratchDir() / "protected.wma";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(changed.data()), changed.size());

    ComPtr<IWMSyncReader> opened;
    auto info = headerOf(file, opened);
    ASSERT_TRUE(info);
    const Value v = byName(info.get(), 0, u"Is_Protected");
    ASSERT_EQ(v.hr, S_OK);
    EXPECT_EQ(v.type, WMT_TYPE_BOOL);
    EXPECT_EQ(number(v), 1u);
}

// Markers as ffmpeg writes them for chapters and reads them back.
TEST(Header, MarkersAtTheTimesFfmpegReads) {
    const auto meta = scratchDir() / "chapters.txt";
    // With a time base of 1/1000 the chapter times are milliseconds. The second start, 1500, is
    // 1.5 seconds, or 15'000'000 units of 100 nanoseconds as GetMarker reports it.
    std::ofstream(meta) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Intro\n"
                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=4000\ntitle=Second part\n";
    // The metadata file is the second input, index 1. The audio is mapped from input 0 and the
    // chapters from input 1.
    const auto file = makeWithFfmpeg("chapters.wma", chirp(44100, 2, 4) + " -i " + shellQuoted(meta) +
                                                         " -map 0 -map_chapters 1 -c:a wmav2");
    ComPtr<IWMSyncReader> reader;
    auto info = headerOf(file, reader);
    ASSERT_TRUE(info);
    WORD count = 0;
    ASSERT_EQ(info->GetMarkerCount(&count), S_OK);
    ASSERT_EQ(count, 2);
    const std::string probed = [&] {
        auto out = runChecked("ffprobe -v error -show_chapters -of csv=p=0 " + shellQuoted(file));
        return std::string(out.begin(), out.end());
    }();
    const struct {
        std::u16string name;
        QWORD time;
    } expected[] = {{u"Intro", 0}, {u"Second part", 15'000'000}};
    for (WORD i = 0; i < count; ++i) {
        WORD length = 0;
        // Starts at 1 because the first marker is expected at 0, which an untouched variable must
        // not satisfy.
        QWORD time = 1;
        ASSERT_EQ(info->GetMarker(i, nullptr, &length, &time), S_OK);
        std::u16string name(length, 0);
        ASSERT_EQ(info->GetMarker(i, name.data(), &length, &time), S_OK);
        name.pop_back();
        EXPECT_TRUE(name == expected[i].name);
        EXPECT_EQ(time, expected[i].time);
    }
    // ffprobe confirms the chapter boundary independently, so a wrong time can be told apart from
    // a file that was written differently.
    EXPECT_NE(probed.find("1.500000"), std::string::npos) << probed;
    QWORD time;
    WORD length = 0;
    EXPECT_EQ(info->GetMarker(count, nullptr, &length, &time), E_INVALIDARG);
}

TEST(Header, ScriptsWithoutThePreroll) {
    ZEM_NEED_SAMPLES();
    const auto source = samplesDir() / "mutagen-silence-1.wma";
    auto reader = zem::asf::FileReader::open(source);
    ASSERT_TRUE(reader.ok());
    // Script times in the file count from the start of the preroll, while GetScript is expected to
    // leave it out. The preroll is therefore added to the stored times and must not show in the
    // result.
    const uint64_t preroll = reader->header().fileProperties().prerollMs;
    zem::asf::Header header = reader->header();
    zem::asf::ScriptCommandList scripts;
    scripts.types = {u"URL", u"TEXT"};
    // The second field is an index into types: the command at 1200 ms is a TEXT and the one at
    // 2500 ms is a URL.
    scripts.commands = {{static_cast<uint32_t>(preroll + 1200), 1, u"hello"},
                        {static_cast<uint32_t>(preroll + 2500), 0, u"http://example.invalid/"}};
    header.objects.push_back(scripts);
    std::ifstream in(source, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint8_t> changed = header.render();
    changed.insert(changed.end(), bytes.begin() + static_cast<ptrdiff_t>(reader->headerSize()), bytes.end());
    const auto file = scratchDir() / "scripts.wma";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(changed.data()), changed.size());

    ComPtr<IWMSyncReader> opened;
    auto info = headerOf(file, opened);
    ASSERT_TRUE(info);
    WORD count = 0;
    ASSERT_EQ(info->GetScriptCount(&count), S_OK);
    ASSERT_EQ(count, 2);
    WORD typeLength = 0, commandLength = 0;
    QWORD time = 0;
    ASSERT_EQ(info->GetScript(1, nullptr, &typeLength, nullptr, &commandLength, &time), S_OK);
    std::u16string type(typeLength, 0), command(commandLength, 0);
    ASSERT_EQ(info->GetScript(1, type.data(), &typeLength, command.data(), &commandLength, &time), S_OK);
    // The explicit length takes in the literal's NUL: 3 characters and the terminator, as the
    // reported length counts them. The next line does the same with 23 characters and a
    // terminator.
    EXPECT_TRUE(type == std::u16string(u"URL", 4));
    EXPECT_TRUE(command == std::u16string(u"http://example.invalid/", 24));
    // 2500 ms times 10'000 units per millisecond, with no trace of the preroll.
    EXPECT_EQ(time, 25'000'000u);
}

TEST(Header, ClosedReaderHasNoHeader) {
    ComPtr<IWMSyncReader> reader = newReader();
    ASSERT_TRUE(reader);
    ComPtr<IWMHeaderInfo> info;
    // The interface can be had before a file is open. It is the calls on it that fail, reading and
    // writing ones alike.
    ASSERT_EQ(reader->QueryInterface(IID_IWMHeaderInfo, info.put_void()), S_OK);
    WORD count = 5;
    EXPECT_EQ(info->GetAttributeCount(0, &count), NS_E_INVALID_REQUEST);
    EXPECT_EQ(info->SetAttribute(0, u"Title", WMT_TYPE_STRING, nullptr, 0), NS_E_INVALID_REQUEST);
}

// The reader's profile describes the opened file's streams.
TEST(Header, ProfileOfTheOpenedFile) {
    ZEM_NEED_SAMPLES();
    ComPtr<IWMSyncReader> reader = newReader();
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->Open(wide(samplesDir() / "mutagen-silence-1.wma").c_str()), S_OK);
    ComPtr<IWMProfile> profile;
    ASSERT_EQ(reader->QueryInterface(IID_IWMProfile, profile.put_void()), S_OK);
    DWORD streams = 0;
    ASSERT_EQ(profile->GetStreamCount(&streams), S_OK);
    ASSERT_EQ(streams, 1u);
    ComPtr<IWMStreamConfig> config;
    ASSERT_EQ(profile->GetStream(0, config.put()), S_OK);
    WORD number = 0;
    GUID type;
    DWORD bitrate = 0;
    ASSERT_EQ(config->GetStreamNumber(&number), S_OK);
    ASSERT_EQ(config->GetStreamType(&type), S_OK);
    ASSERT_EQ(config->GetBitrate(&bitrate), S_OK);
    WORD outputStream = 0;
    ASSERT_EQ(reader->GetStreamNumberForOutput(0, &outputStream), S_OK);
    // GetStream takes a zero-based position, whereas the stream number is the file's own
    // identifier, so the two must be matched through the config rather than assumed equal.
    EXPECT_EQ(number, outputStream);
    EXPECT_EQ(type, WMMEDIATYPE_Audio);
    // The stream's average rate as the file states it: a 64 kbps stream with its overhead.
    EXPECT_GE(bitrate, 64000u);
    EXPECT_LE(bitrate, 65000u);
    EXPECT_EQ(profile->GetStream(1, config.put()), E_INVALIDARG);
}

// The Codec List entry of a Windows-made file: its texts without the stored
// NUL, its type, and for audio the format tag of the stream it describes.
TEST(Header, CodecInfoOfTheCodecList) {
    ZEM_NEED_SAMPLES();
    ComPtr<IWMSyncReader> reader;
    auto info = headerOf(samplesDir() / "mutagen-silence-1.wma", reader);
    ASSERT_TRUE(info);
    DWORD count = 0;
    ASSERT_EQ(info->GetCodecInfoCount(&count), S_OK);
    ASSERT_GE(count, 1u);
    WORD nameLength = 0, descriptionLength = 0, infoLength = 0;
    WMT_CODEC_INFO_TYPE type = WMT_CODECINFO_UNKNOWN;
    ASSERT_EQ(info->GetCodecInfo(0, &nameLength, nullptr, &descriptionLength, nullptr, &type, &infoLength, nullptr),
              S_OK);
    ASSERT_GE(nameLength, 2);
    // The filler makes the terminator check below meaningful, because no NUL is present until the
    // call writes one.
    std::u16string name(nameLength, u'x'), description(descriptionLength, u'x');
    std::vector<BYTE> bytes(infoLength);
    // Just the name's length is too small here. One short buffer is enough for the whole call to
    // be refused, even though the other two fit.
    WORD shortName = 1;
    EXPECT_EQ(info->GetCodecInfo(0, &shortName, name.data(), &descriptionLength, description.data(), &type,
                                 &infoLength, bytes.data()),
              kBufferTooSmall);
    EXPECT_EQ(shortName, nameLength);
    ASSERT_EQ(info->GetCodecInfo(0, &nameLength, name.data(), &descriptionLength, description.data(), &type,
                                 &infoLength, bytes.data()),
              S_OK);
    EXPECT_EQ(type, WMT_CODECINFO_AUDIO);
    EXPECT_EQ(name.back(), u'\0');
    EXPECT_EQ(name.find(u'\0'), name.size() - 1) << "one terminating NUL";
    ASSERT_EQ(bytes.size(), 2u);
    // The codec information holds the format tag with its low byte first: 0x61 and 0x01 combine to
    // 0x0161. The shift binds tighter than the OR, so no parentheses are needed.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, WAVE_FORMAT_WMAUDIO2);
    EXPECT_EQ(info->GetCodecInfo(count, &nameLength, nullptr, &descriptionLength, nullptr, &type, &infoLength,
                                 nullptr),
              E_INVALIDARG);
}

// What SetStreamsSelected and SetReadStreamSamples set reads back per stream.
TEST(Header, StreamSelectionReadsBack) {
    ZEM_NEED_SAMPLES();
    ComPtr<IWMSyncReader> reader = newReader();
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->Open(wide(samplesDir() / "mutagen-silence-1.wma").c_str()), S_OK);
    WORD stream = 0;
    ASSERT_EQ(reader->GetStreamNumberForOutput(0, &stream), S_OK);
    // Both variables start with values other than the defaults expected next, so the checks prove
    // that the getters wrote them.
    WMT_STREAM_SELECTION selection = WMT_CLEANPOINT_ONLY;
    BOOL compressed = TRUE;
    EXPECT_EQ(reader->GetStreamSelected(stream, &selection), S_OK);
    EXPECT_EQ(selection, WMT_ON);
    EXPECT_EQ(reader->GetReadStreamSamples(stream, &compressed), S_OK);
    EXPECT_EQ(compressed, FALSE);
    WMT_STREAM_SELECTION off = WMT_OFF;
    // The call takes parallel arrays of stream numbers and selections. With a count of 1, the
    // addresses of two single variables serve as those arrays.
    ASSERT_EQ(reader->SetStreamsSelected(1, &stream, &off), S_OK);
    ASSERT_EQ(reader->SetReadStreamSamples(stream, TRUE), S_OK);
    EXPECT_EQ(reader->GetStreamSelected(stream, &selection), S_OK);
    EXPECT_EQ(selection, WMT_OFF);
    EXPECT_EQ(reader->GetReadStreamSamples(stream, &compressed), S_OK);
    EXPECT_EQ(compressed, TRUE);
    // The file has no stream 99, and an unknown number is refused rather than answered with a
    // default.
    EXPECT_EQ(reader->GetStreamSelected(99, &selection), E_INVALIDARG);
    EXPECT_EQ(reader->GetReadStreamSamples(99, &compressed), E_INVALIDARG);
}

}  // namespace
}  // namespace zem::wmf::test
