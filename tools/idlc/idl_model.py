"""Meaning of a parsed IDL file: checked types, slots, flags and library layout.

The model is what both the C++ header and the type library are made from, so
every rule that makes a declaration invalid is enforced here, once, with the
file and line of the offending declaration.
"""

import struct
from dataclasses import dataclass, field

import automation_constants as ac
from idl_lexer import IdlError
from idl_parser import CoclassDecl, DispinterfaceDecl, InterfaceDecl

# IDL spelling -> (VT code, C++ spelling) for the scalar automation types.
_SCALARS = {
    "long": ("VT_I4", "LONG"),
    "short": ("VT_I2", "SHORT"),
    "int": ("VT_INT", "INT"),
    "hyper": ("VT_I8", "LONGLONG"),
    "__int64": ("VT_I8", "LONGLONG"),
    "char": ("VT_I1", "CHAR"),
    "signed char": ("VT_I1", "CHAR"),
    "unsigned char": ("VT_UI1", "BYTE"),
    "byte": ("VT_UI1", "BYTE"),
    "unsigned short": ("VT_UI2", "USHORT"),
    "unsigned long": ("VT_UI4", "ULONG"),
    "unsigned int": ("VT_UINT", "UINT"),
    "unsigned hyper": ("VT_UI8", "ULONGLONG"),
    "unsigned __int64": ("VT_UI8", "ULONGLONG"),
    "float": ("VT_R4", "FLOAT"),
    "double": ("VT_R8", "DOUBLE"),
    "DATE": ("VT_DATE", "DATE"),
    "SCODE": ("VT_ERROR", "SCODE"),
    "VARIANT_BOOL": ("VT_BOOL", "VARIANT_BOOL"),
    "BSTR": ("VT_BSTR", "BSTR"),
    "VARIANT": ("VT_VARIANT", "VARIANT"),
}
_RETURN_ONLY = {"HRESULT": ("VT_HRESULT", "HRESULT"), "void": ("VT_VOID", "void")}
_INTEGER_RANGES = {
    "VT_I1": (-(1 << 7), (1 << 7) - 1), "VT_I2": (-(1 << 15), (1 << 15) - 1),
    "VT_I4": (-(1 << 31), (1 << 31) - 1), "VT_INT": (-(1 << 31), (1 << 31) - 1),
    "VT_I8": (-(1 << 63), (1 << 63) - 1), "VT_UI1": (0, 255), "VT_UI2": (0, 65535),
    "VT_UI4": (0, (1 << 32) - 1), "VT_UINT": (0, (1 << 32) - 1), "VT_UI8": (0, (1 << 64) - 1),
    "VT_ERROR": (-(1 << 31), (1 << 32) - 1), "VT_BOOL": (-1, 0),
}

_ALLOWED = {
    "library": {"uuid", "version", "helpstring", "helpcontext", "helpfile", "lcid", "restricted", "control",
                "hidden"},
    "interface": {"object", "uuid", "dual", "oleautomation", "nonextensible", "helpstring", "helpcontext",
                  "pointer_default", "hidden", "restricted", "local", "version"},
    "dispinterface": {"uuid", "helpstring", "helpcontext", "hidden", "nonextensible", "restricted", "version"},
    "coclass": {"uuid", "helpstring", "helpcontext", "noncreatable", "aggregatable", "hidden", "appobject",
                "control", "licensed", "version"},
    "coclass entry": {"default", "source", "restricted", "defaultvtable"},
    "member": {"id", "propget", "propput", "propputref", "helpstring", "helpcontext", "hidden", "restricted",
               "source", "bindable", "requestedit", "displaybind", "defaultbind", "nonbrowsable",
               "defaultcollelem", "uidefault", "immediatebind", "replaceable"},
    "parameter": {"in", "out", "retval", "optional", "defaultvalue", "lcid"},
}
_VALUED = {"uuid", "version", "helpstring", "helpcontext", "helpfile", "lcid", "pointer_default", "id",
           "defaultvalue"}


@dataclass
class TypeRef:
    """A reference to a type description, local (by name) or in an imported library."""
    name: str
    imported: bool


@dataclass
class ParamInfo:
    name: str  # the IDL name, also the C++ name
    library_name: str  # as recorded in the library ('' for a property put's value)
    type: dict  # type node: {'vt': n, 'pointee'|'element': node, 'ref': TypeRef}
    cpp_type: str
    flags: int
    default: dict = None  # {'vt': n, 'value': int|float|str}
    line: int = 0


@dataclass
class FuncInfo:
    name: str
    cpp_name: str
    memid: int
    invkind: int
    funckind: int
    slot: int  # vtable slot, -1 for a dispatch-only member
    flags: int
    helpstring: str
    helpcontext: int
    return_type: dict
    cpp_return: str
    params: list
    line: int


@dataclass
class ImplInfo:
    ref: TypeRef
    flags: int


@dataclass
class TypeInfo:
    kind: str  # 'interface', 'dispinterface', 'coclass'
    tkind: int
    name: str
    uuid: str
    flags: int
    helpstring: str
    helpcontext: int
    version: tuple
    impls: list
    funcs: list
    vtable_slots: int  # slots including the inherited ones; 7 for a dispinterface
    line: int


@dataclass
class ImportInfo:
    file: str
    uuid: str
    version: tuple


@dataclass
class LibraryInfo:
    name: str
    uuid: str
    version: tuple
    helpstring: str
    helpfile: str
    helpcontext: int
    lcid: int
    syskind: int
    flags: int
    imports: list
    types: list  # library order
    declared: list = field(default_factory=list)  # every interface/dispinterface/coclass in source order

    def index_of(self, name):
        for index, info in enumerate(self.types):
            if info.name == name:
                return index
        raise KeyError(name)


def _attrs_of(decl_attrs, context, filename, what):
    allowed = _ALLOWED[context]
    seen = {}
    for attr in decl_attrs:
        if attr.name not in allowed:
            raise IdlError(filename, attr.line, f"attribute '{attr.name}' is not allowed on {what}")
        if attr.name in seen:
            raise IdlError(filename, attr.line, f"attribute '{attr.name}' given twice on {what}")
        if attr.name in _VALUED and len(attr.args) != 1:
            raise IdlError(filename, attr.line, f"attribute '{attr.name}' takes exactly one argument")
        if attr.name not in _VALUED and attr.args:
            raise IdlError(filename, attr.line, f"attribute '{attr.name}' takes no argument")
        seen[attr.name] = attr
    return seen


def _string_arg(attrs, name, filename):
    attr = attrs.get(name)
    if attr is None:
        return ""
    kind, text = attr.args[0]
    if kind != "string":
        raise IdlError(filename, attr.line, f"{name}(...) needs a quoted string")
    return text


def _int_arg(attrs, name, filename, default=0):
    attr = attrs.get(name)
    if attr is None:
        return default
    kind, text = attr.args[0]
    value = _parse_int(text) if kind == "number" else None
    if value is None:
        raise IdlError(filename, attr.line, f"{name}(...) needs an integer")
    return value


def _parse_int(text):
    text = text.rstrip("uUlL")
    negative = text.startswith("-")
    body = text[1:] if negative else text
    try:
        value = int(body, 16) if body.lower().startswith("0x") else int(body, 10)
    except ValueError:
        return None
    return -value if negative else value


def _uuid_arg(attrs, filename, what, line):
    attr = attrs.get("uuid")
    if attr is None:
        raise IdlError(filename, line, f"{what} has no uuid(...)")
    kind, text = attr.args[0]
    if kind != "guid":
        raise IdlError(filename, attr.line, "uuid(...) needs a GUID")
    return text


def _version_arg(attrs, filename):
    attr = attrs.get("version")
    if attr is None:
        return (0, 0)
    kind, text = attr.args[0]
    parts = text.split(".")
    if kind != "number" or len(parts) > 2 or not all(p.isdigit() for p in parts):
        raise IdlError(filename, attr.line, "version(...) needs major.minor")
    numbers = [int(p) for p in parts] + [0]
    if numbers[0] > 0xFFFF or numbers[1] > 0xFFFF:
        raise IdlError(filename, attr.line, "version numbers must fit in 16 bits")
    return (numbers[0], numbers[1])


class _Builder:
    def __init__(self, idl):
        self.idl = idl
        self.filename = idl.filename
        self.decls = {}
        self.order = []

    def err(self, line, message):
        return IdlError(self.filename, line, message)

    def collect(self):
        sources = list(self.idl.declarations)
        if self.idl.library is not None:
            sources += self.idl.library.items
        for decl in sources:
            if decl.name in ac.STDOLE2["types"]:
                raise self.err(decl.line, f"{decl.name} is a standard interface and cannot be redefined")
            if decl.name in self.decls:
                raise self.err(decl.line, f"{decl.name} is defined twice (first at line {self.decls[decl.name].line})")
            self.decls[decl.name] = decl
            self.order.append(decl)

    # -- types -----------------------------------------------------------------
    def resolve_type(self, texpr, allow_return_only=False):
        """(type node, C++ spelling) of a declared type."""
        if texpr.base == "SAFEARRAY":
            element = texpr.element
            if element.base == "SAFEARRAY" or element.pointers:
                raise self.err(texpr.line, f"SAFEARRAY of {element.spelling()} is not an automation type")
            node, cpp = self.resolve_type(element)
            if node["vt"] in (ac.VT["VT_DISPATCH"], ac.VT["VT_UNKNOWN"]):
                raise self.err(texpr.line, "SAFEARRAY of interfaces is not supported")
            node, cpp = {"vt": ac.VT["VT_SAFEARRAY"], "element": node}, "SAFEARRAY*"
            return self._add_pointers(node, cpp, texpr.pointers)
        if texpr.base in ("IDispatch", "IUnknown"):
            if texpr.pointers == 0:
                raise self.err(texpr.line, f"{texpr.base} can only be passed by pointer")
            vt = ac.VT["VT_DISPATCH"] if texpr.base == "IDispatch" else ac.VT["VT_UNKNOWN"]
            return self._add_pointers({"vt": vt}, texpr.base + "*", texpr.pointers - 1)
        if texpr.base in self.decls:
            decl = self.decls[texpr.base]
            if isinstance(decl, CoclassDecl):
                raise self.err(texpr.line, f"coclass {texpr.base} is not a parameter type")
            if texpr.pointers == 0:
                raise self.err(texpr.line, f"interface {texpr.base} can only be passed by pointer")
            node = {"vt": ac.VT["VT_USERDEFINED"], "ref": TypeRef(texpr.base, False)}
            return self._add_pointers(node, texpr.base, texpr.pointers)
        if texpr.base in _SCALARS:
            vt_name, cpp = _SCALARS[texpr.base]
            return self._add_pointers({"vt": ac.VT[vt_name]}, cpp, texpr.pointers)
        if texpr.base in _RETURN_ONLY:
            if not allow_return_only or texpr.pointers:
                raise self.err(texpr.line, f"{texpr.spelling()} is only valid as a return type")
            vt_name, cpp = _RETURN_ONLY[texpr.base]
            return {"vt": ac.VT[vt_name]}, cpp
        raise self.err(texpr.line, f"unknown type '{texpr.spelling()}'")

    @staticmethod
    def _add_pointers(node, cpp, count):
        for _ in range(count):
            node = {"vt": ac.VT["VT_PTR"], "pointee": node}
            cpp += "*"
        return node, cpp

    # -- members ---------------------------------------------------------------
    def build_func(self, method, owner, first_slot, index, dispatch_only):
        what = f"member {owner}::{method.name}"
        attrs = _attrs_of(method.attrs, "member", self.filename, what)
        kinds = [k for k in ("propget", "propput", "propputref") if k in attrs]
        if len(kinds) > 1:
            raise self.err(method.line, f"{what} cannot be both {kinds[0]} and {kinds[1]}")
        invkind = {"propget": ac.INVOKE_PROPERTYGET, "propput": ac.INVOKE_PROPERTYPUT,
                   "propputref": ac.INVOKE_PROPERTYPUTREF}.get(kinds[0] if kinds else "", ac.INVOKE_FUNC)
        prefix = {ac.INVOKE_PROPERTYGET: "get_", ac.INVOKE_PROPERTYPUT: "put_",
                  ac.INVOKE_PROPERTYPUTREF: "putref_"}.get(invkind, "")
        if "id" in attrs:
            memid = _int_arg(attrs, "id", self.filename)
            if not -(1 << 31) <= memid < (1 << 32):
                raise self.err(attrs["id"].line, f"id({memid}) does not fit in 32 bits")
            memid = struct.unpack("<i", struct.pack("<I", memid & 0xFFFFFFFF))[0]
        elif owner_needs_ids(self.decls[owner]):
            raise self.err(method.line, f"{what} needs an id(...) in a dispatch interface")
        else:
            memid = 0x60000000 + index
        flags = 0
        for name, bit in ac.FUNCFLAGS.items():
            if name in attrs:
                flags |= bit
        return_node, cpp_return = self.resolve_type(method.return_type, allow_return_only=True)
        if not dispatch_only and return_node["vt"] != ac.VT["VT_HRESULT"]:
            raise self.err(method.line, f"{what} must return HRESULT")
        params = [self.build_param(p, what, i, len(method.params), invkind)
                  for i, p in enumerate(method.params)]
        self.check_param_order(params, what, method.line, invkind, dispatch_only)
        return FuncInfo(
            name=method.name, cpp_name=prefix + method.name, memid=memid, invkind=invkind,
            funckind=ac.FUNC_DISPATCH if dispatch_only else ac.FUNC_PUREVIRTUAL,
            slot=-1 if dispatch_only else first_slot + index, flags=flags,
            helpstring=_string_arg(attrs, "helpstring", self.filename),
            helpcontext=_int_arg(attrs, "helpcontext", self.filename),
            return_type=return_node, cpp_return=cpp_return, params=params, line=method.line)

    def build_param(self, param, what, index, count, invkind):
        attrs = _attrs_of(param.attrs, "parameter", self.filename, f"a parameter of {what}")
        node, cpp = self.resolve_type(param.type)
        flags = 0
        for name in ("in", "out", "retval", "optional", "lcid"):
            if name in attrs:
                flags |= ac.PARAMFLAGS[name]
        if not flags & (ac.PARAMFLAGS["in"] | ac.PARAMFLAGS["out"]):
            flags |= ac.PARAMFLAGS["in"]
        label = f"parameter {param.name or index + 1} of {what}"
        if flags & ac.PARAMFLAGS["out"] and node["vt"] != ac.VT["VT_PTR"]:
            raise self.err(param.line, f"[out] {label} must be a pointer")
        if flags & ac.PARAMFLAGS["retval"] and not flags & ac.PARAMFLAGS["out"]:
            raise self.err(param.line, f"[retval] {label} must also be [out]")
        if flags & ac.PARAMFLAGS["lcid"] and (node["vt"] != ac.VT["VT_I4"] or flags & ac.PARAMFLAGS["out"]):
            raise self.err(param.line, f"[lcid] {label} must be an [in] long")
        default = None
        if "defaultvalue" in attrs:
            flags |= ac.PARAMFLAGS["hasdefault"]
            default = self.default_value(attrs["defaultvalue"], node, label)
        is_put_value = invkind in (ac.INVOKE_PROPERTYPUT, ac.INVOKE_PROPERTYPUTREF) and index == count - 1
        if not param.name and not is_put_value:
            raise self.err(param.line, f"{label} needs a name")
        return ParamInfo(name=param.name or f"value{index}", library_name="" if is_put_value else param.name,
                         type=node, cpp_type=cpp, flags=flags, default=default, line=param.line)

    def default_value(self, attr, node, label):
        kind, text = attr.args[0]
        vt = node["vt"]
        if vt == ac.VT["VT_VARIANT"]:
            if kind == "string":
                return {"vt": ac.VT["VT_BSTR"], "value": text}
            if kind == "number" and _parse_int(text) is not None:
                value = _parse_int(text)
                if -(1 << 31) <= value < (1 << 31):
                    return {"vt": ac.VT["VT_I4"], "value": value}
            vt = ac.VT["VT_R8"]
        vt_name = ac.VT_NAMES.get(vt, "")
        if vt_name == "VT_BSTR":
            if kind != "string":
                raise self.err(attr.line, f"defaultvalue of {label} must be a quoted string")
            return {"vt": vt, "value": text}
        if vt_name in _INTEGER_RANGES:
            value = _parse_int(text) if kind == "number" else None
            if kind == "ident" and text in ("TRUE", "FALSE", "VARIANT_TRUE", "VARIANT_FALSE"):
                value = -1 if "TRUE" in text else 0
            low, high = _INTEGER_RANGES[vt_name]
            if value is None or not low <= value <= high:
                raise self.err(attr.line, f"defaultvalue({text}) does not fit {label}")
            return {"vt": vt, "value": value}
        if vt_name in ("VT_R4", "VT_R8", "VT_DATE"):
            try:
                value = float(text.rstrip("fF")) if kind == "number" else None
            except ValueError:
                value = None
            if value is None:
                raise self.err(attr.line, f"defaultvalue({text}) is not a number for {label}")
            return {"vt": vt, "value": value}
        raise self.err(attr.line, f"defaultvalue is not supported for {label}")

    def check_param_order(self, params, what, line, invkind, dispatch_only):
        pf = ac.PARAMFLAGS
        retvals = [i for i, p in enumerate(params) if p.flags & pf["retval"]]
        if len(retvals) > 1:
            raise self.err(line, f"{what} has more than one [retval] parameter")
        if retvals and retvals[0] != len(params) - 1:
            raise self.err(params[retvals[0]].line, f"the [retval] parameter of {what} must be the last")
        optional_seen = None
        for p in params:
            if p.flags & (pf["retval"] | pf["lcid"]):
                continue
            if p.flags & (pf["optional"] | pf["hasdefault"]):
                optional_seen = p
            elif optional_seen is not None:
                raise self.err(p.line, f"parameter {p.name} of {what} follows optional "
                                       f"{optional_seen.name} and must be optional too")
        if invkind in (ac.INVOKE_PROPERTYPUT, ac.INVOKE_PROPERTYPUTREF):
            if not params or params[-1].flags & pf["out"]:
                raise self.err(line, f"property put {what} needs an [in] value as its last parameter")
        if invkind == ac.INVOKE_PROPERTYGET and not dispatch_only and not retvals:
            raise self.err(line, f"property get {what} needs an [out, retval] parameter")

    def check_memids(self, funcs, owner):
        seen = {}
        for func in funcs:
            for other in seen.get(func.memid, []):
                if other.name != func.name or other.invkind == func.invkind or \
                        ac.INVOKE_FUNC in (other.invkind, func.invkind):
                    raise self.err(func.line, f"id({func.memid}) of {owner}::{func.name} is already used by "
                                              f"{other.name} at line {other.line}")
            seen.setdefault(func.memid, []).append(func)
        by_name = {}
        for func in funcs:
            other = by_name.get((func.name.lower(), func.invkind))
            if other is not None:
                raise self.err(func.line, f"{owner}::{func.name} is declared twice (first at line {other.line})")
            by_name[(func.name.lower(), func.invkind)] = func
            for kind in (ac.INVOKE_FUNC, ac.INVOKE_PROPERTYGET, ac.INVOKE_PROPERTYPUT, ac.INVOKE_PROPERTYPUTREF):
                peer = by_name.get((func.name.lower(), kind))
                if peer is None or peer is func:
                    continue
                if ac.INVOKE_FUNC in (kind, func.invkind):
                    raise self.err(func.line, f"{owner}::{func.name} is both a method and a property")
                if peer.memid != func.memid:
                    raise self.err(func.line, f"accessors of property {owner}::{func.name} have different ids")

    # -- type descriptions -------------------------------------------------------
    def slot_count(self, name, line, chain=()):
        if name == "IUnknown":
            return ac.IUNKNOWN_SLOTS
        if name == "IDispatch":
            return ac.IDISPATCH_SLOTS
        decl = self.decls.get(name)
        if not isinstance(decl, InterfaceDecl):
            raise self.err(line, f"base interface '{name}' is not a defined interface")
        if name in chain:
            raise self.err(decl.line, f"interface {name} derives from itself")
        return self.slot_count(decl.base, decl.base_line, chain + (name,)) + len(decl.methods)

    def derives_from_dispatch(self, name):
        while name not in ("IUnknown", "IDispatch"):
            name = self.decls[name].base
        return name == "IDispatch"

    def build_interface(self, decl):
        what = f"interface {decl.name}"
        attrs = _attrs_of(decl.attrs, "interface", self.filename, what)
        if not decl.base:
            raise self.err(decl.line, f"{what} needs a base interface (IUnknown or IDispatch)")
        slots_before = self.slot_count(decl.base, decl.base_line, (decl.name,))
        flags = 0
        for name in ("dual", "oleautomation", "nonextensible", "hidden", "restricted"):
            if name in attrs:
                flags |= ac.TYPEFLAGS[name]
        if "dual" in attrs:
            if not self.derives_from_dispatch(decl.base):
                raise self.err(decl.line, f"dual {what} must derive from IDispatch")
            flags |= ac.TYPEFLAGS["oleautomation"] | ac.TYPEFLAGS["dispatchable"]
        elif self.derives_from_dispatch(decl.base):
            flags |= ac.TYPEFLAGS["dispatchable"]
        funcs = [self.build_func(m, decl.name, slots_before, i, False) for i, m in enumerate(decl.methods)]
        self.check_memids(funcs, decl.name)
        base_ref = TypeRef(decl.base, decl.base in ac.STDOLE2["types"])
        return TypeInfo("interface", ac.TKIND_INTERFACE, decl.name, _uuid_arg(attrs, self.filename, what, decl.line),
                        flags, _string_arg(attrs, "helpstring", self.filename),
                        _int_arg(attrs, "helpcontext", self.filename), _version_arg(attrs, self.filename),
                        [ImplInfo(base_ref, 0)], funcs, slots_before + len(funcs), decl.line)

    def build_dispinterface(self, decl):
        what = f"dispinterface {decl.name}"
        attrs = _attrs_of(decl.attrs, "dispinterface", self.filename, what)
        flags = ac.TYPEFLAGS["dispatchable"]
        for name in ("hidden", "nonextensible", "restricted"):
            if name in attrs:
                flags |= ac.TYPEFLAGS[name]
        funcs = [self.build_func(m, decl.name, 0, i, True) for i, m in enumerate(decl.methods)]
        self.check_memids(funcs, decl.name)
        return TypeInfo("dispinterface", ac.TKIND_DISPATCH, decl.name,
                        _uuid_arg(attrs, self.filename, what, decl.line), flags,
                        _string_arg(attrs, "helpstring", self.filename),
                        _int_arg(attrs, "helpcontext", self.filename), _version_arg(attrs, self.filename),
                        [ImplInfo(TypeRef("IDispatch", True), 0)], funcs, ac.IDISPATCH_SLOTS, decl.line)

    def build_coclass(self, decl):
        what = f"coclass {decl.name}"
        attrs = _attrs_of(decl.attrs, "coclass", self.filename, what)
        flags = 0 if "noncreatable" in attrs else ac.TYPEFLAGS["cancreate"]
        for name in ("aggregatable", "hidden", "appobject", "control", "licensed"):
            if name in attrs:
                flags |= ac.TYPEFLAGS[name]
        impls = []
        defaults = {}
        for entry in decl.entries:
            target = self.decls.get(entry.name)
            expected = InterfaceDecl if entry.kind == "interface" else DispinterfaceDecl
            if not isinstance(target, expected):
                raise self.err(entry.line, f"{what} names {entry.kind} {entry.name}, which is not defined")
            entry_attrs = _attrs_of(entry.attrs, "coclass entry", self.filename, f"an interface of {what}")
            impl_flags = 0
            for name in ("default", "source", "restricted", "defaultvtable"):
                if name in entry_attrs:
                    impl_flags |= ac.IMPLTYPEFLAGS[name]
            if any(i.ref.name == entry.name for i in impls):
                raise self.err(entry.line, f"{what} names {entry.name} twice")
            if impl_flags & ac.IMPLTYPEFLAGS["default"]:
                side = bool(impl_flags & ac.IMPLTYPEFLAGS["source"])
                if side in defaults:
                    raise self.err(entry.line, f"{what} has two [default{', source' if side else ''}] interfaces")
                defaults[side] = entry.name
            impls.append(ImplInfo(TypeRef(entry.name, False), impl_flags))
        if not impls:
            raise self.err(decl.line, f"{what} implements no interface")
        return TypeInfo("coclass", ac.TKIND_COCLASS, decl.name, _uuid_arg(attrs, self.filename, what, decl.line),
                        flags, _string_arg(attrs, "helpstring", self.filename),
                        _int_arg(attrs, "helpcontext", self.filename), _version_arg(attrs, self.filename),
                        impls, [], 0, decl.line)

    def build(self):
        self.collect()
        built = {}
        for decl in self.order:
            if isinstance(decl, InterfaceDecl):
                built[decl.name] = self.build_interface(decl)
            elif isinstance(decl, DispinterfaceDecl):
                built[decl.name] = self.build_dispinterface(decl)
            else:
                built[decl.name] = self.build_coclass(decl)
        self.check_uuids(built.values())
        lib = self.idl.library
        if lib is None:
            raise IdlError(self.filename, 1, "the file defines no library")
        attrs = _attrs_of(lib.attrs, "library", self.filename, f"library {lib.name}")
        imports = []
        for file_name, line in lib.imports:
            if file_name.lower() != ac.STDOLE2["file"]:
                raise self.err(line, f"importlib(\"{file_name}\"): only {ac.STDOLE2['file']} can be imported")
            imports.append(ImportInfo(ac.STDOLE2["file"], ac.STDOLE2["uuid"], ac.STDOLE2["version"]))
        types = self.layout(lib, built)
        if any(ref.imported for t in types for ref in references(t)) and not imports:
            raise IdlError(self.filename, lib.line, f"library {lib.name} needs importlib(\"stdole2.tlb\") "
                                                    "for IUnknown and IDispatch")
        lib_flags = 0
        for name in ac.LIBFLAGS:
            if name in attrs:
                lib_flags |= ac.LIBFLAGS[name]
        libid = _uuid_arg(attrs, self.filename, f"library {lib.name}", lib.line)
        if any(t.uuid == libid for t in built.values()):
            raise self.err(attrs["uuid"].line, f"library {lib.name} shares its uuid with a type")
        return LibraryInfo(
            name=lib.name, uuid=libid, version=_version_arg(attrs, self.filename),
            helpstring=_string_arg(attrs, "helpstring", self.filename),
            helpfile=_string_arg(attrs, "helpfile", self.filename),
            helpcontext=_int_arg(attrs, "helpcontext", self.filename),
            lcid=_int_arg(attrs, "lcid", self.filename), syskind=ac.SYS_WIN32, flags=lib_flags,
            imports=imports, types=types, declared=[built[d.name] for d in self.order])

    def check_uuids(self, infos):
        seen = {}
        for info in infos:
            if info.uuid in seen:
                raise self.err(info.line, f"{info.name} has the same uuid as {seen[info.uuid].name}")
            seen[info.uuid] = info

    @staticmethod
    def layout(lib, built):
        """Library order: each declaration of the library block, followed depth-first by
        the local types it refers to that are not in the library yet."""
        types, placed = [], set()

        def place(name):
            if name in placed:
                return
            placed.add(name)
            info = built[name]
            types.append(info)
            for ref in references(info):
                if not ref.imported:
                    place(ref.name)

        for item in lib.items:
            place(item.name)
        return types


def owner_needs_ids(decl):
    if isinstance(decl, DispinterfaceDecl):
        return True
    return any(a.name == "dual" for a in decl.attrs)


def references(info):
    """Type references of a type description, in the order they appear."""
    refs = [impl.ref for impl in info.impls]
    for func in info.funcs:
        for node in [func.return_type] + [p.type for p in func.params]:
            while True:
                if "ref" in node:
                    refs.append(node["ref"])
                    break
                node = node.get("pointee") or node.get("element")
                if node is None:
                    break
    return refs


def build_library(idl):
    return _Builder(idl).build()
