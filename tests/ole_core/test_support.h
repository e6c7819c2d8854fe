// Small helpers for the platform library tests.
#pragma once

#include "ole/ole.h"

#include <atomic>
#include <string>

namespace ole_test {

// An IUnknown that counts its references and never frees itself, so that tests can read the count.
class CountingUnknown : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
    ULONG STDMETHODCALLTYPE Release() override { return --count; }

    std::atomic<ULONG> count{1};
};

// Owns one BSTR for the length of a test.
struct OwnedBstr {
    BSTR text;
    explicit OwnedBstr(BSTR t) : text(t) {}
    explicit OwnedBstr(const char16_t* t) : text(SysAllocString(t)) {}
    ~OwnedBstr() { SysFreeString(text); }
    OwnedBstr(const OwnedBstr&) = delete;
    OwnedBstr& operator=(const OwnedBstr&) = delete;
};

// Clears a VARIANT at the end of a test.
struct ScopedVariant {
    VARIANT v;
    ScopedVariant() { VariantInit(&v); }
    ~ScopedVariant() { VariantClear(&v); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
};

inline std::u16string textOf(BSTR b) { return b == nullptr ? std::u16string() : std::u16string(b, SysStringLen(b)); }

inline std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace ole_test
