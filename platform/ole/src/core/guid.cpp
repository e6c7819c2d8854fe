// GUIDs as registry text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
#include "ole/api.h"

#include "activation/guid_text.h"
#include "catch_all.h"

namespace {

// 32 hex digits, 4 hyphens and 2 braces make 38 characters, so buffers below need 39.
constexpr int kGuidTextLength = static_cast<int>(zem::base::Guid::kTextLength);  // without the NUL

void formatGuid(const GUID& guid, OLECHAR out[kGuidTextLength + 1]) {
    zem::ole::activation::GuidFields(guid).writeText(out);
    // The terminator is added here, at index 38, the last place of the buffer.
    out[kGuidTextLength] = 0;
}

// The text must not be null, because its length is found by scanning for the terminator;
// guidFromText handles null before calling.
bool parseGuid(LPCOLESTR text, GUID* guid) {
    const auto parsed = zem::ole::activation::ParseGuidText(text);
    if (!parsed) return false;
    *guid = *parsed;
    return true;
}

// Shared by StringFromCLSID and StringFromIID. On success the caller owns the text and frees it
// with CoTaskMemFree; when memory runs out the out pointer is left null.
HRESULT guidToTaskText(REFGUID guid, LPOLESTR* text) {
    if (text == nullptr) return E_INVALIDARG;
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidTextLength + 1) * sizeof(OLECHAR)));
    if (*text == nullptr) return E_OUTOFMEMORY;
    formatGuid(guid, *text);
    return S_OK;
}

HRESULT guidFromText(LPCOLESTR text, GUID* guid) {
    if (guid == nullptr) return E_INVALIDARG;
    // Null text is accepted and means the null GUID, whereas an empty string goes on to the parser
    // and is refused for lack of braces.
    if (text == nullptr) {
        *guid = GUID_NULL;
        return S_OK;
    }
    GUID parsed;
    // On malformed text the caller's GUID keeps its former value.
    if (!parseGuid(text, &parsed)) return CO_E_CLASSSTRING;
    *guid = parsed;
    return S_OK;
}

}  // namespace

ZEM_OLE_API int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity) try {
    // Capacity counts characters, not bytes, and includes the terminator: 38 is refused with 0 and
    // nothing is written, while 39 is enough.
    if (buffer == nullptr || capacity < kGuidTextLength + 1) return 0;
    formatGuid(guid, buffer);
    return kGuidTextLength + 1;
} ZEM_OLE_CATCH_RETURN_VALUE(0)

ZEM_OLE_API HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) try {
    return guidToTaskText(clsid, text);
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT StringFromIID(REFIID iid, LPOLESTR* text) try {
    return guidToTaskText(iid, text);
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) try {
    return guidFromText(text, clsid);
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT IIDFromString(LPCOLESTR text, IID* iid) try {
    return guidFromText(text, iid);
} ZEM_OLE_CATCH_RETURN()
