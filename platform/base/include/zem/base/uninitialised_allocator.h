// Room for elements that are about to be written: growing a vector with this allocator leaves
// the new elements as the heap gives them, where the standard allocator would zero them first.
// Whoever grows such a vector writes every element it adds.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace zem::base {

template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() noexcept = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

    // An element made without a value is left as it is; with one, it is made as usual.
    template <class U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

template <class T, class U>
bool operator==(const UninitialisedAllocator<T>&, const UninitialisedAllocator<U>&) noexcept {
    return true;
}

// Bytes about to be written, such as decoded PCM on its way from the decoder to the reader's
// samples: every byte a vector of these grows by is written by whoever grows it (the decoder's
// conversion, the channel fold, a copy).
using UninitialisedBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

}  // namespace zem::base
