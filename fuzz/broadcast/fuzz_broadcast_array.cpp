// The broadcast service's reading of an audio array's head: whatever the bytes, the header it
// accepts lies inside the array and fits the header buffer, and the data is the rest.
#include <cstdint>
#include <cstdlib>

#include "broadcast/audio_array.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    constexpr size_t kMaxExtension = 162;
    zem::broadcast::ArrayHeader header;
    const std::span<const uint8_t> array(bytes, size);
    if (zem::broadcast::ReadArrayHeader(array, kMaxExtension, header) == zem::broadcast::ArrayHeaderResult::Ok) {
        if (header.size > size || header.size > 18 + kMaxExtension || header.size + header.data.size() != size)
            std::abort();
        volatile uint8_t last = header.data.empty() ? 0 : header.data.back();
        (void)last;
    }
    return 0;
}
