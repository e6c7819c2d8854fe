// Little-endian reader over a byte range that never reads outside it.
//
// A read past the end (or a length that does not fit in what is left) puts the
// reader into a failed state: the read returns zero/empty, every later read does
// the same, and ok() turns false. Parsers read a whole structure and check ok()
// once, which keeps them short without ever touching memory they should not.
// Lengths are checked against the bytes that remain before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zem::base {

class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const { return !failed_; }
    void fail() { failed_ = true; }
    size_t position() const { return position_; }
    size_t size() const { return bytes_.size(); }
    size_t remaining() const { return failed_ ? 0 : bytes_.size() - position_; }
    bool atEnd() const { return remaining() == 0; }
    // True if n more bytes can be read; does not fail the reader.
    bool has(uint64_t n) const { return n <= remaining(); }

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();

    // The next n bytes as a view into the underlying range (empty on failure).
    std::span<const uint8_t> view(uint64_t n);
    // A copy of the next n bytes; allocates only after n has been checked.
    std::vector<uint8_t> bytes(uint64_t n);
    // A reader over the next n bytes; this reader moves past them.
    ByteReader sub(uint64_t n);
    // The rest of the range.
    std::span<const uint8_t> rest();
    void skip(uint64_t n);
    // n bytes starting `back` bytes before the current position, without moving
    // (empty if that range is not inside the reader).
    std::span<const uint8_t> viewBack(size_t back, uint64_t n) const;
    // UTF-16LE text of n bytes, kept exactly as stored (terminator included if present).
    // An odd n fails the reader.
    std::u16string utf16(uint64_t byteCount);

private:
    std::span<const uint8_t> take(uint64_t n);

    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
    bool failed_ = false;
};

// Single little-endian fields at a known offset of a range the caller has already
// checked to be long enough.
inline uint16_t loadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t loadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t loadLe64(const uint8_t* p) { return loadLe32(p) | static_cast<uint64_t>(loadLe32(p + 4)) << 32; }

}  // namespace zem::base
