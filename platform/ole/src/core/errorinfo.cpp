// Automation error objects and the per-thread slot that carries the last one to the caller.
// The slot lives in this shared library, so every module of the process sees the same one.
#include "ole/api.h"

#include <atomic>
#include <new>
#include <string>
#include "catch_all.h"
#include "ole/owners.h"

namespace {

// Holds the details of one error behind two interfaces: a component fills it in through
// ICreateErrorInfo, and the caller that receives it reads it through IErrorInfo. Both share one
// reference count and one set of fields. The functions below create such objects and pass them
// along through the thread's slot.
class ErrorInfo final : public ICreateErrorInfo, public IErrorInfo {
public:
    // IUnknown (one identity for both interfaces)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override try {
        if (ppv == nullptr) return E_POINTER;
        // Each base interface has its own IUnknown part at its own address. IUnknown is answered
        // with the ICreateErrorInfo one whichever interface was asked, so callers can compare
        // IUnknown pointers to tell whether two interfaces belong to the same object.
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
    } ZEM_OLE_CATCH_RETURN()
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        // The new count is kept in a local because the object, and the counter with it, may be
        // gone by the time the value is returned.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // ICreateErrorInfo
    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID guid) override try {
        guid_ = guid;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR source) override try {
        return store(source_, source);
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR description) override try {
        return store(description_, description);
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR helpFile) override try {
        return store(helpFile_, helpFile);
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD helpContext) override try {
        helpContext_ = helpContext;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()

    // IErrorInfo
    HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override try {
        if (guid == nullptr) return E_INVALIDARG;
        *guid = guid_;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override try {
        return hand(source_, source);
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override try {
        return hand(description_, description);
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* helpFile) override try {
        return hand(helpFile_, helpFile);
    } ZEM_OLE_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* helpContext) override try {
        if (helpContext == nullptr) return E_INVALIDARG;
        *helpContext = helpContext_;
        return S_OK;
    } ZEM_OLE_CATCH_RETURN()

private:
    // The flag tells text that was set to be empty from text that was not set at all.
    struct Field {
        bool set = false;
        std::u16string text;
    };

    // Null text clears the field. After storing null, hand gives a null BSTR; after storing "", it
    // gives an allocated BSTR of length 0. Both report S_OK.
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
        // The out pointer is already null here, so an unset field counts as success and not as a
        // failed allocation.
        if (!field.set) return S_OK;
        *out = SysAllocStringLen(field.text.data(), static_cast<UINT>(field.text.size()));
        // Even empty text gets a block of its own, so null at this point can only mean that the
        // allocation failed. The caller frees the BSTR with SysFreeString.
        return *out == nullptr ? E_OUTOFMEMORY : S_OK;
    }

    // Starts at 1, and that reference belongs to whoever created the object.
    std::atomic<ULONG> references_{1};
    GUID guid_ = GUID_NULL;
    Field source_;
    Field description_;
    Field helpFile_;
    DWORD helpContext_ = 0;
};

// The thread's pending error object, released when the thread ends.
thread_local zem::ole::ComPtr<IErrorInfo> currentError;

}  // namespace

ZEM_OLE_API HRESULT CreateErrorInfo(ICreateErrorInfo** info) try {
    if (info == nullptr) return E_INVALIDARG;
    *info = new (std::nothrow) ErrorInfo();
    return *info == nullptr ? E_OUTOFMEMORY : S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT SetErrorInfo(ULONG, IErrorInfo* info) try {
    // Replaces whatever error was pending on this thread; a null argument empties the slot.
    currentError = info;
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT GetErrorInfo(ULONG, IErrorInfo** info) try {
    if (info == nullptr) return E_INVALIDARG;
    // The caller takes over the slot's reference.
    *info = currentError.Detach();
    // Detaching empties the slot, so an error is delivered once: a second call without a new
    // SetErrorInfo in between gives a null pointer and S_FALSE.
    return *info == nullptr ? S_FALSE : S_OK;
} ZEM_OLE_CATCH_RETURN()
