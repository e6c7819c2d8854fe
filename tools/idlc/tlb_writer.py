"""Writes the library model as a binary type library (layout in tlb_format)."""

import struct
import uuid as uuidlib

import automation_constants as ac
import tlb_format as fmt


class _Tables:
    def __init__(self):
        self.rows = {name: [] for name, _ in fmt.SECTIONS}
        self.string_data = bytearray()
        self._strings = {}
        self._guids = {}
        self._typedescs = {}
        self._externals = {}

    def add(self, section, *fields):
        self.rows[section].append(fields)
        return len(self.rows[section]) - 1

    def string(self, text):
        if text is None or text == "":
            return fmt.NONE
        if text not in self._strings:
            data = text.encode("utf-8")
            if b"\0" in data:
                raise ValueError(f"string {text!r} holds a NUL")
            self._strings[text] = self.add("strings", len(self.string_data), len(data))
            self.string_data += data + b"\0"
        return self._strings[text]

    def guid(self, text):
        key = text.upper()
        if key not in self._guids:
            self._guids[key] = self.add("guids", uuidlib.UUID(key).bytes_le)
        return self._guids[key]

    def typedesc(self, vt, operand):
        # Shared nodes keep the table small; inner nodes are always added first,
        # so every operand points backwards and the table has no cycles.
        key = (vt, operand)
        if key not in self._typedescs:
            self._typedescs[key] = self.add("typedescs", vt, 0, operand)
        return self._typedescs[key]


def _typeref(tables, lib, ref):
    if not ref.imported:
        return lib.index_of(ref.name)
    if ref.name not in tables._externals:
        tables._externals[ref.name] = tables.add(
            "external_types", 0, tables.string(ref.name), tables.guid(ac.STDOLE2["types"][ref.name]))
    return fmt.EXTERNAL_REF | tables._externals[ref.name]


def _typedesc(tables, lib, node):
    vt = node["vt"]
    if "pointee" in node:
        return tables.typedesc(vt, _typedesc(tables, lib, node["pointee"]))
    if "element" in node:
        return tables.typedesc(vt, _typedesc(tables, lib, node["element"]))
    if "ref" in node:
        return tables.typedesc(vt, _typeref(tables, lib, node["ref"]))
    return tables.typedesc(vt, 0)


def _value(tables, default):
    vt = default["vt"]
    value = default["value"]
    name = ac.VT_NAMES[vt]
    if name == "VT_BSTR":
        payload = struct.pack("<I4x", tables.string(value) if value else fmt.NONE)
    elif name == "VT_R4":
        payload = struct.pack("<f4x", value)
    elif name in ("VT_R8", "VT_DATE"):
        payload = struct.pack("<d", value)
    elif name.startswith("VT_UI") or name == "VT_UINT":
        payload = struct.pack("<Q", value)
    else:
        payload = struct.pack("<q", value)
    return tables.add("values", vt, 0, b"\0" * 4, payload)


def render_tlb(lib):
    tables = _Tables()
    tables.add("library", tables.string(lib.name), tables.string(lib.helpstring), tables.string(lib.helpfile),
               lib.helpcontext, tables.guid(lib.uuid), lib.version[0], lib.version[1], lib.lcid, lib.syskind,
               lib.flags)
    for imp in lib.imports:
        tables.add("imports", tables.string(imp.file), tables.guid(imp.uuid), imp.version[0], imp.version[1])
    for info in lib.types:
        first_impl = len(tables.rows["impls"])
        for impl in info.impls:
            tables.add("impls", _typeref(tables, lib, impl.ref), impl.flags)
        first_func = len(tables.rows["funcs"])
        for func in info.funcs:
            first_param = len(tables.rows["params"])
            for param in func.params:
                default = _value(tables, param.default) if param.default is not None else fmt.NONE
                tables.add("params", tables.string(param.library_name), _typedesc(tables, lib, param.type),
                           param.flags, 0, default)
            tables.add("funcs", tables.string(func.name), func.memid, func.invkind, func.funckind, func.flags,
                       func.slot, tables.string(func.helpstring), func.helpcontext,
                       _typedesc(tables, lib, func.return_type), first_param, len(func.params), 0)
        tables.add("types", info.tkind, 0, info.flags, tables.string(info.name), tables.guid(info.uuid),
                   tables.string(info.helpstring), info.helpcontext, info.version[0], info.version[1],
                   first_impl, len(info.impls), first_func, len(info.funcs), info.vtable_slots, 0)
    tables.rows["string_data"] = [(b,) for b in tables.string_data]
    return _assemble(tables)


def _align(size):
    return (size + fmt.ALIGNMENT - 1) // fmt.ALIGNMENT * fmt.ALIGNMENT


def _assemble(tables):
    directory_offset = fmt.HEADER.size
    offset = _align(directory_offset + fmt.DIRECTORY_ENTRY.size * len(fmt.SECTIONS))
    directory, bodies = [], []
    for name, layout in fmt.SECTIONS:
        rows = tables.rows[name]
        body = bytes(tables.string_data) if name == "string_data" else b"".join(layout.pack(*r) for r in rows)
        directory.append(fmt.DIRECTORY_ENTRY.pack(offset, len(rows), layout.size, 0))
        padded = body + b"\0" * (_align(len(body)) - len(body))
        bodies.append(padded)
        offset += len(padded)
    header = fmt.HEADER.pack(fmt.MAGIC, fmt.FORMAT_MAJOR, fmt.FORMAT_MINOR, offset, len(fmt.SECTIONS),
                             directory_offset, 0)
    image = header + b"".join(directory)
    image += b"\0" * (_align(len(image)) - len(image))
    image += b"".join(bodies)
    assert len(image) == offset
    return image


def render_tlb_source(image, symbol, source_name):
    lines = [
        f"// Generated by idlc from {source_name}: the type library carried by the module.",
        "// Do not edit: change the IDL instead.",
        "#include <cstdint>",
        "",
        "// The module's loader finds the library by these names, as a Windows module",
        "// carries it as resource TYPELIB 1.",
        'extern "C" {',
        f'__attribute__((visibility("default"))) extern const unsigned char {symbol}[];',
        f'__attribute__((visibility("default"))) extern const uint32_t {symbol}_size;',
        "}",
        "",
        f"alignas(8) const unsigned char {symbol}[{len(image)}] = {{",
    ]
    for start in range(0, len(image), 16):
        lines.append("    " + ", ".join(f"0x{b:02X}" for b in image[start:start + 16]) + ",")
    lines += ["};", f"const uint32_t {symbol}_size = {len(image)};", ""]
    return "\n".join(lines)
