"""A checking reader of the binary type library.

It decodes a library into the same shape as the JSON description, so that a
library can be compared with the model it was written from, and it rejects
every structural fault a loader must reject: each length, index and range is
checked before it is used.
"""

import struct
import uuid as uuidlib

import automation_constants as ac
import tlb_format as fmt
from library_json import POINTER_SIZE


class TlbError(Exception):
    pass


_KNOWN_VT = set(ac.VT_NAMES)
_VALUE_VT = {"VT_I1", "VT_I2", "VT_I4", "VT_I8", "VT_INT", "VT_ERROR", "VT_BOOL", "VT_UI1", "VT_UI2", "VT_UI4",
             "VT_UI8", "VT_UINT", "VT_R4", "VT_R8", "VT_DATE", "VT_BSTR"}
_MAX_TYPE_DEPTH = 16


class _Image:
    def __init__(self, data):
        self.data = bytes(data)
        if len(self.data) < fmt.HEADER.size:
            raise TlbError("shorter than the header")
        magic, major, minor, size, count, directory, _flags = fmt.HEADER.unpack_from(self.data, 0)
        if magic != fmt.MAGIC:
            raise TlbError("not a type library (bad magic)")
        if major != fmt.FORMAT_MAJOR:
            raise TlbError(f"unsupported format version {major}.{minor}")
        if size != len(self.data):
            raise TlbError(f"size field {size} does not match the {len(self.data)} bytes given")
        if count < len(fmt.SECTIONS):
            raise TlbError(f"{count} sections, {len(fmt.SECTIONS)} needed")
        if directory < fmt.HEADER.size or directory + count * fmt.DIRECTORY_ENTRY.size > size:
            raise TlbError("section directory lies outside the file")
        self.sections = {}
        for index, (name, layout) in enumerate(fmt.SECTIONS):
            offset, rows, record, _ = fmt.DIRECTORY_ENTRY.unpack_from(self.data, directory + index * 16)
            if record < layout.size:
                raise TlbError(f"{name}: records of {record} bytes, at least {layout.size} needed")
            if offset + rows * record > size:
                raise TlbError(f"{name}: {rows} records at {offset} run past the end of the file")
            self.sections[name] = (offset, rows, record, layout)

    def count(self, section):
        return self.sections[section][1]

    def row(self, section, index):
        offset, rows, record, layout = self.sections[section]
        if not 0 <= index < rows:
            raise TlbError(f"{section}: index {index} out of range ({rows} records)")
        return layout.unpack_from(self.data, offset + index * record)

    def range(self, section, first, count, owner):
        if first + count > self.count(section):
            raise TlbError(f"{owner}: {section} {first}..{first + count} out of range")
        return range(first, first + count)


class _Decoder:
    def __init__(self, data):
        self.img = _Image(data)

    def string(self, index, optional=True):
        if index == fmt.NONE:
            if not optional:
                raise TlbError("a required name is missing")
            return ""
        offset, length = self.img.row("strings", index)
        if offset + length > self.img.count("string_data"):
            raise TlbError(f"string {index} runs past the string data")
        start = self.img.sections["string_data"][0] + offset
        raw = self.img.data[start:start + length]
        if b"\0" in raw:
            raise TlbError(f"string {index} holds a NUL")
        try:
            return raw.decode("utf-8")
        except UnicodeDecodeError as exc:
            raise TlbError(f"string {index} is not UTF-8") from exc

    def guid(self, index):
        (raw,) = self.img.row("guids", index)
        return "{" + str(uuidlib.UUID(bytes_le=raw)).upper() + "}"

    def typeref(self, ref):
        if ref & fmt.EXTERNAL_REF:
            imp, name, guid = self.img.row("external_types", ref & ~fmt.EXTERNAL_REF)
            if imp >= self.img.count("imports"):
                raise TlbError(f"external type refers to import {imp}, which does not exist")
            return {"import": imp, "name": self.string(name, False), "uuid": self.guid(guid)}
        name = self.img.row("types", ref)[3]
        return {"index": ref, "name": self.string(name, False)}

    def typedesc(self, index, depth=0):
        if depth > _MAX_TYPE_DEPTH:
            raise TlbError("type nests too deeply")
        vt, _, operand = self.img.row("typedescs", index)
        if vt not in _KNOWN_VT:
            raise TlbError(f"typedesc {index}: unknown VT {vt}")
        node = {"vt": vt, "vt_name": ac.VT_NAMES[vt]}
        if vt in (ac.VT["VT_PTR"], ac.VT["VT_SAFEARRAY"]):
            if operand >= index:
                raise TlbError(f"typedesc {index}: operand {operand} does not point backwards")
            node["pointee" if vt == ac.VT["VT_PTR"] else "element"] = self.typedesc(operand, depth + 1)
        elif vt == ac.VT["VT_USERDEFINED"]:
            node["ref"] = self.typeref(operand)
        return node

    def value(self, index):
        vt, _, _, payload = self.img.row("values", index)
        name = ac.VT_NAMES.get(vt)
        if name not in _VALUE_VT:
            raise TlbError(f"value {index}: VT {vt} cannot be a default value")
        if name == "VT_BSTR":
            return {"vt": vt, "value": self.string(struct.unpack_from("<I", payload)[0])}
        if name == "VT_R4":
            return {"vt": vt, "value": struct.unpack_from("<f", payload)[0]}
        if name in ("VT_R8", "VT_DATE"):
            return {"vt": vt, "value": struct.unpack_from("<d", payload)[0]}
        unsigned = name.startswith("VT_UI") or name == "VT_UINT"
        return {"vt": vt, "value": struct.unpack_from("<Q" if unsigned else "<q", payload)[0]}

    def func(self, index, vtable_slots):
        (name, memid, invkind, funckind, flags, slot, helpstring, helpcontext, ret, first_param, param_count,
         _) = self.img.row("funcs", index)
        name = self.string(name, False)
        if invkind not in (ac.INVOKE_FUNC, ac.INVOKE_PROPERTYGET, ac.INVOKE_PROPERTYPUT, ac.INVOKE_PROPERTYPUTREF):
            raise TlbError(f"{name}: unknown invoke kind {invkind}")
        if funckind == ac.FUNC_PUREVIRTUAL:
            if not 0 <= slot < vtable_slots:
                raise TlbError(f"{name}: slot {slot} outside the vtable of {vtable_slots}")
        elif funckind != ac.FUNC_DISPATCH or slot != -1:
            raise TlbError(f"{name}: bad function kind {funckind} / slot {slot}")
        params = []
        for p in self.img.range("params", first_param, param_count, name):
            p_name, p_type, p_flags, _, default = self.img.row("params", p)
            params.append({
                "name": self.string(p_name),
                "type": self.typedesc(p_type),
                "flags": p_flags,
                "flag_names": ac.flag_names(ac.PARAMFLAGS, p_flags),
                "default": self.value(default) if default != fmt.NONE else None,
            })
        prefix = {ac.INVOKE_PROPERTYGET: "get_", ac.INVOKE_PROPERTYPUT: "put_",
                  ac.INVOKE_PROPERTYPUTREF: "putref_"}.get(invkind, "")
        return {
            "name": name, "cpp_name": prefix + name, "memid": memid, "invkind": invkind, "funckind": funckind,
            "slot": slot, "vtable_offset": slot * POINTER_SIZE if slot >= 0 else None, "flags": flags,
            "flag_names": ac.flag_names(ac.FUNCFLAGS, flags), "helpstring": self.string(helpstring),
            "helpcontext": helpcontext, "return": self.typedesc(ret), "params": params,
        }

    def decode(self):
        img = self.img
        if img.count("library") != 1:
            raise TlbError("exactly one library record is needed")
        name, helpstring, helpfile, helpcontext, libid, major, minor, lcid, syskind, flags = img.row("library", 0)
        library = {
            "name": self.string(name, False), "uuid": self.guid(libid), "version": [major, minor],
            "helpstring": self.string(helpstring), "helpfile": self.string(helpfile), "helpcontext": helpcontext,
            "lcid": lcid, "syskind": syskind, "flags": flags,
            "imports": [],
        }
        for i in range(img.count("imports")):
            file_name, guid, imajor, iminor = img.row("imports", i)
            library["imports"].append({"file": self.string(file_name, False), "uuid": self.guid(guid),
                                       "version": [imajor, iminor]})
        kinds = {ac.TKIND_INTERFACE: "interface", ac.TKIND_DISPATCH: "dispinterface", ac.TKIND_COCLASS: "coclass"}
        types = []
        for t in range(img.count("types")):
            (tkind, _, tflags, t_name, guid, t_help, t_helpctx, tmajor, tminor, first_impl, impl_count,
             first_func, func_count, vtable_slots, _) = img.row("types", t)
            if tkind not in kinds:
                raise TlbError(f"type {t}: unsupported kind {tkind}")
            owner = self.string(t_name, False)
            types.append({
                "index": t, "kind": kinds[tkind], "tkind": tkind, "name": owner, "uuid": self.guid(guid),
                "flags": tflags, "flag_names": ac.flag_names(ac.TYPEFLAGS, tflags),
                "helpstring": self.string(t_help), "helpcontext": t_helpctx, "version": [tmajor, tminor],
                "vtable_slots": vtable_slots,
                "implements": [{"ref": self.typeref(ref), "flags": iflags,
                                "flag_names": ac.flag_names(ac.IMPLTYPEFLAGS, iflags)}
                               for ref, iflags in (img.row("impls", i)
                                                   for i in img.range("impls", first_impl, impl_count, owner))],
                "members": [self.func(f, vtable_slots) for f in img.range("funcs", first_func, func_count, owner)],
            })
        return {"library": library, "types": types}


def read_tlb(data):
    """The library in data as a dict shaped like the JSON description; TlbError if malformed."""
    try:
        return _Decoder(data).decode()
    except struct.error as exc:
        raise TlbError(f"truncated record: {exc}") from exc
