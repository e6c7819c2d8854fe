"""The command line: outputs on success, a located message and no outputs on failure."""

import os
import subprocess
import sys
import tempfile
import unittest

from tests.support import COMPONENT_IDL, CONVERTER_IDL

IDLC = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "idlc.py")


def run(*args):
    return subprocess.run([sys.executable, IDLC, *args], capture_output=True, text=True, check=False)


class CommandLineTest(unittest.TestCase):
    def test_writes_every_requested_output(self):
        with tempfile.TemporaryDirectory() as out:
            paths = {name: os.path.join(out, name) for name in ("c.h", "c.json", "c.tlb", "c_tlb.cpp")}
            result = run(CONVERTER_IDL, "--header", paths["c.h"], "--json", paths["c.json"], "--tlb", paths["c.tlb"],
                         "--tlb-source", paths["c_tlb.cpp"], "--tlb-symbol", "converter_typelib")
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(paths["c.h"], encoding="utf-8") as handle:
                header = handle.read()
            self.assertIn("virtual HRESULT STDMETHODCALLTYPE ConvertArray(SAFEARRAY** Source, SAFEARRAY** Result) = 0;",
                          header)
            self.assertIn("virtual HRESULT STDMETHODCALLTYPE SetConverterParam(BSTR Name, VARIANT Value) = 0;", header)
            with open(paths["c_tlb.cpp"], encoding="utf-8") as handle:
                source = handle.read()
            size = os.path.getsize(paths["c.tlb"])
            self.assertIn(f"const unsigned char converter_typelib[{size}]", source)
            self.assertIn(f"const uint32_t converter_typelib_size = {size};", source)

    def test_fault_is_reported_and_nothing_is_written(self):
        with tempfile.TemporaryDirectory() as out:
            bad = os.path.join(out, "bad.idl")
            with open(COMPONENT_IDL, encoding="utf-8") as handle:
                text = handle.read()
            with open(bad, "w", encoding="utf-8") as handle:
                handle.write(text.replace("[id(181)", "[id(180)", 1))
            header = os.path.join(out, "bad.h")
            result = run(bad, "--header", header, "--tlb", os.path.join(out, "bad.tlb"))
            self.assertEqual(result.returncode, 1)
            line = text[:text.index("[id(181)")].count("\n") + 1
            self.assertIn(f"bad.idl:{line}: error: id(180) of IAudioFileWMA3::GetAdditionalParam", result.stderr)
            self.assertEqual(os.listdir(out), ["bad.idl"])

    def test_missing_file(self):
        result = run("/nonexistent/x.idl", "--header", "/tmp/never.h")
        self.assertEqual(result.returncode, 1)
        self.assertIn("/nonexistent/x.idl:0: error: cannot read", result.stderr)


if __name__ == "__main__":
    unittest.main()
