// Decoded frames that one runtime sample yielded beyond what a read asked for. The block comes from
// the process heap and lives across calls, unlike the per-call buffers; it holds one sample's
// surplus plus some slack, never more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ole/ole.h"

namespace zem::file {

class CarryOverBuffer {
public:
    static constexpr size_t kSlackBytes = 1024;

    CarryOverBuffer() = default;
    CarryOverBuffer(const CarryOverBuffer&) = delete;
    CarryOverBuffer& operator=(const CarryOverBuffer&) = delete;
    ~CarryOverBuffer() { Free(); }

    // Replaces the block by a zero-filled one for `frames` frames of `frameBytes` each, the frames
    // copied from `source`; false (and no block) when the heap has no room.
    bool Fill(const BYTE* source, size_t frames, size_t frameBytes) noexcept {
        Free();
        size_t bytes = 0;
        size_t total = 0;
        if (__builtin_mul_overflow(frames, frameBytes, &bytes) || __builtin_add_overflow(bytes, kSlackBytes, &total))
            return false;
        block_ = static_cast<BYTE*>(std::calloc(total, 1));
        if (!block_) return false;
        if (bytes != 0) std::memcpy(block_, source, bytes);
        count_ = static_cast<ULONG>(frames);
        return true;
    }

    // Hands the first `frames` frames to `destination` and moves the rest to the front in place;
    // the block goes back to the heap when it empties.
    void Take(BYTE* destination, ULONG frames, size_t frameBytes) noexcept {
        const size_t taken = static_cast<size_t>(frames) * frameBytes;
        if (taken != 0) std::memcpy(destination, block_, taken);
        const size_t left = static_cast<size_t>(count_ - frames) * frameBytes;
        if (left != 0) std::memmove(block_, block_ + taken, left);
        count_ -= frames;
        if (count_ == 0) Free();
    }

    void Free() noexcept {
        std::free(block_);
        block_ = nullptr;
        count_ = 0;
    }

    bool HasBlock() const noexcept { return block_ != nullptr; }
    ULONG Count() const noexcept { return count_; }
    const BYTE* Data() const noexcept { return block_; }

private:
    BYTE* block_ = nullptr;
    ULONG count_ = 0;
};

}  // namespace zem::file
