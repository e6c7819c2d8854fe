// Buffers of decoded PCM handed back when the samples over them are released, for the decoders
// to fill again. A decoder on a worker thread that writes into a buffer it took from here touches
// pages already mapped, and the buffer is not freed on a thread other than the one that made it
// (which costs the allocator a lock of the other thread's heap and, as heaps shrink and grow
// again, page faults).
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "zem/base/uninitialised_allocator.h"

namespace zem::wmf {

class PcmPool {
public:
    // Keeps at most `mostBytes` of room; a buffer given beyond that is freed.
    explicit PcmPool(size_t mostBytes) : most_(mostBytes) {}
    PcmPool(const PcmPool&) = delete;
    PcmPool& operator=(const PcmPool&) = delete;

    // Up to `most` empty buffers with room, appended to `into` (none when none waits).
    void take(std::vector<zem::base::UninitialisedBytes>& into, size_t most) {
        const std::lock_guard<std::mutex> guard(mutex_);
        while (most-- > 0 && !free_.empty()) {
            kept_ -= free_.back().capacity();
            into.push_back(std::move(free_.back()));
            free_.pop_back();
        }
    }

    void give(zem::base::UninitialisedBytes&& bytes) noexcept {
        if (bytes.capacity() == 0) return;
        bytes.clear();
        const std::lock_guard<std::mutex> guard(mutex_);
        if (kept_ + bytes.capacity() > most_) return;  // freed by the caller's vector
        try {
            free_.emplace_back().swap(bytes);
        } catch (...) {
            return;  // no room for the list: the buffer is simply freed
        }
        kept_ += free_.back().capacity();
    }

private:
    std::mutex mutex_;
    std::vector<zem::base::UninitialisedBytes> free_;
    size_t kept_ = 0;
    const size_t most_;
};

}  // namespace zem::wmf
