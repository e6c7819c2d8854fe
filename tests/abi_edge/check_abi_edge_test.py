"""The ABI-edge checker on small trees: what it must find, and what it must let pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.environ.get("ZEM_SCRIPTS", os.path.join(os.path.dirname(__file__), "../../scripts")),
                      "check_abi_edge.py")

HEADER = """
#define ZEM_CATCH_RETURN() catch (...) { return E_UNEXPECTED; }
#define ZEM_EXPORT extern "C" __attribute__((visibility("default")))
struct IThing : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Run(int count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
};
class Thing : public IThing {
public:
    HRESULT STDMETHODCALLTYPE Run(int count) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    void Helper();
};
"""

# (what, source, definitions without the catch-all, wrapped twice)
CASES = [
    ("out-of-line methods in function-try-blocks",
     "HRESULT Thing::Run(int) try { return S_OK; } ZEM_CATCH_RETURN()\n"
     "HRESULT Thing::Stop() try { return S_OK; } catch (const std::bad_alloc&) { return E_OUTOFMEMORY; } ZEM_CATCH_RETURN()\n"
     "void Thing::Helper() { throw 1; }\n", 0, 0),
    ("a method with a plain body", "HRESULT Thing::Run(int) { return S_OK; }\n", 1, 0),
    ("a method whose last handler is not the catch-all",
     "HRESULT Thing::Run(int) try { return S_OK; } catch (const std::bad_alloc&) { return E_OUTOFMEMORY; }\n", 1, 0),
    ("a method wrapped twice",
     "HRESULT Thing::Run(int) try { try { return S_OK; } ZEM_CATCH_RETURN() } ZEM_CATCH_RETURN()\n", 0, 1),
    ("an in-class override, plain and noexcept",
     "class Other : public IThing {\n"
     "    HRESULT STDMETHODCALLTYPE Run(int) override { return S_OK; }\n"
     "    HRESULT STDMETHODCALLTYPE Stop() noexcept override { return S_OK; }\n"
     "};\n", 1, 0),
    ("a slot of a hand-made vtable", "HRESULT STDMETHODCALLTYPE SlotRun(void*, int) { return S_OK; }\n", 1, 0),
    ("exports by macro, by extern \"C\" and inside a block",
     "ZEM_EXPORT HRESULT DllA() { return S_OK; }\n"
     "extern \"C\" HRESULT DllB() try { return S_OK; } ZEM_CATCH_RETURN()\n"
     "extern \"C\" {\nint DllC(int x) { return x; }\nint DllD(int x) noexcept { return x; }\n}\n"
     "namespace { int Internal() { return 0; } }\n", 2, 0),
    ("definitions a macro writes",
     "#define TWO(Name) HRESULT Thing::Name(int) try { return S_OK; } ZEM_CATCH_RETURN() \\\n"
     "    HRESULT Thing::Stop() { return S_OK; }\n"
     "TWO(Run)\n", 1, 0),
    ("comments and strings hide nothing and invent nothing",
     "// HRESULT Thing::Stop() { return S_OK; }\n"
     "const char* text = \"HRESULT Thing::Run(int) {\";\n"
     "HRESULT Thing::Run(int) /* { */ try { return S_OK; } ZEM_CATCH_RETURN()\n", 0, 0),
]


class CheckAbiEdge(unittest.TestCase):
    def run_on(self, source):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "room"))
            with open(os.path.join(root, "room", "thing.h"), "w") as f:
                f.write(HEADER)
            with open(os.path.join(root, "room", "thing.cpp"), "w") as f:
                f.write(source)
            return subprocess.run([sys.executable, SCRIPT, root, "room"], capture_output=True, text=True)

    def test_cases(self):
        for what, source, missing, twice in CASES:
            with self.subTest(what):
                result = self.run_on(source)
                summary = result.stdout.strip().splitlines()[-1]
                self.assertIn(f", {missing} without the catch-all or noexcept, {twice} wrapped twice", summary,
                              result.stdout)
                self.assertEqual(result.returncode, 1 if missing or twice else 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
