"""The library model as JSON: the description that the type library is written from
and that tools and tests can read without parsing IDL."""

import json

import automation_constants as ac

POINTER_SIZE = 8  # vtable offsets are given for the 64-bit process the modules run in


def _ref(lib, ref):
    if ref.imported:
        return {"import": 0, "name": ref.name, "uuid": "{" + ac.STDOLE2["types"][ref.name] + "}"}
    return {"index": lib.index_of(ref.name), "name": ref.name}


def _type_node(lib, node):
    out = {"vt": node["vt"], "vt_name": ac.VT_NAMES[node["vt"]]}
    if "pointee" in node:
        out["pointee"] = _type_node(lib, node["pointee"])
    if "element" in node:
        out["element"] = _type_node(lib, node["element"])
    if "ref" in node:
        out["ref"] = _ref(lib, node["ref"])
    return out


def _func(lib, func):
    return {
        "name": func.name,
        "cpp_name": func.cpp_name,
        "memid": func.memid,
        "invkind": func.invkind,
        "funckind": func.funckind,
        "slot": func.slot,
        "vtable_offset": func.slot * POINTER_SIZE if func.slot >= 0 else None,
        "flags": func.flags,
        "flag_names": ac.flag_names(ac.FUNCFLAGS, func.flags),
        "helpstring": func.helpstring,
        "helpcontext": func.helpcontext,
        "return": _type_node(lib, func.return_type),
        "params": [{
            "name": p.library_name,
            "type": _type_node(lib, p.type),
            "flags": p.flags,
            "flag_names": ac.flag_names(ac.PARAMFLAGS, p.flags),
            "default": p.default,
        } for p in func.params],
    }


def library_to_dict(lib, source_name):
    return {
        "format": "zem-idl-library",
        "format_version": 1,
        "source": source_name,
        "library": {
            "name": lib.name,
            "uuid": "{" + lib.uuid + "}",
            "version": list(lib.version),
            "helpstring": lib.helpstring,
            "helpfile": lib.helpfile,
            "helpcontext": lib.helpcontext,
            "lcid": lib.lcid,
            "syskind": lib.syskind,
            "flags": lib.flags,
            "imports": [{"file": i.file, "uuid": "{" + i.uuid + "}", "version": list(i.version)}
                        for i in lib.imports],
        },
        "types": [{
            "index": index,
            "kind": info.kind,
            "tkind": info.tkind,
            "name": info.name,
            "uuid": "{" + info.uuid + "}",
            "flags": info.flags,
            "flag_names": ac.flag_names(ac.TYPEFLAGS, info.flags),
            "helpstring": info.helpstring,
            "helpcontext": info.helpcontext,
            "version": list(info.version),
            "vtable_slots": info.vtable_slots,
            "implements": [{"ref": _ref(lib, impl.ref), "flags": impl.flags,
                            "flag_names": ac.flag_names(ac.IMPLTYPEFLAGS, impl.flags)} for impl in info.impls],
            "members": [_func(lib, f) for f in info.funcs],
        } for index, info in enumerate(lib.types)],
    }


def library_to_json(lib, source_name):
    return json.dumps(library_to_dict(lib, source_name), indent=1, sort_keys=False) + "\n"
