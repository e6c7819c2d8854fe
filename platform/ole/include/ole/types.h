// Automation base types with the binary layouts a Windows host expects:
// 32-bit LONG/HRESULT, UTF-16 OLECHAR, 24-byte VARIANT, GUID in its on-wire order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#define STDMETHODCALLTYPE
// Calling conventions of the system's functions and callbacks (__stdcall on 32-bit Windows).
#define WINAPI
#define STDAPICALLTYPE
// Fixes the widths, layouts and numeric codes that both sides of a binary call must agree on.
// Windows names map to fixed-width types, so LONG stays 32 bits even where the compiler's long has
// 64. Results travel as HRESULTs whose sign separates failure from success, and HRESULT_FROM_WIN32
// folds Win32 codes into them. Values travel as VARIANTs, whose vt tag says which union member is
// live; late-bound calls pass them in DISPPARAMS and describe exceptions in EXCEPINFO. Changing a
// type, a field's place or a constant breaks modules already built against them.
#define ZEM_OLE_API extern "C" __attribute__((visibility("default")))

using BYTE = uint8_t;
using CHAR = char;
using WORD = uint16_t;
using USHORT = uint16_t;
using SHORT = int16_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using INT = int32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using FLOAT = float;
using DOUBLE = double;
using HRESULT = int32_t;
using SCODE = int32_t;
using LSTATUS = int32_t;
using LCID = uint32_t;
using DISPID = int32_t;
using MEMBERID = int32_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using DATE = double;
using PVOID = void*;
using LPVOID = void*;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using HMODULE = void*;
using HINSTANCE = void*;
using FARPROC = void*;

static_assert(sizeof(LONG) == 4 && sizeof(OLECHAR) == 2, "automation long is 32 bits, OLECHAR 16 bits");

#include "ole/ole_string.h"

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// True has all 16 bits set, so a bitwise not turns it into false. Compare against VARIANT_FALSE,
// since a C++ true stored here would be 1 and unequal to VARIANT_TRUE.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// ---------------------------------------------------------------- GUID

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// Comparing raw bytes is exact because the fields, 4 + 2 + 2 + 8 = 16 bytes, leave no padding with
// undefined content.
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// ---------------------------------------------------------------- HRESULT

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Packs severity into bit 31, facility from bit 16 and code into the low 16 bits: (1, 7, 0x57)
// gives 0x80070057. Only the code is masked, so a facility too wide for its field would spill into
// the severity bit.
constexpr HRESULT MAKE_HRESULT(unsigned sev, unsigned fac, unsigned code) {
    return static_cast<HRESULT>((static_cast<uint32_t>(sev) << 31) | (static_cast<uint32_t>(fac) << 16) |
                                static_cast<uint32_t>(code & 0xFFFF));
}
constexpr int HRESULT_CODE(HRESULT hr) { return hr & 0xFFFF; }
// The shift of a negative hr brings in sign bits, which the mask removes: 0x80070057 gives 7.
constexpr int HRESULT_FACILITY(HRESULT hr) { return (hr >> 16) & 0x1FFF; }
// Zero stays S_OK, and a value that is already a failing HRESULT is negative as a signed number
// and passes through unchanged. A positive code gets facility 7: 5 becomes 0x80070005, which is
// E_ACCESSDENIED. Codes above 0xFFFF lose their upper bits.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t err) {
    return static_cast<HRESULT>(err) <= 0 ? static_cast<HRESULT>(err)
                                          : static_cast<HRESULT>((err & 0xFFFF) | (7u << 16) | 0x80000000u);
}
// Literals such as 0x80004001 exceed the int32_t range, so they go through uint32_t and come out
// negative, as FAILED expects.
#define ZEM_HR(x) static_cast<HRESULT>(static_cast<uint32_t>(x))

constexpr HRESULT S_OK = 0;
// A success code: SUCCEEDED(S_FALSE) is true, so code that must tell it from S_OK has to compare
// the value itself.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = ZEM_HR(0x80004001);
constexpr HRESULT E_NOINTERFACE = ZEM_HR(0x80004002);
constexpr HRESULT E_POINTER = ZEM_HR(0x80004003);
constexpr HRESULT E_ABORT = ZEM_HR(0x80004004);
constexpr HRESULT E_FAIL = ZEM_HR(0x80004005);
constexpr HRESULT E_UNEXPECTED = ZEM_HR(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = ZEM_HR(0x80070005);
constexpr HRESULT E_HANDLE = ZEM_HR(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = ZEM_HR(0x8007000E);
constexpr HRESULT E_INVALIDARG = ZEM_HR(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = ZEM_HR(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = ZEM_HR(0x80040111);
constexpr HRESULT REGDB_E_READREGDB = ZEM_HR(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = ZEM_HR(0x80040151);
constexpr HRESULT REGDB_E_KEYMISSING = ZEM_HR(0x80040152);
constexpr HRESULT REGDB_E_CLASSNOTREG = ZEM_HR(0x80040154);
constexpr HRESULT REGDB_E_IIDNOTREG = ZEM_HR(0x80040155);
constexpr HRESULT CO_E_NOTINITIALIZED = ZEM_HR(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = ZEM_HR(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = ZEM_HR(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = ZEM_HR(0x800401F9);
constexpr HRESULT CO_E_APPNOTFOUND = ZEM_HR(0x800401F5);
constexpr HRESULT RPC_E_CHANGED_MODE = ZEM_HR(0x80010106);
constexpr HRESULT RPC_E_WRONG_THREAD = ZEM_HR(0x8001010E);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = ZEM_HR(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = ZEM_HR(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = ZEM_HR(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = ZEM_HR(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = ZEM_HR(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = ZEM_HR(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = ZEM_HR(0x80020008);
// Signals that the details of the failure are in the EXCEPINFO passed to Invoke.
constexpr HRESULT DISP_E_EXCEPTION = ZEM_HR(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = ZEM_HR(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = ZEM_HR(0x8002000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED = ZEM_HR(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = ZEM_HR(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = ZEM_HR(0x8002000F);
constexpr HRESULT DISP_E_DIVBYZERO = ZEM_HR(0x80020012);
constexpr HRESULT TYPE_E_INVDATAREAD = ZEM_HR(0x80028018);
constexpr HRESULT TYPE_E_UNSUPFORMAT = ZEM_HR(0x80028019);
constexpr HRESULT TYPE_E_REGISTRYACCESS = ZEM_HR(0x8002801C);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = ZEM_HR(0x8002801D);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = ZEM_HR(0x8002802B);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = ZEM_HR(0x80029C4A);
constexpr HRESULT CONNECT_E_NOCONNECTION = ZEM_HR(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = ZEM_HR(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = ZEM_HR(0x80040202);

// Win32 error codes returned by the Reg… and module functions.
constexpr LSTATUS ERROR_SUCCESS = 0;
// These codes are positive, so SUCCEEDED would accept them. Compare an LSTATUS with ERROR_SUCCESS,
// or convert it with HRESULT_FROM_WIN32 first.
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_OUTOFMEMORY = 14;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LSTATUS ERROR_MOD_NOT_FOUND = 126;
constexpr LSTATUS ERROR_PROC_NOT_FOUND = 127;
constexpr LSTATUS ERROR_MORE_DATA = 234;
// Ends an enumeration by index with RegEnumKeyExW or RegEnumValueW; it is the normal way out of
// such a loop, not an error.
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_BADDB = 1009;
constexpr LSTATUS ERROR_BADKEY = 1010;
constexpr LSTATUS ERROR_CANTREAD = 1012;
constexpr LSTATUS ERROR_CANTWRITE = 1013;
constexpr LSTATUS ERROR_REGISTRY_CORRUPT = 1015;
constexpr LSTATUS ERROR_KEY_DELETED = 1018;

// ---------------------------------------------------------------- VARIANT and friends

enum VARENUM : VARTYPE {
    VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7,
    VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13,
    VT_DECIMAL = 14, VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21,
    VT_INT = 22, VT_UINT = 23, VT_VOID = 24, VT_HRESULT = 25, VT_PTR = 26, VT_SAFEARRAY = 27,
    VT_CARRAY = 28, VT_USERDEFINED = 29, VT_LPSTR = 30, VT_LPWSTR = 31, VT_RECORD = 36,
    // Modifier bits are added to a base type: an array of doubles is 0x2000 | 5 = 0x2005, and
    // VT_TYPEMASK recovers the 5. A switch on the bare vt therefore misses arrays and references.
    VT_ARRAY = 0x2000, VT_BYREF = 0x4000, VT_RESERVED = 0x8000, VT_TYPEMASK = 0x0FFF,
};

// A fixed-point amount scaled by 10000, so 1.5 is held as int64 = 15000.
union CY {
    struct {
        uint32_t Lo;
        int32_t Hi;
    };
    int64_t int64;
};
static_assert(sizeof(CY) == 8);

constexpr BYTE DECIMAL_NEG = 0x80;
// A 96-bit unsigned integer in Hi32, Mid32 and Lo32, divided by 10 to the power of scale, with the
// sign held apart: -12.34 is Lo32 = 1234, scale = 2, sign = DECIMAL_NEG. The value starts after
// wReserved, which leaves those two bytes for a VARIANT's vt.
struct DECIMAL {
    USHORT wReserved;
    union {
        struct {
            BYTE scale;
            BYTE sign;
        };
        USHORT signscale;
    };
    ULONG Hi32;
    union {
        struct {
            ULONG Lo32;
            ULONG Mid32;
        };
        ULONGLONG Lo64;
    };
};
static_assert(sizeof(DECIMAL) == 16);

// The highest valid index is lLbound + cElements - 1, so 3 elements from lower bound 1 run from 1
// to 3. An empty dimension has cElements = 0 and an upper bound below the lower one.
struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// fFeatures bits
constexpr USHORT FADF_AUTO = 0x0001;
constexpr USHORT FADF_STATIC = 0x0002;
constexpr USHORT FADF_EMBEDDED = 0x0004;
constexpr USHORT FADF_FIXEDSIZE = 0x0010;
constexpr USHORT FADF_RECORD = 0x0020;
constexpr USHORT FADF_HAVEIID = 0x0040;
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
// This and the next three bits say that the elements own something, such as a string or an
// interface reference, so destroying or copying the array has to treat each element and not just
// the bytes.
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    // Counts the outstanding locks. Pair each SafeArrayLock or SafeArrayAccessData with its
    // unlock, since a locked array cannot be destroyed or resized.
    ULONG cLocks;
    PVOID pvData;
    // The first of cDims bounds that lie one after another in memory, so a SAFEARRAY with more
    // dimensions is larger than sizeof(SAFEARRAY).
    SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

struct IUnknown;
struct IDispatch;
struct IRecordInfo;

// A tagged value: read the union member that vt names, because the others alias the same bytes.
// With VT_BYREF set, the payload is a pointer to storage that the VARIANT does not own.
struct VARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                FLOAT fltVal;
                DOUBLE dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                LONGLONG* pllVal;
                FLOAT* pfltVal;
                DOUBLE* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                IUnknown** ppunkVal;
                IDispatch** ppdispVal;
                SAFEARRAY** pparray;
                VARIANT* pvarVal;
                PVOID byref;
                CHAR cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                DECIMAL* pdecVal;
                CHAR* pcVal;
                USHORT* puiVal;
                ULONG* pulVal;
                ULONGLONG* pullVal;
                INT* pintVal;
                UINT* puintVal;
                // The two pointers make this the widest payload, 16 bytes after the 8-byte header,
                // and so bring VARIANT to 24 bytes.
                struct {
                    PVOID pvRecord;
                    IRecordInfo* pRecInfo;
                };
            };
        };
        // Overlays the whole header, with wReserved on top of vt. Assigning decVal overwrites the
        // tag, so set vt to VT_DECIMAL after the value.
        DECIMAL decVal;
    };
};
static_assert(sizeof(VARIANT) == 24, "VARIANT is 24 bytes in a 64-bit process");
static_assert(offsetof(VARIANT, llVal) == 8);
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

// Arguments are stored last to first: for f(a, b), rgvarg[0] is b and rgvarg[1] is a. Named
// arguments come at the front, matched by position with rgdispidNamedArgs.
struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    // When not null, the receiver calls this to fill in the remaining fields before reading them.
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
// The name given to the new value in a property put, which is passed as a named argument with
// cNamedArgs at least 1.
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// VariantChangeType(Ex) flags
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
// Makes a conversion from bool to text give True or False in place of a number.
constexpr USHORT VARIANT_ALPHABOOL = 0x02;
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;

// Class contexts and apartment models
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD COINIT_MULTITHREADED = 0x0;
// Asks CoInitializeEx for a single-threaded apartment; a thread already initialised with the other
// model gets RPC_E_CHANGED_MODE.
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_NEUTRAL = 0x0000;

// Text conversion: the "ANSI" side is UTF-8.
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// Registry roots
using HKEY = struct HKEY__*;
// The roots are fixed marker values, not handles from an open call. They are macros because
// reinterpret_cast is not allowed in a constant expression.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
using PHKEY = HKEY*;
using REGSAM = DWORD;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
// Reported through the disposition argument of RegCreateKeyExW, which succeeds both for a new key
// and for an existing one.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// ---------------------------------------------------------------- threads, waits and message queues

using HANDLE = void*;
using LPHANDLE = HANDLE*;
using HWND = struct HWND__*;
using ATOM = WORD;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LONG_PTR = intptr_t;
using LPCSTR = const char*;
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<intptr_t>(-3)))

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_IO_COMPLETION = 0xC0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD CREATE_SUSPENDED = 0x4;

// MsgWaitForMultipleObjectsEx flags and queue-status masks
constexpr DWORD MWMO_WAITALL = 0x1;
constexpr DWORD MWMO_ALERTABLE = 0x2;
constexpr DWORD MWMO_INPUTAVAILABLE = 0x4;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
constexpr DWORD QS_ALLEVENTS = 0x04BF;
constexpr DWORD QS_ALLINPUT = 0x04FF;

// PeekMessage
constexpr UINT PM_NOREMOVE = 0x0;
constexpr UINT PM_REMOVE = 0x1;
constexpr UINT PM_NOYIELD = 0x2;

// Messages
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_USERDATA = -21;

constexpr LSTATUS ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LSTATUS ERROR_NOT_SUPPORTED = 50;
constexpr LSTATUS ERROR_ALREADY_EXISTS = 183;
constexpr LSTATUS ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr LSTATUS ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr LSTATUS ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr LSTATUS ERROR_INVALID_THREAD_ID = 1444;
constexpr LSTATUS ERROR_INTERNAL_ERROR = 1359;
constexpr LSTATUS ERROR_NOT_ENOUGH_QUOTA = 1816;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

// The window class records. The W and A forms differ only in the type of their two names, so
// each is one layout over that type.
template <class Text>
struct ZemWindowClassEx {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    void* hIcon;
    void* hCursor;
    void* hbrBackground;
    Text lpszMenuName;
    Text lpszClassName;
    void* hIconSm;
};
template <class Text>
struct ZemWindowClass {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    void* hIcon;
    void* hCursor;
    void* hbrBackground;
    Text lpszMenuName;
    Text lpszClassName;
};
using WNDCLASSEXW = ZemWindowClassEx<LPCOLESTR>;
using WNDCLASSEXA = ZemWindowClassEx<LPCSTR>;
using WNDCLASSW = ZemWindowClass<LPCOLESTR>;
using WNDCLASSA = ZemWindowClass<LPCSTR>;
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    void* hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCOLESTR lpszName;
    LPCOLESTR lpszClass;
    DWORD dwExStyle;
};

using HGLOBAL = void*;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr HRESULT RPC_E_DISCONNECTED = ZEM_HR(0x80010108);
constexpr HRESULT RPC_E_CALL_REJECTED = ZEM_HR(0x80010001);
constexpr HRESULT RPC_E_SERVERFAULT = ZEM_HR(0x80010105);
constexpr HRESULT RPC_E_INVALID_OBJECT = ZEM_HR(0x80010114);
constexpr HRESULT CO_E_OBJNOTCONNECTED = ZEM_HR(0x800401FD);
