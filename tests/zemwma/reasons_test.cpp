// A refusal names its reason after the component's code and message; a header whose size
// disagrees with its objects is read by its objects, and a write gives it its true size; the
// bit rate shown is the stream's average.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "sample_files.h"
#include "support.h"

namespace zemwma::test {
namespace {

// Builds the value from the highest byte down: the bytes 2C 01 followed by six zeros give 1, then
// 0x12C, which is 300. The cast to uint8_t keeps bytes from 0x80 up from being sign-extended into
// the higher bits. Eight bytes must exist from the given position.
uint64_t le64(const std::string& b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}
// Overwrites eight bytes in place, lowest first, and never lengthens the string, so the field must
// already be there.
void putLe64(std::string& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void putLe32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// GUIDs as they are stored.
const char kStreamProperties[] = "\x91\x07\xDC\xB7\xB7\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65";
// The stored bytes include a zero, as in the other two GUIDs, so users pass the length 16 instead
// of relying on a terminator.
const char kContentEncryption[] = "\xFB\xB3\x11\x22\x23\xBD\xD2\x11\xB4\xB7\x00\xA0\xC9\x55\xFC\x6E";
const char kData[] = "\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";

std::string sound() { return readText(zem::test::SamplesDir() / "mutagen-silence-1.wma"); }

// Its Stream Properties object claims more bytes than the header holds.
std::string damagedHeader() {
    std::string b = sound();
    // An object starts with its 16-byte GUID and then a 64-bit size, so the size to spoil lies 16
    // past the match. The file itself starts with the header object, whose size is at byte 16;
    // four times that cannot fit inside it.
    const size_t at = b.find(std::string(kStreamProperties, 16));
    putLe64(b, at + 16, le64(b, 16) * 4);
    return b;
}

// A Content Encryption object (empty texts) in the header.
std::string protectedFile() {
    std::string b = sound();
    std::string object(kContentEncryption, 16);
    // Four 32-bit lengths of zero, one for each text of the object, with no text bytes after them.
    std::string body(16, '\0');
    object += std::string(8, '\0') + body;
    // The size counts the whole object: 16 for the GUID, 8 for this field and 16 for the body make
    // 40. The eight zeros added above hold its place.
    putLe64(object, 16, object.size());
    // Byte 30 is where the header's first object begins, after the GUID (16), size (8), object
    // count (4) and two reserved bytes. The fields before it keep their positions, so the size and
    // count can be corrected afterwards.
    b.insert(30, object);
    putLe64(b, 16, le64(b, 16) + object.size());
    // Only the lowest byte of the count is read, which is enough while the sample holds fewer than
    // 256 objects.
    putLe32(b, 24, static_cast<uint32_t>(static_cast<uint8_t>(b[24])) + 1);
    return b;
}

TEST(Reasons, InfoNamesWhyAFileIsRefused) {
    ZEM_NEED_SAMPLES();
    Folder dir;
    writeText(dir / "damaged.wma", damagedHeader());
    writeText(dir / "protected.wma", protectedFile());
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=d=1:s=160x120 -c:v wmv2", dir / "video.asf"));
    const struct {
        const char* file;
        const char* code;
        const char* reason;
    } cases[] = {
        {"damaged.wma", "(File access error.)", "Stream Properties object at byte"},
        {"protected.wma", "(File format error.)", "protected with DRM"},
        {"video.asf", "(ACM audio codec is not installed.)", "no audio stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome run = zemwma(dir.path(), std::string("info ") + c.file);
        EXPECT_EQ(run.status, 1);
        const size_t code = run.err.find(c.code);
        ASSERT_NE(code, std::string::npos) << run.err;
        // The search starts at the code, so a reason printed ahead of it would not pass.
        EXPECT_NE(run.err.find(c.reason, code), std::string::npos) << "the reason after the code: " << run.err;
    }
}

TEST(Reasons, AHeaderSizeThatDisagreesWithItsObjectsIsReadByThemAndWrittenRight) {
    ZEM_NEED_SAMPLES();
    Folder dir;
    const std::string original = sound();
    const uint64_t size = le64(original, 16);
    ASSERT_TRUE(ffmpeg("-i " + quote(zem::test::SamplesDir() / "mutagen-silence-1.wma") + " -f s16le", dir / "ref.raw"));
    // One size reaches 100 bytes past the header's real end, the other stops 50 bytes before it,
    // inside its objects.
    for (int64_t off : {100, -50}) {
        SCOPED_TRACE(off);
        std::string b = original;
        putLe64(b, 16, static_cast<uint64_t>(static_cast<int64_t>(size) + off));
        writeText(dir / "f.wma", b);
        // Output to "-" is compared with ffmpeg's headerless 16-bit samples, so it must be bare
        // PCM with no WAV header.
        Outcome run = zemwma(dir.path(), "decode f.wma -");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.out == readText(dir / "ref.raw")) << "the decode differs from the sound file's";
        run = zemwma(dir.path(), "tags f.wma --set Title=x");
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string written = readText(dir / "f.wma");
        const uint64_t declared = le64(written, 16);
        // Checked first because substr throws when its start lies beyond the end of the string.
        ASSERT_LT(declared + 16, written.size());
        // The Data object follows the header directly, so its GUID is found at the declared size
        // only if that size is exact.
        EXPECT_EQ(written.substr(declared, 16), std::string(kData, 16)) << "the header's size is its true size";
        EXPECT_EQ(probe(dir / "f.wma", "format_tags=title"), "x");
    }
}

TEST(Bitrate, IsTheStreamsAverage) {
    ZEM_NEED_SAMPLES();
    Folder dir;
    const struct {
        const char* sample;
        // The newline belongs to the expected text: without it, 64 would also match a printed 640.
        const char* bitrate;
    } cases[] = {
        {"mutagen-silence-2.wma", "Bitrate       38\n"},  // VBR: the bit-rate object holds 576 kbps
        {"mutagen-silence-1.wma", "Bitrate       64\n"},  // CBR
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        const Outcome run = zemwma(dir.path(), "info " + quote(zem::test::SamplesDir() / c.sample));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.bitrate), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace zemwma::test
