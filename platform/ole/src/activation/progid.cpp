// ProgID <-> CLSID through HKEY_CLASSES_ROOT, and running objects.
#include <cstring>

#include "activation/guid_text.h"
#include "activation/registry.h"
#include "ole/api.h"
#include "registry/tree.h"
#include "catch_all.h"

namespace activation = zem::ole::activation;
namespace reg = zem::ole::reg;

ZEM_OLE_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) try {
    if (!progId || !clsid) return E_INVALIDARG;
    std::u16string_view text(progId);
    // Text that starts with a brace is taken as the class identifier itself and skips the
    // registry. If it does not parse, it is not tried as a ProgID.
    if (!text.empty() && text.front() == u'{') {
        auto parsed = activation::ParseGuidText(text);
        if (!parsed) return CO_E_CLASSSTRING;
        *clsid = *parsed;
        return S_OK;
    }
    // The text becomes one component of the key path below, so it has to pass as a key name first.
    // Empty text also reaches this check.
    if (!reg::IsValidKeyName(text)) return CO_E_CLASSSTRING;
    std::u16string value;
    HRESULT hr = activation::ReadDefaultText({std::u16string(text), u"CLSID"}, value);
    // A missing key means the ProgID is unknown, which callers see as a bad class string; a
    // registry that cannot be read keeps its own error.
    if (hr == REGDB_E_KEYMISSING) return CO_E_CLASSSTRING;
    if (FAILED(hr)) return hr;
    auto parsed = activation::ParseGuidText(value);
    if (!parsed) return CO_E_CLASSSTRING;
    *clsid = *parsed;
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) try {
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    std::u16string value;
    HRESULT hr = activation::ReadDefaultText({u"CLSID", activation::GuidText(clsid), u"ProgID"}, value);
    // Covers a class that is not registered as well as one registered without a ProgID.
    if (hr == REGDB_E_KEYMISSING) return REGDB_E_CLASSNOTREG;
    if (FAILED(hr)) return hr;
    // One extra character leaves room for the terminator: a ProgID of 5 characters takes 6 * 2 =
    // 12 bytes. The caller owns the block and frees it with CoTaskMemFree.
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((value.size() + 1) * sizeof(OLECHAR)));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, value.data(), value.size() * sizeof(OLECHAR));
    copy[value.size()] = 0;
    *progId = copy;
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

// Every object here is an in-process object and so is running once it exists.
ZEM_OLE_API HRESULT OleRun(IUnknown* object) try { return object ? S_OK : E_INVALIDARG; } ZEM_OLE_CATCH_RETURN()
