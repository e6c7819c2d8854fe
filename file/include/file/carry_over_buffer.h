// Decoded frames that one runtime sample yielded beyond what a read asked for. The block comes from
// the process heap and lives across calls, unlike the per-call buffers; it holds one sample's
// surplus plus some slack, never more. Reads take frames from the front by moving an offset, so
// that a read of a few frames costs the same whatever the sample's size; the block is kept while
// it is emptied and filled again, and goes back to the heap when the stream is repositioned or
// closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ole/ole.h"

namespace zem::file {

// memcpy for the few bytes of one frame or one format header, without a call: two overlapping
// copies of a fixed size cover any length up to 32; longer ones go to memcpy.
inline void CopyFewBytes(BYTE* destination, const BYTE* source, size_t bytes) noexcept {
    if (bytes >= 16 && bytes <= 32) {
        std::memcpy(destination, source, 16);
        std::memcpy(destination + bytes - 16, source + bytes - 16, 16);
    } else if (bytes >= 4 && bytes < 16) {
        if (bytes >= 8) {
            std::memcpy(destination, source, 8);
            std::memcpy(destination + bytes - 8, source + bytes - 8, 8);
        } else {
            std::memcpy(destination, source, 4);
            std::memcpy(destination + bytes - 4, source + bytes - 4, 4);
        }
    } else if (bytes != 0) {
        std::memcpy(destination, source, bytes);
    }
}

class CarryOverBuffer {
public:
    static constexpr size_t kSlackBytes = 1024;

    CarryOverBuffer() = default;
    CarryOverBuffer(const CarryOverBuffer&) = delete;
    CarryOverBuffer& operator=(const CarryOverBuffer&) = delete;
    ~CarryOverBuffer() { Free(); }

    // Holds `frames` frames of `frameBytes` each, copied from `source`, in place of what it held;
    // the block is kept if they fit, else replaced by a zero-filled one of their size and the
    // slack. False (and nothing held) when the heap has no room.
    bool Fill(const BYTE* source, size_t frames, size_t frameBytes) noexcept {
        size_t bytes = 0;
        size_t total = 0;
        if (__builtin_mul_overflow(frames, frameBytes, &bytes) || __builtin_add_overflow(bytes, kSlackBytes, &total) ||
            frames > UINT32_MAX) {
            Free();
            return false;
        }
        if (total > capacity_) {
            Free();
            block_ = static_cast<BYTE*>(std::calloc(total, 1));
            if (!block_) return false;
            capacity_ = total;
        }
        if (bytes != 0) std::memcpy(block_, source, bytes);
        offset_ = 0;
        count_ = static_cast<ULONG>(frames);
        return true;
    }

    // Hands the first `frames` (at most Count()) frames to `destination`.
    void Take(BYTE* destination, ULONG frames, size_t frameBytes) noexcept {
        const size_t taken = static_cast<size_t>(frames) * frameBytes;
        CopyFewBytes(destination, block_ + offset_, taken);
        offset_ += taken;
        count_ -= frames;
    }

    // Forgets the frames; the block stays for the next Fill.
    void Clear() noexcept {
        offset_ = 0;
        count_ = 0;
    }

    // Forgets the frames and gives the block back.
    void Free() noexcept {
        std::free(block_);
        block_ = nullptr;
        capacity_ = 0;
        Clear();
    }

    ULONG Count() const noexcept { return count_; }
    const BYTE* Data() const noexcept { return block_ ? block_ + offset_ : nullptr; }

private:
    BYTE* block_ = nullptr;
    size_t capacity_ = 0;
    size_t offset_ = 0;  // bytes already handed out from the front
    ULONG count_ = 0;
};

}  // namespace zem::file
