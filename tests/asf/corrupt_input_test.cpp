// Damaged headers and files: a clear error or a tolerated object kept raw,
// never a crash, a hang or an allocation sized by a bad field.
#include <gtest/gtest.h>

#include "sample_files.h"
#include "support.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/file_reader.h"
#include "zem/asf/header.h"

using namespace zem::asf;

namespace {

// The header alone, without the data after it, so b.size() in the damage functions is the header's
// own end and cutting one byte already makes it incomplete. Needs the sample file to be present.
std::vector<uint8_t> sampleHeader() {
    auto bytes = asftest::readFile(asftest::sample("mutagen-silence-1.wma"));
    auto size = Header::declaredSize(bytes);
    bytes.resize(static_cast<size_t>(*size));
    return bytes;
}

// Offset of the frame of the first object with this identifier, searched at
// the top level and one level into the header extension.
size_t offsetOf(const std::vector<uint8_t>& header, const Guid& id) {
    // Walks object by object, each starting with a 16-byte identifier and an 8-byte size that
    // counts those 24 bytes too. It steps by these sizes, so call it while they are still intact;
    // a size of 0 would never advance.
    auto scan = [&](size_t from, size_t to, auto& self) -> size_t {
        size_t at = from;
        while (at + 24 <= to) {
            ByteReader in(std::span<const uint8_t>(header).subspan(at, 24));
            Guid found = in.guid();
            uint64_t size = in.u64();
            if (found == id) return at;
            if (found == guids::kHeaderExtension) {
                // The extension's inner objects start 46 bytes in: its 24-byte frame, then 16 + 2
                // + 4 bytes of fixed fields. 0 can stand for not found, because no object starts
                // before offset 30.
                size_t inner = self(at + 46, at + static_cast<size_t>(size), self);
                if (inner) return inner;
            }
            at += static_cast<size_t>(size);
        }
        return 0;
    };
    // The header's own fields take 30 bytes; the first object follows them.
    return scan(30, header.size(), scan);
}

// Little-endian, as ASF stores its integers: 60 becomes 3C followed by seven zero bytes.
// Overwrites in place, so b must reach at + 8.
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

struct HeaderDamage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool parses;                 // false: refused with an error
    const char* messagePart;     // in the error or in a warning
};

// Offset 16 is the header's size field, 30 + 16 that of the first object. Past an object's 24-byte
// frame, 2 + 4 leads to the first metadata record's name length (5 bytes cannot be whole UTF-16
// units), 18 to the extension's data size, and 40 + 3 to the top byte of the type-specific data
// length, which 0x7F raises to about 2 GB. headerSizeBelowObjects sets size and length both to 60,
// so the header looks complete and only its first object is too long.
const HeaderDamage kHeaderDamage[] = {
    {"cutInPreamble", [](auto& b) { b.resize(20); }, false, "shorter than an ASF header"},
    {"cutInFirstObject", [](auto& b) { b.resize(40); }, false, "cut short"},
    {"cutBeforeEnd", [](auto& b) { b.resize(b.size() - 1); }, false, "cut short"},
    {"notAsf", [](auto& b) { b[0] ^= 0xFF; }, false, "not an ASF file"},
    {"objectSizeOverflows", [](auto& b) { put64(b, 30 + 16, UINT64_MAX); }, false, "runs past the end"},
    {"objectSizeZero", [](auto& b) { put64(b, 30 + 16, 0); }, false, "below its 24-byte frame"},
    {"objectSizeBelowFrame", [](auto& b) { put64(b, 30 + 16, 23); }, false, "below its 24-byte frame"},
    {"headerSizeBelowObjects", [](auto& b) { put64(b, 16, 60); b.resize(60); }, false, "runs past the end"},
    {"noFileProperties",
     [](auto& b) { b[offsetOf(b, guids::kFileProperties)] ^= 0x01; }, false, "no File Properties"},
    {"descriptorCountHuge",
     [](auto& b) { put16(b, offsetOf(b, guids::kExtendedContentDescription) + 24, 0xFFFF); }, true,
     "Extended Content Description object kept unparsed"},
    {"metadataNameOdd", [](auto& b) { put16(b, offsetOf(b, guids::kMetadata) + 24 + 2 + 4, 0x0005); }, true,
     "Metadata object kept unparsed"},
    {"extensionDataSizeWrong",
     [](auto& b) { b[offsetOf(b, guids::kHeaderExtension) + 24 + 18] ^= 0x01; }, true,
     "Header Extension object kept unparsed"},
    {"streamDataSizeHuge",
     [](auto& b) { b[offsetOf(b, guids::kStreamProperties) + 24 + 40 + 3] = 0x7F; }, true,
     "Stream Properties object kept unparsed"},
};

class DamagedHeader : public ::testing::TestWithParam<HeaderDamage> {};

TEST_P(DamagedHeader, IsRefusedOrKeptRaw) {
    ZEM_NEED_SAMPLES();
    const auto& c = GetParam();
    auto bytes = sampleHeader();
    c.damage(bytes);
    auto header = Header::parse(bytes);
    // Fatal on a mismatch, because the lines below read either the error or the header according
    // to parses.
    ASSERT_EQ(header.ok(), c.parses) << (header ? "" : header.error().message);
    if (!c.parses) {
        EXPECT_NE(header.error().message.find(c.messagePart), std::string::npos) << header.error().message;
        return;
    }
    bool warned = false;
    for (const auto& w : header->warnings) warned |= w.find(c.messagePart) != std::string::npos;
    EXPECT_TRUE(warned);
    // Whatever could not be taken apart is carried through unchanged.
    EXPECT_EQ(header->render(), bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedHeader, ::testing::ValuesIn(kHeaderDamage),
                         [](const auto& info) { return std::string(info.param.name); });

struct FileDamage {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    ReaderOptions options;
    const char* messagePart;
    bool fromSamples = false;  // made from a sample file
};

// make runs inside the test, not when the table is built, so samples are read only after the check
// for them. Halving the header's bytes leaves its declared size as it was; the limit case uses an
// intact file and fails only through maxHeaderSize.
const FileDamage kFileDamage[] = {
    {"empty", [] { return std::vector<uint8_t>{}; }, {}, "shorter than a header"},
    {"text", [] { std::string t = "just some text, not a media file at all"; return std::vector<uint8_t>(t.begin(), t.end()); }, {}, "not an ASF file"},
    {"headerLongerThanFile", [] { auto b = sampleHeader(); b.resize(b.size() / 2); return b; }, {}, "longer than the file",
     true},
    {"headerBeyondLimit", [] { return asftest::readFile(asftest::sample("beets-image.wma")); },
     [] { ReaderOptions o; o.maxHeaderSize = 1000; return o; }(), "exceeds the limit", true},
};

class DamagedFile : public ::testing::TestWithParam<FileDamage> {};

TEST_P(DamagedFile, FailsToOpenWithAReason) {
    if (GetParam().fromSamples) ZEM_NEED_SAMPLES();
    asftest::TempDir dir;
    auto path = dir / "damaged.wma";
    asftest::writeFile(path, GetParam().make());
    auto reader = FileReader::open(path, GetParam().options);
    ASSERT_FALSE(reader);
    EXPECT_NE(reader.error().message.find(GetParam().messagePart), std::string::npos) << reader.error().message;
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedFile, ::testing::ValuesIn(kFileDamage),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DamagedFile, MissingFileFailsToOpen) {
    auto reader = FileReader::open("/nonexistent/file.wma");
    ASSERT_FALSE(reader);
    EXPECT_NE(reader.error().message.find("cannot open"), std::string::npos);
}

}  // namespace
