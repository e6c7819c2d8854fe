// The head of an audio array as the broadcast service reads it: the 18-byte WAVEFORMATEX and its
// cbSize extension bytes, which must lie inside the array and fit a header buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "wmf/wmsdk.h"

namespace zem::broadcast {

enum class ArrayHeaderResult {
    Ok,
    TooShort,        // fewer than the 18 fixed bytes
    BeyondArray,     // the extension runs past the end of the array
    BeyondBuffer,    // the extension is longer than a header buffer takes
};

struct ArrayHeader {
    WAVEFORMATEX wave{};
    size_t size = 0;                // 18 + cbSize
    std::span<const uint8_t> data;  // the bytes after the header
};

inline ArrayHeaderResult ReadArrayHeader(std::span<const uint8_t> array, size_t maxExtension, ArrayHeader& header) {
    if (array.size() < sizeof(WAVEFORMATEX)) return ArrayHeaderResult::TooShort;
    std::memcpy(&header.wave, array.data(), sizeof header.wave);
    if (header.wave.cbSize > maxExtension) return ArrayHeaderResult::BeyondBuffer;
    header.size = sizeof(WAVEFORMATEX) + header.wave.cbSize;
    if (header.size > array.size()) return ArrayHeaderResult::BeyondArray;
    header.data = array.subspan(header.size);
    return ArrayHeaderResult::Ok;
}

}  // namespace zem::broadcast
