/*
 * Builds ASF files for header cases by patching the bytes of a real file. One function inserts a
 * child object into the header and corrects the header's size and child count to match; the other
 * walks the children to find an object and zeroes fields in place. Both work on a copy in memory
 * and write it under scratchDir() with the given name.
 */
#include "crafted_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace zem::file::test {
namespace {

// GUIDs in file byte order.
constexpr std::array<uint8_t, 16> kHeaderObject = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr std::array<uint8_t, 16> kFilePropertiesObject = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                           0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr std::array<uint8_t, 16> kContentEncryptionObject = {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11,
                                                              0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E};

// Gives 0 when fewer than 8 bytes remain, which findChild then treats as an impossible object size
// and stops.
uint64_t le64(const std::vector<uint8_t>& b, size_t at) {
    uint64_t v = 0;
    if (at + 8 <= b.size()) std::memcpy(&v, b.data() + at, 8);
    return v;
}
// The target bytes must already exist, as neither helper grows the vector.
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Offset of the header's child object with `guid`.
size_t findChild(const std::vector<uint8_t>& bytes, const std::array<uint8_t, 16>& guid) {
    const uint64_t headerSize = le64(bytes, 16);
    // Children start after the 30-byte header prefix, and each opens with a 16-byte GUID and an
    // 8-byte size that counts the whole object. A child at 30 with size 104 puts the next at 134.
    for (size_t at = 30; at + 24 <= headerSize && at + 24 <= bytes.size();) {
        if (std::memcmp(bytes.data() + at, guid.data(), 16) == 0) return at;
        const uint64_t size = le64(bytes, at + 16);
        // A size below 24 cannot even cover the object's own prefix, and a size of 0 would keep
        // the loop at the same place forever.
        if (size < 24) break;
        at += size;
    }
    // No child can start before offset 30, so 0 is free to mean not found.
    return 0;
}

}  // namespace

fs::path withContentEncryption(const fs::path& source, const std::string& name) {
    std::vector<uint8_t> bytes = readBytes(source);
    if (bytes.size() <= 30 || std::memcmp(bytes.data(), kHeaderObject.data(), 16) != 0) {
        ADD_FAILURE() << source << " is not an ASF file to add a Content Encryption object to";
        return {};
    }
    // Secret data (none), protection type "DRM", key ID (none), license URL (none).
    std::vector<uint8_t> object(kContentEncryptionObject.begin(), kContentEncryptionObject.end());
    // Four fields, each a 32-bit length followed by its data: 4 + (4 + 4) + 4 + 4 = 20 bytes,
    // which makes the object 44 bytes long.
    const std::vector<uint8_t> body = {0, 0, 0, 0, 4, 0, 0, 0, 'D', 'R', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    object.resize(24);
    put64(object, 16, 24 + body.size());
    object.insert(object.end(), body.begin(), body.end());
    bytes.insert(bytes.begin() + 30, object.begin(), object.end());
    // The size and count fields lie before the insertion point at 30, so their offsets are
    // unchanged by the insert.
    put64(bytes, 16, le64(bytes, 16) + object.size());
    put32(bytes, 24, static_cast<uint32_t>(bytes[24] | (bytes[25] << 8) | (bytes[26] << 16)) + 1);
    const fs::path out = scratchDir() / name;
    writeBytes(out, bytes);
    return out;
}

fs::path withoutSizeAndDuration(const fs::path& source, const std::string& name) {
    std::vector<uint8_t> bytes = readBytes(source);
    const size_t at = findChild(bytes, kFilePropertiesObject);
    EXPECT_NE(at, 0u) << source;
    // EXPECT_NE does not stop the function. Without this test, a missing object would lead to
    // zeros being written over the start of the header.
    if (at != 0) {
        put64(bytes, at + 40, 0);  // file size
        put64(bytes, at + 64, 0);  // play duration
        put64(bytes, at + 72, 0);  // send duration
    }
    const fs::path out = scratchDir() / name;
    writeBytes(out, bytes);
    return out;
}

}  // namespace zem::file::test
