// Owners of the three things a caller of the platform library must give back: an interface
// reference (Release), a BSTR (SysFreeString) and a kernel handle (CloseHandle). Every path that
// drops an owner gives back exactly what it holds; none of them allocates or throws. The class
// machinery builds its pointers and texts on these (atl/comptr.h, atl/bstr.h).
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "ole/api.h"

namespace zem::ole {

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
    // An owner of a reference the caller already owns (as Attach).
    [[nodiscard]] static ComPtr Adopt(T* p) noexcept {
        ComPtr owner;
        owner.p_ = p;
        return owner;
    }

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

// Owner of one BSTR.
class BstrOwner {
public:
    BstrOwner() noexcept = default;
    // Adopts a BSTR the caller already owns.
    explicit BstrOwner(BSTR text) noexcept : s_(text) {}
    BstrOwner(BstrOwner&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
    BstrOwner& operator=(BstrOwner&& other) noexcept {
        if (this != &other) Attach(std::exchange(other.s_, nullptr));
        return *this;
    }
    BstrOwner(const BstrOwner&) = delete;
    BstrOwner& operator=(const BstrOwner&) = delete;
    ~BstrOwner() { Reset(); }

    BSTR get() const noexcept { return s_; }
    // A null BSTR is the empty text by the automation rules.
    UINT Length() const noexcept { return s_ ? SysStringLen(s_) : 0; }
    bool empty() const noexcept { return Length() == 0; }

    BSTR* put() noexcept {
        Reset();
        return &s_;
    }
    void Attach(BSTR text) noexcept {
        BSTR old = std::exchange(s_, text);
        if (old) SysFreeString(old);
    }
    [[nodiscard]] BSTR Detach() noexcept { return std::exchange(s_, nullptr); }
    void Reset() noexcept { Attach(nullptr); }

    // For [out] texts: a fresh copy owned by the caller (null stays null).
    HRESULT CopyTo(BSTR* out) const noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!s_) return S_OK;
        *out = SysAllocStringLen(s_, SysStringLen(s_));
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    BSTR s_ = nullptr;
};

// Owner of one kernel handle (a thread, an event).
class HandleOwner {
public:
    HandleOwner() noexcept = default;
    explicit HandleOwner(HANDLE handle) noexcept : h_(handle) {}
    HandleOwner(HandleOwner&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    HandleOwner& operator=(HandleOwner&& other) noexcept {
        if (this != &other) Attach(std::exchange(other.h_, nullptr));
        return *this;
    }
    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;
    ~HandleOwner() { Reset(); }

    HANDLE get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != nullptr; }
    void Attach(HANDLE handle) noexcept {
        HANDLE old = std::exchange(h_, handle);
        if (old) CloseHandle(old);
    }
    [[nodiscard]] HANDLE Detach() noexcept { return std::exchange(h_, nullptr); }
    void Reset() noexcept { Attach(nullptr); }

private:
    HANDLE h_ = nullptr;
};

}  // namespace zem::ole
