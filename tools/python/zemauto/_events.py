"""Event sinks: an IDispatch made with ctypes that hands each event to a
Python handler, connected through the object's connection point."""

import ctypes as C
import traceback

from . import _ole as ole
from . import _variant
from ._com_object import DispatchObject
from ._dispatch import ComError, check

_E_FAIL = -2147467259  # 0x80004005

_GetIDsOfNames = C.CFUNCTYPE(C.c_int32, C.c_void_p, C.POINTER(ole.GUID), C.c_void_p, C.c_uint32, C.c_uint32,
                             C.POINTER(C.c_int32))
_Invoke = C.CFUNCTYPE(C.c_int32, C.c_void_p, C.c_int32, C.POINTER(ole.GUID), C.c_uint32, C.c_uint16,
                      C.POINTER(ole.DISPPARAMS), C.POINTER(ole.VARIANT), C.POINTER(ole.EXCEPINFO),
                      C.POINTER(C.c_uint32))


class _Sink(DispatchObject):
    def __init__(self, handler, event_iid, names):
        self.handler = handler
        self.names = names
        super().__init__(event_iid, [(_GetIDsOfNames, self._ids_of_names), (_Invoke, self._invoke)])

    def _ids_of_names(self, _this, _riid, _names, _count, _lcid, _ids):
        return ole.E_NOTIMPL

    def _invoke(self, _this, dispid, _riid, _lcid, _flags, params, result, _excep, _arg_err):
        try:
            p = params[0]
            args = [_variant.value_of(p.rgvarg[i]) for i in reversed(range(p.cArgs))]
            name = self.names.get(dispid, str(dispid))
            target = getattr(self.handler, "On" + name, None) or getattr(self.handler, name, None)
            value = target(*args) if target else self.handler(name, *args)
            if result and value is not None:
                _variant.fill(result[0], value)
            return ole.S_OK
        except Exception:  # an exception must not cross into the caller's frames
            traceback.print_exc()
            return _E_FAIL


def _event_names(obj, event_iid):
    """DISPID -> name of the event interface, from the object's own library."""
    names = {}
    info = obj._type_info()
    if not info:
        return names
    lib = C.c_void_p()
    try:
        if ole.method(info, 18, C.c_int32, C.POINTER(C.c_void_p), C.POINTER(C.c_uint32))(C.byref(lib), None) < 0:
            return names
    finally:
        ole.release(info)
    events = C.c_void_p()
    try:
        if ole.method(lib.value, 6, C.c_int32, C.POINTER(ole.GUID), C.POINTER(C.c_void_p))(
                C.byref(event_iid), C.byref(events)) < 0:
            return names
    finally:
        ole.release(lib.value)
    try:
        attr = C.POINTER(ole.TYPEATTR)()
        if ole.method(events.value, 3, C.c_int32, C.POINTER(C.POINTER(ole.TYPEATTR)))(C.byref(attr)) < 0:
            return names
        count = attr[0].cFuncs
        ole.method(events.value, 19, None, C.POINTER(ole.TYPEATTR))(attr)
        get_desc = ole.method(events.value, 5, C.c_int32, C.c_uint32, C.POINTER(C.POINTER(ole.FUNCDESC)))
        release_desc = ole.method(events.value, 20, None, C.POINTER(ole.FUNCDESC))
        document = ole.method(events.value, 12, C.c_int32, C.c_int32, C.POINTER(C.c_void_p), C.c_void_p,
                              C.c_void_p, C.c_void_p)
        for index in range(count):
            desc = C.POINTER(ole.FUNCDESC)()
            if get_desc(index, C.byref(desc)) < 0:
                continue
            memid = desc[0].memid
            release_desc(desc)
            name = C.c_void_p()
            if document(memid, C.byref(name), None, None, None) >= 0:
                names[memid] = ole.read_bstr(name.value)
                ole.lib().SysFreeString(name.value)
    finally:
        ole.release(events.value)
    return names


class Connection:
    """One advised sink; close() (or leaving a with block) disconnects it."""

    def __init__(self, point, cookie, sink):
        self._point, self.cookie, self._sink = point, cookie, sink

    def close(self):
        if self._point:
            point, self._point = self._point, None
            try:
                check(ole.method(point, 6, C.c_int32, C.c_uint32)(self.cookie), "Unadvise")
            finally:
                ole.release(point)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def advise(obj, handler):
    """Connects `handler` to the events of `obj`: its method On<Event> (or <Event>) is
    called for each event, or, for a plain callable, handler(event_name, *args)."""
    hr, container = ole.query_interface(obj._pointer, ole.IID_IConnectionPointContainer)
    check(hr, "the object raises no events")
    try:
        points = C.c_void_p()
        check(ole.method(container, 3, C.c_int32, C.POINTER(C.c_void_p))(C.byref(points)), "EnumConnectionPoints")
    finally:
        ole.release(container)
    point = C.c_void_p()
    fetched = C.c_uint32(0)
    try:
        ole.method(points.value, 3, C.c_int32, C.c_uint32, C.POINTER(C.c_void_p), C.POINTER(C.c_uint32))(
            1, C.byref(point), C.byref(fetched))
    finally:
        ole.release(points.value)
    if fetched.value != 1 or not point.value:
        raise ComError(-2147220992, "the object has no connection point")  # CONNECT_E_NOCONNECTION
    event_iid = ole.GUID()
    try:
        check(ole.method(point.value, 3, C.c_int32, C.POINTER(ole.GUID))(C.byref(event_iid)),
              "GetConnectionInterface")
        sink = _Sink(handler, event_iid, _event_names(obj, event_iid))
        cookie = C.c_uint32(0)
        check(ole.method(point.value, 5, C.c_int32, C.c_void_p, C.POINTER(C.c_uint32))(sink.pointer,
                                                                                        C.byref(cookie)), "Advise")
    except Exception:
        ole.release(point.value)
        raise
    return Connection(point.value, cookie.value, sink)
