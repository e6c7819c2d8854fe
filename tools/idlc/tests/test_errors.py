"""Faulty definitions are refused with the file and line of the fault."""

import unittest

from idl_lexer import IdlError
from tests.support import compile_text, dual, library_around

GOOD_MEMBER = '    [id(1)] HRESULT Ok([in] long Value);'

# (description, file text, line of the fault, words the message must hold)
M = " /* fault */"  # marks the line each case must be reported at
CASES = [
    ("unknown type", library_around(dual("    [id(1)] HRESULT F([in] quad Value);" + M)), "unknown type 'quad'"),
    ("unknown attribute", library_around(dual("    [id(1), shiny] HRESULT F();" + M)), "'shiny' is not allowed"),
    ("missing uuid", library_around(f"""
[object, dual, oleautomation]
interface IThing : IDispatch {M}
{{ [id(1)] HRESULT F(); }};"""), "has no uuid"),
    ("bad guid", f"[object, uuid(1234)] {M}\ninterface IThing : IDispatch {{}};", "needs a GUID"),
    ("duplicate uuid", library_around(dual(GOOD_MEMBER) + dual(GOOD_MEMBER, name="IOther " + M)), "same uuid"),
    ("retval not last", library_around(dual(
        "    [id(1)] HRESULT F([out, retval] long* Result, " + M + "\n [in] long Value);")), "must be the last"),
    ("retval not out", library_around(dual("    [id(1)] HRESULT F([in, retval] long* Result);" + M)),
     "must also be [out]"),
    ("out by value", library_around(dual("    [id(1)] HRESULT F([out] long Result);" + M)), "must be a pointer"),
    ("optional before required", library_around(dual(
        "    [id(1)] HRESULT F([in, optional, defaultvalue(1)] long A,\n        [in] long B);" + M)),
     "must be optional too"),
    ("default out of range", library_around(dual("    [id(1)] HRESULT F([in, defaultvalue(70000)] short A);" + M)),
     "does not fit"),
    ("string default on long", library_around(dual('    [id(1)] HRESULT F([in, defaultvalue("x")] long A);' + M)),
     "does not fit"),
    ("same id twice", library_around(dual("    [id(1)] HRESULT F();\n    [id(1)] HRESULT G();" + M)),
     "already used by F"),
    ("property ids differ", library_around(dual(
        "    [propget, id(1)] HRESULT P([out, retval] long* v);\n    [propput, id(2)] HRESULT P([in] long v);" + M)),
     "different ids"),
    ("method and property", library_around(dual(
        "    [propget, id(1)] HRESULT P([out, retval] long* v);\n    [id(2)] HRESULT P();" + M)),
     "both a method and a property"),
    ("propget without retval", library_around(dual("    [propget, id(1)] HRESULT P([out] long* v);" + M)),
     "needs an [out, retval]"),
    ("propput without value", library_around(dual("    [propput, id(1)] HRESULT P();" + M)), "needs an [in] value"),
    ("dual member without id", library_around(dual("    HRESULT F();" + M)), "needs an id"),
    ("not HRESULT", library_around(dual("    [id(1)] long F();" + M)), "must return HRESULT"),
    ("interface by value", library_around(dual("    [id(1)] HRESULT F([in] IThing Other);" + M)),
     "only be passed by pointer"),
    ("dual from IUnknown", library_around(dual(GOOD_MEMBER, base="IUnknown")).replace(
        "interface IThing : IUnknown", "interface IThing : IUnknown" + M), "must derive from IDispatch"),
    ("undefined base", library_around(dual(GOOD_MEMBER, base="IMissing " + M)), "'IMissing' is not a defined"),
    ("coclass of unknown interface", library_around(dual(GOOD_MEMBER), f"""
    [uuid(11111111-2222-3333-4444-888888888888)]
    coclass Other {{ [default] interface INowhere; }}; {M}"""), "INowhere, which is not defined"),
    ("two defaults", library_around(dual(GOOD_MEMBER) + dual(GOOD_MEMBER, "IOther",
                                                             "11111111-2222-3333-4444-999999999999"), f"""
    [uuid(11111111-2222-3333-4444-888888888888)]
    coclass Other {{ [default] interface IThing;
        [default] interface IOther; }}; {M}"""), "two [default] interfaces"),
    ("foreign importlib", library_around(dual(GOOD_MEMBER)).replace('"stdole2.tlb");', '"other.tlb");' + M),
     "only stdole2.tlb"),
    ("no library", M + dual(GOOD_MEMBER), "defines no library"),
    ("unterminated comment", "/* never\nclosed", "unterminated comment"),
    ("newline in string", library_around(dual('    [id(1), helpstring("open ' + M + '\n] HRESULT F();')),
     "newline in string"),
    ("missing semicolon", library_around(dual("    [id(1)] HRESULT F()\n    [id(2)] HRESULT G();" + M)),
     "expected ';' after member F"),
    ("defined twice", library_around(dual(GOOD_MEMBER) + dual(GOOD_MEMBER, name="IThing " + M,
                                                              uuid="11111111-2222-3333-4444-999999999999")),
     "defined twice"),
    ("preprocessor", '#include "x.h" ' + M + '\n', "preprocessor"),
    ("unclosed interface", f"[object, uuid(11111111-2222-3333-4444-777777777777)]\ninterface IThing : IDispatch {M}\n{{\n",
     "is not closed"),
]


def fault_line(text):
    for number, line in enumerate(text.split("\n"), start=1):
        if M.strip() in line:
            return number
    return 1  # a case that cannot hold the marker faults on its first line


class ErrorsTest(unittest.TestCase):
    def test_each_fault_names_its_line(self):
        for description, text, words in CASES:
            with self.subTest(description):
                line = fault_line(text)
                with self.assertRaises(IdlError) as caught:
                    compile_text(text, "faulty.idl")
                message = str(caught.exception)
                self.assertTrue(message.startswith(f"faulty.idl:{line}: error: "), message)
                self.assertIn(words, message)

    def test_valid_minimal_file_compiles(self):
        lib = compile_text(library_around(dual(GOOD_MEMBER)))
        self.assertEqual([t.name for t in lib.types], ["Thing", "IThing"])


if __name__ == "__main__":
    unittest.main()
