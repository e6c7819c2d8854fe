"""Python values to VARIANTs and back, as script bridges convert them."""

import ctypes as C

from . import _ole as ole

_I4_MIN, _I4_MAX = -(1 << 31), (1 << 31) - 1


def _bytes_to_safearray(data):
    array = ole.lib().SafeArrayCreateVector(ole.VT_UI1, 0, len(data))
    if not array:
        raise MemoryError("SafeArrayCreateVector")
    if data:
        pointer = C.c_void_p()
        ole.lib().SafeArrayAccessData(array, C.byref(pointer))
        C.memmove(pointer, bytes(data), len(data))
        ole.lib().SafeArrayUnaccessData(array)
    return array


def _safearray_to_bytes(array):
    if not array or ole.lib().SafeArrayGetDim(array) != 1:
        return b""
    lower, upper = C.c_int32(), C.c_int32()
    ole.lib().SafeArrayGetLBound(array, 1, C.byref(lower))
    ole.lib().SafeArrayGetUBound(array, 1, C.byref(upper))
    count = max(0, upper.value - lower.value + 1)
    pointer = C.c_void_p()
    if count == 0 or ole.lib().SafeArrayAccessData(array, C.byref(pointer)) < 0:
        return b""
    try:
        return C.string_at(pointer, count)
    finally:
        ole.lib().SafeArrayUnaccessData(array)


def fill(variant, value):
    """Writes `value` into an empty VARIANT; the VARIANT then owns what it holds."""
    from ._dispatch import Dispatch  # a Dispatch object travels as its IDispatch
    if value is None:
        variant.vt = ole.VT_NULL
    elif isinstance(value, bool):
        variant.vt = ole.VT_BOOL
        variant.boolVal = -1 if value else 0
    elif isinstance(value, int):
        if _I4_MIN <= value <= _I4_MAX:
            variant.vt = ole.VT_I4
            variant.lVal = value
        else:
            variant.vt = ole.VT_I8
            variant.llVal = value
    elif isinstance(value, float):
        variant.vt = ole.VT_R8
        variant.dblVal = value
    elif isinstance(value, str):
        variant.ptr = ole.alloc_bstr(value)
        variant.vt = ole.VT_BSTR
    elif isinstance(value, (bytes, bytearray, memoryview)):
        variant.ptr = _bytes_to_safearray(bytes(value))
        variant.vt = ole.VT_ARRAY | ole.VT_UI1
    elif isinstance(value, Dispatch):
        ole.add_ref(value._pointer)
        variant.ptr = value._pointer
        variant.vt = ole.VT_DISPATCH
    elif hasattr(value, "as_dispatch_pointer"):
        pointer = value.as_dispatch_pointer()
        ole.add_ref(pointer)
        variant.ptr = pointer
        variant.vt = ole.VT_DISPATCH
    else:
        raise TypeError(f"no automation type for {type(value).__name__}")


def value_of(variant):
    """The Python value a VARIANT holds (it stays the VARIANT's)."""
    from ._dispatch import Dispatch
    vt = variant.vt
    if vt & ole.VT_BYREF and vt & 0xFFF == ole.VT_VARIANT:
        return value_of(C.cast(variant.ptr, C.POINTER(ole.VARIANT))[0])
    if vt in (ole.VT_EMPTY, ole.VT_NULL):
        return None
    if vt == ole.VT_BOOL:
        return variant.boolVal != 0
    simple = {ole.VT_I1: "cVal", ole.VT_UI1: "bVal", ole.VT_I2: "iVal", ole.VT_UI2: "uiVal", ole.VT_I4: "lVal",
              ole.VT_INT: "lVal", ole.VT_UI4: "ulVal", ole.VT_UINT: "ulVal", ole.VT_I8: "llVal", ole.VT_UI8: "ullVal",
              ole.VT_R4: "fltVal", ole.VT_R8: "dblVal", ole.VT_DATE: "dblVal", ole.VT_ERROR: "scode"}
    if vt in simple:
        return getattr(variant, simple[vt])
    if vt == ole.VT_BSTR:
        return ole.read_bstr(variant.ptr)
    if vt == ole.VT_ARRAY | ole.VT_UI1:
        return _safearray_to_bytes(variant.ptr)
    if vt in (ole.VT_DISPATCH, ole.VT_UNKNOWN):
        if not variant.ptr:
            return None
        hr, dispatch = ole.query_interface(variant.ptr, ole.IID_IDispatch)
        if hr < 0:
            return None
        return Dispatch._adopt(dispatch)
    text = ole.VARIANT()
    if ole.lib().VariantChangeType(C.byref(text), C.byref(variant), 0, ole.VT_BSTR) >= 0:
        try:
            return ole.read_bstr(text.ptr)
        finally:
            ole.lib().VariantClear(C.byref(text))
    raise TypeError(f"no Python value for VARTYPE {vt:#x}")


def missing(variant):
    """The marker of an omitted optional argument."""
    variant.vt = ole.VT_ERROR
    variant.scode = ole.DISP_E_PARAMNOTFOUND
