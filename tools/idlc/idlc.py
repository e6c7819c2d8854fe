#!/usr/bin/env python3
"""idlc: compiles our interface definitions into C++ declarations, a JSON
description of the library and the binary type library."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cpp_header import render_header  # noqa: E402
from idl_lexer import IdlError  # noqa: E402
from idl_model import build_library  # noqa: E402
from idl_parser import parse_idl  # noqa: E402
from library_json import library_to_json  # noqa: E402


def compile_idl(path):
    try:
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
    except OSError as exc:
        raise IdlError(path, 0, f"cannot read: {exc.strerror}") from exc
    except UnicodeDecodeError as exc:
        raise IdlError(path, 0, "file is not UTF-8 text") from exc
    return build_library(parse_idl(text, path))


def _write(path, data):
    """Replaces path whole, so that an interrupted run never leaves half a file."""
    directory = os.path.dirname(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    temp = path + ".tmp"
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(temp, mode, **({} if mode == "wb" else {"encoding": "utf-8", "newline": "\n"})) as handle:
        handle.write(data)
    os.replace(temp, path)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="idlc", description=__doc__)
    parser.add_argument("idl", help="the .idl file")
    parser.add_argument("--header", help="write the C++ header here")
    parser.add_argument("--json", help="write the JSON description of the library here")
    parser.add_argument("--tlb", help="write the binary type library here")
    parser.add_argument("--tlb-source", help="write a C++ source that carries the type library bytes")
    parser.add_argument("--tlb-symbol", default="zem_typelib_1",
                        help="C symbol of the carried bytes (default %(default)s; its size is <symbol>_size)")
    args = parser.parse_args(argv)
    source_name = os.path.basename(args.idl)
    try:
        lib = compile_idl(args.idl)
        outputs = []
        if args.header:
            outputs.append((args.header, render_header(lib, source_name)))
        if args.json:
            outputs.append((args.json, library_to_json(lib, source_name)))
        if args.tlb or args.tlb_source:
            from tlb_writer import render_tlb, render_tlb_source
            image = render_tlb(lib)
            if args.tlb:
                outputs.append((args.tlb, image))
            if args.tlb_source:
                outputs.append((args.tlb_source, render_tlb_source(image, args.tlb_symbol, source_name)))
    except IdlError as exc:
        print(exc, file=sys.stderr)
        return 1
    for path, data in outputs:
        _write(path, data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
