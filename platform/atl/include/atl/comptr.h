// Owner of one interface reference: every path that drops a ComPtr releases
// exactly the reference it holds.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "atl/hresult_propagation.h"
#include "atl/interface_id.h"
#include "ole/unknwn.h"

namespace zem::atl {

template <class T>
class ComPtr {
public:
    using InterfaceType = T;

    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a reference of its own; the caller keeps theirs.
    ComPtr(T* p) noexcept : p_(p) { AddRefHeld(); }
    ComPtr(const ComPtr& other) noexcept : p_(other.p_) { AddRefHeld(); }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& other) noexcept : p_(other.get()) {
        AddRefHeld();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(ComPtr<U>&& other) noexcept : p_(other.Detach()) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other) noexcept { return Assign(other.p_); }
    ComPtr& operator=(T* p) noexcept { return Assign(p); }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(p_, std::exchange(other.p_, nullptr));
            if (old) old->Release();
        }
        return *this;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // For out-parameters: drops what was held, then lends the slot.
    T** put() noexcept {
        Reset();
        return &p_;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

    // Adopts a reference the caller already owns.
    void Attach(T* p) noexcept {
        T* old = std::exchange(p_, p);
        if (old) old->Release();
    }
    // Hands the held reference to the caller.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(p_, nullptr); }
    void Reset() noexcept {
        if (T* old = std::exchange(p_, nullptr)) old->Release();
    }

    // Gives the caller a new reference of the held pointer (null when empty).
    HRESULT CopyTo(T** out) const noexcept {
        if (!out) return E_POINTER;
        *out = p_;
        AddRefHeld();
        return S_OK;
    }
    HRESULT CopyTo(REFIID riid, void** out) const noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!p_) return E_POINTER;
        return p_->QueryInterface(riid, out);
    }

    template <class U>
    HRESULT As(ComPtr<U>* out) const noexcept {
        if (!out) return E_POINTER;
        // Through a temporary so that `p.As(&p)` still queries the held pointer.
        ComPtr<U> result;
        const HRESULT hr = CopyTo(IidOf<U>(), result.put_void());
        *out = std::move(result);
        return hr;
    }
    // Throwing form: the query's failure becomes a ComError.
    template <class U>
    ComPtr<U> As() const {
        ComPtr<U> result;
        ThrowIfFailed(As(&result));
        return result;
    }

private:
    void AddRefHeld() const noexcept {
        if (p_) p_->AddRef();
    }
    ComPtr& Assign(T* p) noexcept {
        if (p != p_) {
            // Take the new reference before dropping the old: the old may be
            // the last thing keeping the new one alive.
            if (p) p->AddRef();
            T* old = std::exchange(p_, p);
            if (old) old->Release();
        }
        return *this;
    }

    T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) noexcept {
    return a.get() == b.get();
}
template <class T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) noexcept {
    return a.get() == nullptr;
}

}  // namespace zem::atl

// `QueryInterface(ZEM_IID_PPV_ARGS(&p))` for a raw interface pointer or a ComPtr put().
#define ZEM_IID_PPV_ARGS(pp) \
    ::zem::atl::IidOf<std::remove_pointer_t<std::remove_pointer_t<decltype(pp)>>>(), reinterpret_cast<void**>(pp)
