"""Helpers shared by the compiler tests."""

import os

from idl_model import build_library
from idl_parser import parse_idl

ROOT = os.environ.get("ZEM_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
COMPONENT_IDL = os.path.join(ROOT, "server", "ZemAudioFileWMA3.idl")
CONVERTER_IDL = os.path.join(ROOT, "platform", "compress", "include", "ZemAudioCompress3.idl")


def compile_text(text, filename="test.idl"):
    return build_library(parse_idl(text, filename))


def compile_file(path):
    with open(path, encoding="utf-8") as handle:
        return compile_text(handle.read(), os.path.basename(path))


def library_around(body, extra_library_items=""):
    """A minimal valid file around interface declarations."""
    return f"""
{body}
[uuid(11111111-2222-3333-4444-555555555555), version(1.0)]
library TestLib
{{
    importlib("stdole2.tlb");
    {extra_library_items}
    [uuid(11111111-2222-3333-4444-666666666666)]
    coclass Thing {{ [default] interface IThing; }};
}};
"""


def dual(members, name="IThing", uuid="11111111-2222-3333-4444-777777777777", base="IDispatch"):
    return f"""
[object, uuid({uuid}), dual, oleautomation, nonextensible, pointer_default(unique)]
interface {name} : {base}
{{
{members}
}};
"""
