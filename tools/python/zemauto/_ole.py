"""ctypes view of the platform library: the automation structures with their
binary layouts and the exported functions the script host calls."""

import ctypes as C
import os

S_OK = 0
S_FALSE = 1
DISP_E_EXCEPTION = -2147352567  # 0x80020009
DISP_E_PARAMNOTFOUND = -2147352572  # 0x80020004
DISP_E_MEMBERNOTFOUND = -2147352573  # 0x80020003
E_NOINTERFACE = -2147467262  # 0x80004002
E_NOTIMPL = -2147467263  # 0x80004001

CLSCTX_INPROC_SERVER = 0x1
COINIT_APARTMENTTHREADED = 0x2
LOCALE_USER_DEFAULT = 0x0400

DISPATCH_METHOD = 0x1
DISPATCH_PROPERTYGET = 0x2
DISPATCH_PROPERTYPUT = 0x4
DISPID_PROPERTYPUT = -3

VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR, VT_DISPATCH, VT_ERROR, VT_BOOL, \
    VT_VARIANT, VT_UNKNOWN, VT_DECIMAL = range(15)
VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT, VT_VOID, VT_HRESULT = range(16, 26)
VT_ARRAY = 0x2000
VT_BYREF = 0x4000

PARAMFLAG_FIN = 0x1
PARAMFLAG_FOUT = 0x2
PARAMFLAG_FRETVAL = 0x8

INVOKE_FUNC = 1
INVOKE_PROPERTYGET = 2
INVOKE_PROPERTYPUT = 4


class GUID(C.Structure):
    _fields_ = [("Data1", C.c_uint32), ("Data2", C.c_uint16), ("Data3", C.c_uint16), ("Data4", C.c_ubyte * 8)]

    @classmethod
    def parse(cls, text):
        import uuid
        raw = uuid.UUID(text).bytes_le
        guid = cls()
        C.memmove(C.byref(guid), raw, 16)
        return guid

    def __eq__(self, other):
        return bytes(self) == bytes(other)

    def __hash__(self):
        return hash(bytes(self))


class _VariantValue(C.Union):
    _fields_ = [("llVal", C.c_int64), ("ullVal", C.c_uint64), ("lVal", C.c_int32), ("ulVal", C.c_uint32),
                ("iVal", C.c_int16), ("uiVal", C.c_uint16), ("cVal", C.c_int8), ("bVal", C.c_uint8),
                ("boolVal", C.c_int16), ("scode", C.c_int32), ("fltVal", C.c_float), ("dblVal", C.c_double),
                ("ptr", C.c_void_p), ("record", C.c_void_p * 2)]


class VARIANT(C.Structure):
    _anonymous_ = ("u",)
    _fields_ = [("vt", C.c_uint16), ("r1", C.c_uint16), ("r2", C.c_uint16), ("r3", C.c_uint16),
                ("u", _VariantValue)]


assert C.sizeof(VARIANT) == 24


class DISPPARAMS(C.Structure):
    _fields_ = [("rgvarg", C.POINTER(VARIANT)), ("rgdispidNamedArgs", C.POINTER(C.c_int32)),
                ("cArgs", C.c_uint32), ("cNamedArgs", C.c_uint32)]


class EXCEPINFO(C.Structure):
    _fields_ = [("wCode", C.c_uint16), ("wReserved", C.c_uint16), ("bstrSource", C.c_void_p),
                ("bstrDescription", C.c_void_p), ("bstrHelpFile", C.c_void_p), ("dwHelpContext", C.c_uint32),
                ("pvReserved", C.c_void_p), ("pfnDeferredFillIn", C.c_void_p), ("scode", C.c_int32)]


class TYPEDESC(C.Structure):
    _fields_ = [("operand", C.c_void_p), ("vt", C.c_uint16)]


class ELEMDESC(C.Structure):
    _fields_ = [("tdesc", TYPEDESC), ("pparamdescex", C.c_void_p), ("wParamFlags", C.c_uint16)]


class FUNCDESC(C.Structure):
    _fields_ = [("memid", C.c_int32), ("lprgscode", C.c_void_p), ("lprgelemdescParam", C.POINTER(ELEMDESC)),
                ("funckind", C.c_int32), ("invkind", C.c_int32), ("callconv", C.c_int32), ("cParams", C.c_int16),
                ("cParamsOpt", C.c_int16), ("oVft", C.c_int16), ("cScodes", C.c_int16), ("elemdescFunc", ELEMDESC),
                ("wFuncFlags", C.c_uint16)]


class TYPEATTR(C.Structure):
    _fields_ = [("guid", GUID), ("lcid", C.c_uint32), ("dwReserved", C.c_uint32), ("memidConstructor", C.c_int32),
                ("memidDestructor", C.c_int32), ("lpstrSchema", C.c_void_p), ("cbSizeInstance", C.c_uint32),
                ("typekind", C.c_int32), ("cFuncs", C.c_uint16), ("cVars", C.c_uint16), ("cImplTypes", C.c_uint16),
                ("cbSizeVft", C.c_uint16), ("cbAlignment", C.c_uint16), ("wTypeFlags", C.c_uint16),
                ("wMajorVerNum", C.c_uint16), ("wMinorVerNum", C.c_uint16), ("tdescAlias", TYPEDESC),
                ("idldescType", C.c_void_p * 2)]


IID_IUnknown = GUID.parse("00000000-0000-0000-C000-000000000046")
IID_IDispatch = GUID.parse("00020400-0000-0000-C000-000000000046")
IID_IConnectionPointContainer = GUID.parse("B196B284-BAB4-101A-B69C-00AA00341D07")
IID_IConnectionPoint = GUID.parse("B196B286-BAB4-101A-B69C-00AA00341D07")
GUID_NULL = GUID()


def _candidate_folders():
    """Where the platform library may be, in the order it is looked for."""
    if os.environ.get("ZEMWMA_BIN"):
        yield os.environ["ZEMWMA_BIN"]
        return
    # zemwma on the search path: its modules sit beside its real file (bin/zemwma is a link to it).
    for entry in os.environ.get("PATH", "").split(os.pathsep):
        candidate = os.path.join(entry or ".", "zemwma")
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            yield os.path.dirname(os.path.realpath(candidate))
    # This package installed by cmake --install: PREFIX/lib/python3/dist-packages/zemauto.
    here = os.path.dirname(os.path.realpath(__file__))
    for prefix in (os.path.normpath(os.path.join(here, "..", "..", "..", "..")), "/usr/local", "/usr"):
        lib = os.path.join(prefix, "lib")
        if os.path.isdir(lib):
            for child in sorted(os.listdir(lib)):
                yield os.path.join(lib, child, "zemaudio")
            yield os.path.join(lib, "zemaudio")


def library_folder():
    """The folder of the platform library and the modules installed with it."""
    looked = []
    for folder in _candidate_folders():
        if os.path.isfile(os.path.join(folder, "libzemole.so")):
            return os.path.realpath(folder)
        looked.append(folder)
    if os.environ.get("ZEMWMA_BIN"):
        raise OSError(f"ZEMWMA_BIN names {os.environ['ZEMWMA_BIN']}, which holds no libzemole.so")
    raise OSError("cannot find the ZemAudioFileWMA3 installation (libzemole.so): install it, put its zemwma on "
                  "PATH, or set ZEMWMA_BIN to the folder of the built products; looked in " +
                  ", ".join(dict.fromkeys(looked)))


def _library_path():
    return os.path.join(library_folder(), "libzemole.so")


class MSG(C.Structure):
    _fields_ = [("hwnd", C.c_void_p), ("message", C.c_uint32), ("wParam", C.c_size_t), ("lParam", C.c_ssize_t),
                ("time", C.c_uint32), ("pt_x", C.c_int32), ("pt_y", C.c_int32)]


INFINITE = 0xFFFFFFFF
WAIT_TIMEOUT = 258
QS_ALLINPUT = 0x04FF
MWMO_INPUTAVAILABLE = 0x4
PM_REMOVE = 0x1
WM_QUIT = 0x0012

_lib = None


def lib():
    """The platform library, loaded on first use."""
    global _lib
    if _lib is None:
        ole = C.CDLL(_library_path())
        signatures = {
            "CoInitializeEx": (C.c_int32, [C.c_void_p, C.c_uint32]),
            "CLSIDFromProgID": (C.c_int32, [C.c_char_p, C.POINTER(GUID)]),
            "CoCreateInstance": (C.c_int32, [C.POINTER(GUID), C.c_void_p, C.c_uint32, C.POINTER(GUID),
                                             C.POINTER(C.c_void_p)]),
            "SysAllocStringByteLen": (C.c_void_p, [C.c_char_p, C.c_uint32]),
            "SysFreeString": (None, [C.c_void_p]),
            "SysStringLen": (C.c_uint32, [C.c_void_p]),
            "VariantInit": (None, [C.POINTER(VARIANT)]),
            "VariantClear": (C.c_int32, [C.POINTER(VARIANT)]),
            "VariantChangeType": (C.c_int32, [C.POINTER(VARIANT), C.POINTER(VARIANT), C.c_uint16, C.c_uint16]),
            "SafeArrayCreateVector": (C.c_void_p, [C.c_uint16, C.c_int32, C.c_uint32]),
            "SafeArrayAccessData": (C.c_int32, [C.c_void_p, C.POINTER(C.c_void_p)]),
            "SafeArrayUnaccessData": (C.c_int32, [C.c_void_p]),
            "SafeArrayGetLBound": (C.c_int32, [C.c_void_p, C.c_uint32, C.POINTER(C.c_int32)]),
            "SafeArrayGetUBound": (C.c_int32, [C.c_void_p, C.c_uint32, C.POINTER(C.c_int32)]),
            "SafeArrayGetDim": (C.c_uint32, [C.c_void_p]),
            "SafeArrayGetElemsize": (C.c_uint32, [C.c_void_p]),
            "GetErrorInfo": (C.c_int32, [C.c_uint32, C.POINTER(C.c_void_p)]),
            "MsgWaitForMultipleObjectsEx": (C.c_uint32, [C.c_uint32, C.c_void_p, C.c_uint32, C.c_uint32,
                                                         C.c_uint32]),
            "PeekMessageW": (C.c_int32, [C.POINTER(MSG), C.c_void_p, C.c_uint32, C.c_uint32, C.c_uint32]),
            "TranslateMessage": (C.c_int32, [C.POINTER(MSG)]),
            "DispatchMessageW": (C.c_ssize_t, [C.POINTER(MSG)]),
            "PostQuitMessage": (None, [C.c_int]),
            "GetCurrentThreadId": (C.c_uint32, []),
            "RegGetValueW": (C.c_int32, [C.c_void_p, C.c_char_p, C.c_char_p, C.c_uint32, C.c_void_p, C.c_void_p,
                                         C.POINTER(C.c_uint32)]),
            "ZemRegistryBeginChanges": (C.c_int32, []),
            "ZemRegistryEndChanges": (C.c_int32, [C.c_int32]),
            "ZemRegistryFilePath": (C.c_char_p, []),
        }
        for name, (restype, argtypes) in signatures.items():
            function = getattr(ole, name)
            function.restype = restype
            function.argtypes = argtypes
        _lib = ole
    return _lib


def wide(text):
    """A NUL-terminated UTF-16 buffer for an LPOLESTR argument."""
    return C.create_string_buffer(text.encode("utf-16-le") + b"\0\0")


def alloc_bstr(text):
    data = text.encode("utf-16-le")
    bstr = lib().SysAllocStringByteLen(data, len(data))
    if not bstr and data:
        raise MemoryError("SysAllocStringByteLen")
    return bstr


def read_bstr(bstr):
    if not bstr:
        return ""
    length = lib().SysStringLen(bstr)
    return C.string_at(bstr, length * 2).decode("utf-16-le", errors="replace")


def method(pointer, slot, restype, *argtypes):
    """The vtable method at `slot` of a COM object, bound to it."""
    vtable = C.cast(pointer, C.POINTER(C.POINTER(C.c_void_p)))[0]
    prototype = C.CFUNCTYPE(restype, C.c_void_p, *argtypes)
    function = prototype(vtable[slot])
    return lambda *args: function(pointer, *args)


def add_ref(pointer):
    return method(pointer, 1, C.c_uint32)()


def release(pointer):
    return method(pointer, 2, C.c_uint32)()


def query_interface(pointer, iid):
    out = C.c_void_p()
    hr = method(pointer, 0, C.c_int32, C.POINTER(GUID), C.POINTER(C.c_void_p))(C.byref(iid), C.byref(out))
    return hr, out.value
