#include "zem/base/byte_reader.h"

namespace zem::base {

std::span<const uint8_t> ByteReader::take(uint64_t n) {
    if (failed_ || n > bytes_.size() - position_) {
        failed_ = true;
        return {};
    }
    auto out = bytes_.subspan(position_, static_cast<size_t>(n));
    position_ += static_cast<size_t>(n);
    return out;
}

uint8_t ByteReader::u8() {
    auto b = take(1);
    return b.empty() ? 0 : b[0];
}

uint16_t ByteReader::u16() {
    auto b = take(2);
    return b.empty() ? 0 : loadLe16(b.data());
}

uint32_t ByteReader::u32() {
    auto b = take(4);
    return b.empty() ? 0 : loadLe32(b.data());
}

uint64_t ByteReader::u64() {
    uint64_t low = u32();
    uint64_t high = u32();
    return low | high << 32;
}

std::span<const uint8_t> ByteReader::view(uint64_t n) { return take(n); }

std::vector<uint8_t> ByteReader::bytes(uint64_t n) {
    auto b = take(n);
    return {b.begin(), b.end()};
}

ByteReader ByteReader::sub(uint64_t n) {
    if (!has(n)) {
        failed_ = true;
        ByteReader empty;
        empty.fail();
        return empty;
    }
    return ByteReader(take(n));
}

std::span<const uint8_t> ByteReader::rest() { return take(remaining()); }

void ByteReader::skip(uint64_t n) { take(n); }

std::span<const uint8_t> ByteReader::viewBack(size_t back, uint64_t n) const {
    if (failed_ || back > position_ || n > bytes_.size() - (position_ - back)) return {};
    return bytes_.subspan(position_ - back, static_cast<size_t>(n));
}

std::u16string ByteReader::utf16(uint64_t byteCount) {
    if (byteCount % 2 != 0) {
        failed_ = true;
        return {};
    }
    auto b = take(byteCount);
    std::u16string text(b.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(loadLe16(b.data() + 2 * i));
    return text;
}

}  // namespace zem::base
