"""What every COM object made here with ctypes shares: the IUnknown and IDispatch slots at the
head of its vtable, its reference count, and the set that keeps it alive while its caller holds
a reference."""

import ctypes as C

from . import _ole as ole

_QueryInterface = C.CFUNCTYPE(C.c_int32, C.c_void_p, C.POINTER(ole.GUID), C.POINTER(C.c_void_p))
_AddRef = C.CFUNCTYPE(C.c_uint32, C.c_void_p)
_Release = C.CFUNCTYPE(C.c_uint32, C.c_void_p)
_GetTypeInfoCount = C.CFUNCTYPE(C.c_int32, C.c_void_p, C.POINTER(C.c_uint32))
_GetTypeInfo = C.CFUNCTYPE(C.c_int32, C.c_void_p, C.c_uint32, C.c_uint32, C.POINTER(C.c_void_p))

_live = set()  # an object lives while its caller holds it


class DispatchObject:
    """An object answering IUnknown, IDispatch and `iid`, without type information. `slots` are
    the (prototype, method) pairs of its vtable from GetIDsOfNames on."""

    def __init__(self, iid, slots):
        self._iid = iid
        self._refs = 0
        head = [(_QueryInterface, self._query), (_AddRef, self._add_ref), (_Release, self._release),
                (_GetTypeInfoCount, self._type_info_count), (_GetTypeInfo, self._type_info)]
        self._callbacks = [prototype(method) for prototype, method in head + list(slots)]
        self._vtable = (C.c_void_p * len(self._callbacks))(*[C.cast(f, C.c_void_p) for f in self._callbacks])
        self._object = (C.c_void_p * 1)(C.cast(self._vtable, C.c_void_p))
        self.pointer = C.addressof(self._object)

    def as_dispatch_pointer(self):
        return self.pointer

    def _query(self, _this, riid, out):
        if riid[0] in (ole.IID_IUnknown, ole.IID_IDispatch, self._iid):
            self._add_ref(None)
            out[0] = self.pointer
            return ole.S_OK
        out[0] = None
        return ole.E_NOINTERFACE

    def _add_ref(self, _this):
        self._refs += 1
        _live.add(self)
        return self._refs

    def _release(self, _this):
        self._refs -= 1
        if self._refs == 0:
            _live.discard(self)
        return self._refs

    def _type_info_count(self, _this, count):
        count[0] = 0  # no type information: the caller uses the vtable or knows the DISPIDs
        return ole.S_OK

    def _type_info(self, _this, _index, _lcid, out):
        out[0] = None
        return ole.E_NOTIMPL
