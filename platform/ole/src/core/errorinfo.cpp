// Automation error objects and the per-thread slot that carries the last one to the caller.
// The slot lives in this shared library, so every module of the process sees the same one.
#include "ole/api.h"

#include <atomic>
#include <new>
#include <string>

namespace {

class ErrorInfo final : public ICreateErrorInfo, public IErrorInfo {
public:
    // IUnknown (one identity for both interfaces)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ICreateErrorInfo) {
            *ppv = static_cast<ICreateErrorInfo*>(this);
        } else if (riid == IID_IErrorInfo) {
            *ppv = static_cast<IErrorInfo*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // ICreateErrorInfo
    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR source) override { return store(source_, source); }
    HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR description) override { return store(description_, description); }
    HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR helpFile) override { return store(helpFile_, helpFile); }
    HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD helpContext) override {
        helpContext_ = helpContext;
        return S_OK;
    }

    // IErrorInfo
    HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
        if (guid == nullptr) return E_INVALIDARG;
        *guid = guid_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override { return hand(source_, source); }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override { return hand(description_, description); }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* helpFile) override { return hand(helpFile_, helpFile); }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* helpContext) override {
        if (helpContext == nullptr) return E_INVALIDARG;
        *helpContext = helpContext_;
        return S_OK;
    }

private:
    struct Field {
        bool set = false;
        std::u16string text;
    };

    static HRESULT store(Field& field, LPCOLESTR text) {
        try {
            field.set = text != nullptr;
            field.text = text == nullptr ? std::u16string() : std::u16string(text);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    // A field never set comes back as a null BSTR, which reads as empty text.
    static HRESULT hand(const Field& field, BSTR* out) {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        if (!field.set) return S_OK;
        *out = SysAllocStringLen(field.text.data(), static_cast<UINT>(field.text.size()));
        return *out == nullptr ? E_OUTOFMEMORY : S_OK;
    }

    std::atomic<ULONG> references_{1};
    GUID guid_ = GUID_NULL;
    Field source_;
    Field description_;
    Field helpFile_;
    DWORD helpContext_ = 0;
};

// Releases the thread's pending error object when the thread ends.
struct ThreadErrorSlot {
    IErrorInfo* info = nullptr;
    ~ThreadErrorSlot() {
        if (info != nullptr) info->Release();
    }
};

thread_local ThreadErrorSlot currentError;

}  // namespace

ZEM_OLE_API HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (info == nullptr) return E_INVALIDARG;
    *info = new (std::nothrow) ErrorInfo();
    return *info == nullptr ? E_OUTOFMEMORY : S_OK;
}

ZEM_OLE_API HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
    if (info != nullptr) info->AddRef();
    IErrorInfo* old = currentError.info;
    currentError.info = info;
    if (old != nullptr) old->Release();
    return S_OK;
}

ZEM_OLE_API HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
    if (info == nullptr) return E_INVALIDARG;
    // The caller takes over the slot's reference.
    *info = currentError.info;
    currentError.info = nullptr;
    return *info == nullptr ? S_FALSE : S_OK;
}
