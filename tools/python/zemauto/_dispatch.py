"""An automation object reached only through IDispatch: names are looked up
with GetIDsOfNames and every call, property get and assignment is an Invoke."""

import ctypes as C

from . import _install
from . import _ole as ole
from . import _variant


class ComError(Exception):
    """A failed call: the HRESULT and, when the object set one, its error object's texts."""

    def __init__(self, hresult, description="", source=""):
        self.hresult = hresult & 0xFFFFFFFF
        self.description = description
        self.source = source
        super().__init__(f"{self.hresult:#010x}" + (f": {description}" if description else ""))


def check(hr, what):
    if hr < 0:
        raise ComError(hr, what)
    return hr


FUNCFLAG_FRESTRICTED = 0x1
FUNCFLAG_FHIDDEN = 0x40


def _member_name(info, memid):
    """ITypeInfo::GetDocumentation's name of a member, or None."""
    name = C.c_void_p()
    get_doc = ole.method(info, 12, C.c_int32, C.c_int32, C.POINTER(C.c_void_p), C.c_void_p, C.c_void_p, C.c_void_p)
    if get_doc(memid, C.byref(name), None, None, None) < 0:
        return None
    try:
        return ole.read_bstr(name.value)
    finally:
        ole.lib().SysFreeString(name.value)


class _Signature:
    """What a member's type information says of its parameters (dispatch form)."""

    def __init__(self, invkinds, params, has_result):
        self.invkinds = invkinds  # INVOKE_* kinds declared under the DISPID
        self.params = params  # wParamFlags of each parameter of the get or method
        self.has_result = has_result


class Dispatch:
    def __init__(self, prog_id):
        ole.lib().CoInitializeEx(None, ole.COINIT_APARTMENTTHREADED)
        clsid = ole.GUID()
        hr = ole.lib().CLSIDFromProgID(ole.wide(prog_id), C.byref(clsid))
        if hr < 0 and (hr & 0xFFFFFFFF) in _install.REGISTRATION_FAILURES:
            # As zemwma does: an installation registers its own modules on first use.
            _install.register_modules()
            hr = ole.lib().CLSIDFromProgID(ole.wide(prog_id), C.byref(clsid))
        check(hr, f"no class is registered as {prog_id} in {_install.registry_file()}")
        if _install.needs_registration(clsid):
            _install.register_modules()
        pointer = C.c_void_p()
        hr = ole.lib().CoCreateInstance(C.byref(clsid), None, ole.CLSCTX_INPROC_SERVER, C.byref(ole.IID_IDispatch),
                                        C.byref(pointer))
        if hr < 0 and (hr & 0xFFFFFFFF) in _install.REGISTRATION_FAILURES:
            raise ComError(hr, _install.explain(clsid, prog_id, hr & 0xFFFFFFFF))
        check(hr, f"CoCreateInstance {prog_id}")
        self._init(pointer.value)

    @classmethod
    def _adopt(cls, pointer):
        """Wraps an IDispatch pointer whose reference becomes the wrapper's."""
        obj = cls.__new__(cls)
        obj._init(pointer)
        return obj

    def _init(self, pointer):
        object.__setattr__(self, "_pointer", pointer)
        object.__setattr__(self, "_ids", {})
        object.__setattr__(self, "_signatures", None)
        object.__setattr__(self, "_names", [])

    def __del__(self):
        pointer = self.__dict__.get("_pointer")
        if pointer:
            self.__dict__["_pointer"] = None
            try:
                ole.release(pointer)
            except Exception:  # the interpreter may be shutting down
                pass

    # ---- IDispatch

    def _id_of(self, name):
        if name in self._ids:
            return self._ids[name]
        names = (C.c_void_p * 1)()
        buffer = ole.wide(name)
        names[0] = C.cast(buffer, C.c_void_p)
        dispid = C.c_int32(-1)
        get_ids = ole.method(self._pointer, 5, C.c_int32, C.POINTER(ole.GUID), C.c_void_p, C.c_uint32, C.c_uint32,
                             C.POINTER(C.c_int32))
        hr = get_ids(C.byref(ole.GUID_NULL), names, 1, ole.LOCALE_USER_DEFAULT, C.byref(dispid))
        if hr < 0:
            raise AttributeError(f"{name}: {ComError(hr)}")
        self._ids[name] = dispid.value
        return dispid.value

    def _type_info(self):
        info = C.c_void_p()
        get = ole.method(self._pointer, 4, C.c_int32, C.c_uint32, C.c_uint32, C.POINTER(C.c_void_p))
        if get(0, ole.LOCALE_USER_DEFAULT, C.byref(info)) < 0 or not info.value:
            return None
        return info.value

    def _load_signatures(self):
        signatures = {}
        names = set()
        info = self._type_info()
        if info:
            try:
                attr = C.POINTER(ole.TYPEATTR)()
                if ole.method(info, 3, C.c_int32, C.POINTER(C.POINTER(ole.TYPEATTR)))(C.byref(attr)) >= 0:
                    count = attr[0].cFuncs
                    ole.method(info, 19, None, C.POINTER(ole.TYPEATTR))(attr)
                    get_desc = ole.method(info, 5, C.c_int32, C.c_uint32, C.POINTER(C.POINTER(ole.FUNCDESC)))
                    release_desc = ole.method(info, 20, None, C.POINTER(ole.FUNCDESC))
                    for index in range(count):
                        desc = C.POINTER(ole.FUNCDESC)()
                        if get_desc(index, C.byref(desc)) < 0:
                            continue
                        d = desc[0]
                        if not d.wFuncFlags & (FUNCFLAG_FRESTRICTED | FUNCFLAG_FHIDDEN):
                            name = _member_name(info, d.memid)
                            if name:
                                names.add(name)
                        entry = signatures.setdefault(d.memid, _Signature(set(), [], False))
                        entry.invkinds.add(d.invkind)
                        if d.invkind in (ole.INVOKE_FUNC, ole.INVOKE_PROPERTYGET):
                            entry.params = [d.lprgelemdescParam[p].wParamFlags for p in range(d.cParams)]
                            entry.has_result = d.elemdescFunc.tdesc.vt not in (ole.VT_VOID, ole.VT_HRESULT)
                        release_desc(desc)
            finally:
                ole.release(info)
        object.__setattr__(self, "_signatures", signatures)
        object.__setattr__(self, "_names", sorted(names))

    def _signature(self, dispid):
        if self._signatures is None:
            self._load_signatures()
        return self._signatures.get(dispid)

    def _invoke(self, dispid, flags, args, named=()):
        """Invoke with `args` in declaration order; the result VARIANT's Python value."""
        count = len(args)
        rgvarg = (ole.VARIANT * max(count, 1))()
        # Arguments are passed last first.
        for position, arg in enumerate(args):
            target = rgvarg[count - 1 - position]
            if isinstance(arg, ole.VARIANT):
                C.memmove(C.byref(target), C.byref(arg), C.sizeof(ole.VARIANT))
            else:
                _variant.fill(target, arg)
        named_ids = (C.c_int32 * max(len(named), 1))(*named)
        params = ole.DISPPARAMS(rgvarg if count else None, named_ids if named else None, count, len(named))
        result = ole.VARIANT()
        excep = ole.EXCEPINFO()
        arg_err = C.c_uint32(0)
        invoke = ole.method(self._pointer, 6, C.c_int32, C.c_int32, C.POINTER(ole.GUID), C.c_uint32, C.c_uint16,
                            C.POINTER(ole.DISPPARAMS), C.POINTER(ole.VARIANT), C.POINTER(ole.EXCEPINFO),
                            C.POINTER(C.c_uint32))
        try:
            hr = invoke(dispid, C.byref(ole.GUID_NULL), ole.LOCALE_USER_DEFAULT, flags, C.byref(params),
                        C.byref(result), C.byref(excep), C.byref(arg_err))
            if hr == ole.DISP_E_EXCEPTION:
                raise ComError(excep.scode, ole.read_bstr(excep.bstrDescription), ole.read_bstr(excep.bstrSource))
            if hr < 0:
                raise ComError(hr)
            return _variant.value_of(result)
        finally:
            for field in ("bstrSource", "bstrDescription", "bstrHelpFile"):
                ole.lib().SysFreeString(getattr(excep, field))
            ole.lib().VariantClear(C.byref(result))
            for position in range(count):
                ole.lib().VariantClear(C.byref(rgvarg[position]))

    def _call(self, dispid, args):
        signature = self._signature(dispid)
        if signature is None:
            return self._invoke(dispid, ole.DISPATCH_METHOD | ole.DISPATCH_PROPERTYGET, list(args))
        # [out] parameters are not given by the caller: each gets a by-reference
        # VARIANT whose value comes back with the result.
        given = list(args)
        passed, holders = [], []
        for flags in signature.params:
            if flags & ole.PARAMFLAG_FOUT:
                holder = ole.VARIANT()
                if flags & ole.PARAMFLAG_FIN and given:
                    _variant.fill(holder, given.pop(0))
                holders.append(holder)
                ref = ole.VARIANT()
                ref.vt = ole.VT_BYREF | ole.VT_VARIANT
                ref.ptr = C.addressof(holder)
                passed.append(ref)
            elif given:
                passed.append(given.pop(0))
            else:
                marker = ole.VARIANT()
                _variant.missing(marker)
                passed.append(marker)
        if given:
            raise TypeError(f"{len(given)} argument(s) too many")
        while passed and isinstance(passed[-1], ole.VARIANT) and passed[-1].vt == ole.VT_ERROR:
            passed.pop()  # trailing omitted arguments are simply left out
        try:
            result = self._invoke(dispid, ole.DISPATCH_METHOD | ole.DISPATCH_PROPERTYGET, passed)
            outputs = [_variant.value_of(holder) for holder in holders]
        finally:
            for holder in holders:
                ole.lib().VariantClear(C.byref(holder))
        values = ([result] if signature.has_result else []) + outputs
        if not values:
            return None
        return values[0] if len(values) == 1 else tuple(values)

    # ---- Python attribute protocol

    def __dir__(self):
        """The object's members, from its type information, so that dir() and completion show them."""
        if self._signatures is None:
            self._load_signatures()
        return sorted(set(self._names) | {"as_dispatch_pointer"})

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        dispid = self._id_of(name)
        signature = self._signature(dispid)
        if signature is not None and ole.INVOKE_PROPERTYGET in signature.invkinds and not signature.params:
            return self._invoke(dispid, ole.DISPATCH_PROPERTYGET, [])
        return lambda *args: self._call(dispid, args)

    def __setattr__(self, name, value):
        if name.startswith("_"):
            object.__setattr__(self, name, value)
            return
        self._invoke(self._id_of(name), ole.DISPATCH_PROPERTYPUT, [value], named=(ole.DISPID_PROPERTYPUT,))

    def as_dispatch_pointer(self):
        return self._pointer
