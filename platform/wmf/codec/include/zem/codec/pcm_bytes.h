// The bytes of decoded PCM, from the decoder to the reader's samples: a vector whose growth
// leaves the new bytes as the heap gives them, where std::vector<uint8_t> would zero them first.
// Whoever grows one writes every byte it adds (the decoder's conversion, the channel fold, a
// copy); otherwise it is std::vector<uint8_t>.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace zem::codec {

template <class T>
struct LeaveUninitialised : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = LeaveUninitialised<U>;
    };
    LeaveUninitialised() noexcept = default;
    template <class U>
    LeaveUninitialised(const LeaveUninitialised<U>&) noexcept {}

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
bool operator==(const LeaveUninitialised<T>&, const LeaveUninitialised<U>&) noexcept {
    return true;
}

using PcmBytes = std::vector<uint8_t, LeaveUninitialised<uint8_t>>;

}  // namespace zem::codec
