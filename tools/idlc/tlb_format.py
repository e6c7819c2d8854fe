"""Layout of the binary type library: one table per record kind (TLB_FORMAT.md)."""

import struct

MAGIC = b"ZTLB"
FORMAT_MAJOR = 1
FORMAT_MINOR = 0
NONE = 0xFFFFFFFF
EXTERNAL_REF = 0x80000000
ALIGNMENT = 8

HEADER = struct.Struct("<4sHHIIII8x")  # magic, major, minor, file size, section count, directory offset, flags
DIRECTORY_ENTRY = struct.Struct("<IIII")  # offset, count, record size, reserved

# Sections in directory order: (name, record layout).
SECTIONS = [
    ("library", struct.Struct("<IIIIIHHIHH")),  # name, help, helpfile, helpctx, libid, major, minor, lcid, syskind, flags
    ("strings", struct.Struct("<II")),  # offset into string_data, byte length
    ("string_data", struct.Struct("<B")),
    ("guids", struct.Struct("<16s")),
    ("imports", struct.Struct("<IIHH")),  # file name, libid, major, minor
    ("external_types", struct.Struct("<III")),  # import, name, guid
    ("types", struct.Struct("<HHIIIIIHHIIIIHH")),
    # tkind, pad, typeflags, name, guid, help, helpctx, major, minor,
    # first impl, impl count, first func, func count, vtable slots, pad
    ("impls", struct.Struct("<II")),  # typeref, impltype flags
    ("funcs", struct.Struct("<IiHHHhIIIIII")),
    # name, memid, invkind, funckind, funcflags, slot, help, helpctx, return typedesc,
    # first param, param count, reserved
    ("params", struct.Struct("<IIHHI")),  # name, typedesc, paramflags, pad, default value
    ("typedescs", struct.Struct("<HHI")),  # vt, pad, operand
    ("values", struct.Struct("<HH4s8s")),  # vt, pad, pad, payload
]
SECTION_INDEX = {name: index for index, (name, _) in enumerate(SECTIONS)}
