"""The binary type library holds exactly the model, and a damaged one is refused."""

import random
import struct
import unittest

import tlb_format as fmt
from library_json import library_to_dict
from tests.support import COMPONENT_IDL, CONVERTER_IDL, compile_file, compile_text, dual, library_around
from tlb_reader import TlbError, read_tlb
from tlb_writer import render_tlb


def section(image, name):
    offset, count, record, _ = fmt.DIRECTORY_ENTRY.unpack_from(
        image, fmt.HEADER.size + fmt.SECTION_INDEX[name] * fmt.DIRECTORY_ENTRY.size)
    return offset, count, record


def patched(image, at, fmt_char, value):
    data = bytearray(image)
    struct.pack_into("<" + fmt_char, data, at, value)
    return bytes(data)


class RoundTripTest(unittest.TestCase):
    def test_library_reads_back_as_its_model(self):
        for path in (COMPONENT_IDL, CONVERTER_IDL):
            with self.subTest(path):
                lib = compile_file(path)
                model = library_to_dict(lib, "x.idl")
                decoded = read_tlb(render_tlb(lib))
                self.assertEqual(decoded["library"], model["library"])
                self.assertEqual(decoded["types"], model["types"])

    def test_defaults_of_every_kind_survive(self):
        members = """
    [id(1)] HRESULT F([in, defaultvalue(-5)] short A, [in, defaultvalue(0x7fffffff)] long B,
                      [in, defaultvalue(2.5)] double C, [in, defaultvalue("text")] BSTR D,
                      [in, defaultvalue(TRUE)] VARIANT_BOOL E, [in, optional, defaultvalue(7)] VARIANT G,
                      [in, optional, defaultvalue("v")] VARIANT H, [in, defaultvalue(4000000000)] unsigned long I);"""
        lib = compile_text(library_around(dual(members)))
        decoded = read_tlb(render_tlb(lib))
        params = decoded["types"][1]["members"][0]["params"]
        self.assertEqual([(p["default"]["vt"], p["default"]["value"]) for p in params],
                         [(2, -5), (3, 0x7FFFFFFF), (5, 2.5), (8, "text"), (11, -1), (3, 7), (8, "v"),
                          (19, 4000000000)])

    def test_writing_is_deterministic(self):
        self.assertEqual(render_tlb(compile_file(COMPONENT_IDL)), render_tlb(compile_file(COMPONENT_IDL)))


class DamageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = render_tlb(compile_file(COMPONENT_IDL))

    def assertRefused(self, data, words):
        with self.assertRaises(TlbError) as caught:
            read_tlb(data)
        self.assertIn(words, str(caught.exception))

    def test_specific_faults_are_named(self):
        img = self.image
        strings_at, _, _ = section(img, "strings")
        typedescs_at, typedesc_count, _ = section(img, "typedescs")
        funcs_at, func_count, func_size = section(img, "funcs")
        types_at, type_count, type_size = section(img, "types")
        directory = fmt.HEADER.size
        pointer_row = next(i for i in range(typedesc_count)
                           if struct.unpack_from("<H", img, typedescs_at + i * 8)[0] == 26)
        cases = [
            ("magic", img[:0] + b"XTLB" + img[4:], "bad magic"),
            ("version", patched(img, 4, "H", 2), "unsupported format version"),
            ("truncated", img[:-8], "does not match"),
            ("too short", img[:10], "shorter than the header"),
            ("few sections", patched(img, 12, "I", 3), "sections"),
            ("section past end", patched(img, directory + fmt.SECTION_INDEX["funcs"] * 16 + 4, "I", 0x10000000),
             "run past the end"),
            ("small records", patched(img, directory + fmt.SECTION_INDEX["types"] * 16 + 8, "I", 4),
             "at least 48 needed"),
            ("string past data", patched(img, strings_at + 4, "I", 0xFFFFFF), "runs past the string data"),
            ("pointer cycle", patched(img, typedescs_at + pointer_row * 8 + 4, "I", pointer_row),
             "does not point backwards"),
            ("func range", patched(img, types_at + (type_count - 2) * type_size + 40, "I", func_count),
             "out of range"),
            ("slot outside vtable", patched(img, funcs_at + 14, "h", 500), "outside the vtable"),
            ("name missing", patched(img, funcs_at, "I", fmt.NONE), "required name"),
        ]
        for description, data, words in cases:
            with self.subTest(description):
                self.assertRefused(data, words)

    def test_random_damage_is_refused_or_read_never_crashes(self):
        rng = random.Random(20240601)
        for _ in range(3000):
            data = bytearray(self.image)
            for _ in range(rng.randint(1, 4)):
                data[rng.randrange(len(data))] = rng.randrange(256)
            try:
                read_tlb(bytes(data))
            except TlbError:
                pass


if __name__ == "__main__":
    unittest.main()
