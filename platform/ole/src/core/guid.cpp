// GUIDs as registry text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
#include "ole/api.h"

#include <cstring>

namespace {

constexpr int kGuidTextLength = 38;  // without the NUL
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Byte of the GUID behind each pair of hex digits, in text order (the first three fields
// are numbers, written most significant byte first).
struct Group {
    int firstByte;
    int byteCount;
    bool number;
};
constexpr Group kGroups[] = {{0, 4, true}, {4, 2, true}, {6, 2, true}, {8, 2, false}, {10, 6, false}};

void guidBytes(const GUID& guid, uint8_t bytes[16]) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(guid.Data1 >> (24 - 8 * i));
    bytes[4] = static_cast<uint8_t>(guid.Data2 >> 8);
    bytes[5] = static_cast<uint8_t>(guid.Data2);
    bytes[6] = static_cast<uint8_t>(guid.Data3 >> 8);
    bytes[7] = static_cast<uint8_t>(guid.Data3);
    std::memcpy(bytes + 8, guid.Data4, 8);
}

GUID guidFromBytes(const uint8_t bytes[16]) {
    GUID guid;
    guid.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                 static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(guid.Data4, bytes + 8, 8);
    return guid;
}

int hexValue(OLECHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

void formatGuid(const GUID& guid, OLECHAR out[kGuidTextLength + 1]) {
    uint8_t bytes[16];
    guidBytes(guid, bytes);
    int p = 0;
    out[p++] = u'{';
    for (const Group& g : kGroups) {
        if (p > 1) out[p++] = u'-';
        for (int b = g.firstByte; b < g.firstByte + g.byteCount; ++b) {
            out[p++] = static_cast<OLECHAR>(kHexDigits[bytes[b] >> 4]);
            out[p++] = static_cast<OLECHAR>(kHexDigits[bytes[b] & 0xF]);
        }
    }
    out[p++] = u'}';
    out[p] = 0;
}

bool parseGuid(LPCOLESTR text, GUID* guid) {
    int p = 0;
    if (text[p++] != u'{') return false;
    uint8_t bytes[16];
    for (const Group& g : kGroups) {
        if (p > 1 && text[p++] != u'-') return false;
        for (int b = g.firstByte; b < g.firstByte + g.byteCount; ++b) {
            const int high = hexValue(text[p]);
            const int low = high < 0 ? -1 : hexValue(text[p + 1]);
            if (low < 0) return false;
            bytes[b] = static_cast<uint8_t>(high << 4 | low);
            p += 2;
        }
    }
    if (text[p++] != u'}' || text[p] != 0) return false;
    *guid = guidFromBytes(bytes);
    return true;
}

HRESULT guidToTaskText(REFGUID guid, LPOLESTR* text) {
    if (text == nullptr) return E_INVALIDARG;
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidTextLength + 1) * sizeof(OLECHAR)));
    if (*text == nullptr) return E_OUTOFMEMORY;
    formatGuid(guid, *text);
    return S_OK;
}

HRESULT guidFromText(LPCOLESTR text, GUID* guid) {
    if (guid == nullptr) return E_INVALIDARG;
    if (text == nullptr) {
        *guid = GUID_NULL;
        return S_OK;
    }
    GUID parsed;
    if (!parseGuid(text, &parsed)) return CO_E_CLASSSTRING;
    *guid = parsed;
    return S_OK;
}

}  // namespace

ZEM_OLE_API int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity) {
    if (buffer == nullptr || capacity < kGuidTextLength + 1) return 0;
    formatGuid(guid, buffer);
    return kGuidTextLength + 1;
}

ZEM_OLE_API HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) { return guidToTaskText(clsid, text); }

ZEM_OLE_API HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return guidToTaskText(iid, text); }

ZEM_OLE_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) { return guidFromText(text, clsid); }

ZEM_OLE_API HRESULT IIDFromString(LPCOLESTR text, IID* iid) { return guidFromText(text, iid); }
