// Owners for SAFEARRAYs and for access to their data. Audio travels as
// one-dimensional VT_UI1 arrays; these helpers make and read them without the
// caller touching bounds or lock counts.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "atl/hresult_propagation.h"
#include "ole/api.h"

namespace zem::atl {

class SafeArrayPtr {
public:
    SafeArrayPtr() noexcept = default;
    explicit SafeArrayPtr(SAFEARRAY* array) noexcept : a_(array) {}  // adopts
    SafeArrayPtr(const SafeArrayPtr&) = delete;
    SafeArrayPtr& operator=(const SafeArrayPtr&) = delete;
    SafeArrayPtr(SafeArrayPtr&& other) noexcept : a_(std::exchange(other.a_, nullptr)) {}
    SafeArrayPtr& operator=(SafeArrayPtr&& other) noexcept {
        if (this != &other) Attach(std::exchange(other.a_, nullptr));
        return *this;
    }
    ~SafeArrayPtr() { Reset(); }

    SAFEARRAY* get() const noexcept { return a_; }
    explicit operator bool() const noexcept { return a_ != nullptr; }
    SAFEARRAY** put() noexcept {
        Reset();
        return &a_;
    }
    void Attach(SAFEARRAY* array) noexcept {
        SAFEARRAY* old = std::exchange(a_, array);
        if (old) SafeArrayDestroy(old);
    }
    [[nodiscard]] SAFEARRAY* Detach() noexcept { return std::exchange(a_, nullptr); }
    void Reset() noexcept { Attach(nullptr); }

    // For [out] arrays: a copy owned by the caller.
    HRESULT CopyTo(SAFEARRAY** out) const noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!a_) return S_OK;
        return SafeArrayCopy(a_, out);
    }

private:
    SAFEARRAY* a_ = nullptr;
};

// Holds a SAFEARRAY's data accessible (its lock count raised) for its lifetime.
class SafeArrayDataLock {
public:
    SafeArrayDataLock() noexcept = default;
    // Throwing form; Acquire is the HRESULT form.
    explicit SafeArrayDataLock(SAFEARRAY* array) { ThrowIfFailed(Acquire(array)); }
    SafeArrayDataLock(const SafeArrayDataLock&) = delete;
    SafeArrayDataLock& operator=(const SafeArrayDataLock&) = delete;
    SafeArrayDataLock(SafeArrayDataLock&& other) noexcept
        : array_(std::exchange(other.array_, nullptr)), data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)) {}
    SafeArrayDataLock& operator=(SafeArrayDataLock&& other) noexcept {
        if (this != &other) {
            Release();
            array_ = std::exchange(other.array_, nullptr);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~SafeArrayDataLock() { Release(); }

    HRESULT Acquire(SAFEARRAY* array) noexcept {
        Release();
        if (!array) return E_INVALIDARG;
        size_t size = 0;
        RETURN_IF_FAILED(DataSize(array, &size));
        void* data = nullptr;
        RETURN_IF_FAILED(SafeArrayAccessData(array, &data));
        array_ = array;
        data_ = data;
        size_ = size;
        return S_OK;
    }
    void Release() noexcept {
        if (array_) SafeArrayUnaccessData(std::exchange(array_, nullptr));
        data_ = nullptr;
        size_ = 0;
    }

    bool locked() const noexcept { return array_ != nullptr; }
    void* data() const noexcept { return data_; }
    // Every element of every dimension, as bytes.
    size_t size_bytes() const noexcept { return size_; }
    std::span<uint8_t> bytes() const noexcept {
        if (!data_) return {};
        return {static_cast<uint8_t*>(data_), size_};
    }

private:
    // Bounds come from the descriptor, so multiply with overflow checks rather
    // than trust that their product fits.
    static HRESULT DataSize(SAFEARRAY* array, size_t* size) noexcept {
        size_t total = array->cbElements;
        for (USHORT d = 0; d < array->cDims; ++d) {
            if (__builtin_mul_overflow(total, static_cast<size_t>(array->rgsabound[d].cElements), &total))
                return E_INVALIDARG;
        }
        *size = array->cDims == 0 ? 0 : total;
        return S_OK;
    }

    SAFEARRAY* array_ = nullptr;
    void* data_ = nullptr;
    size_t size_ = 0;
};

// A one-dimensional VT_UI1 array, lower bound 0, of `size` bytes for a caller that writes all of
// them before the array leaves its hands; null when there is no memory. The platform library
// leaves the bytes unzeroed; the system's SafeArrayCreateVector zeroes them.
inline SAFEARRAY* CreateByteVectorToFill(ULONG size) noexcept {
#ifdef _WIN32
    return SafeArrayCreateVector(VT_UI1, 0, size);
#else
    return ZemSafeArrayCreateVectorToFill(VT_UI1, 0, size);
#endif
}

// A one-dimensional VT_UI1 array, lower bound 0, of `size` zero bytes.
inline SafeArrayPtr MakeZeroedByteVector(size_t size) {
    THROW_HR_IF(E_OUTOFMEMORY, size > std::numeric_limits<ULONG>::max());
    SafeArrayPtr array(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size)));
    THROW_IF_NULL_ALLOC(array.get());
    if (size != 0) {
        SafeArrayDataLock lock(array.get());
        std::memset(lock.data(), 0, size);
    }
    return array;
}

// A one-dimensional VT_UI1 array, lower bound 0, holding a copy of `bytes`.
inline SafeArrayPtr MakeByteVector(std::span<const uint8_t> bytes) {
    THROW_HR_IF(E_OUTOFMEMORY, bytes.size() > std::numeric_limits<ULONG>::max());
    SafeArrayPtr array(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size())));
    THROW_IF_NULL_ALLOC(array.get());
    if (!bytes.empty()) {
        SafeArrayDataLock lock(array.get());
        std::memcpy(lock.data(), bytes.data(), bytes.size());
    }
    return array;
}

}  // namespace zem::atl
