"""The component's library as late-bound clients see it: order, DISPIDs,
invoke kinds, flags, defaults and help strings."""

import unittest

import automation_constants as ac
from library_json import library_to_dict
from tests.support import COMPONENT_IDL, CONVERTER_IDL, compile_file

G, P, M = "get", "put", "method"
KIND = {ac.INVOKE_FUNC: M, ac.INVOKE_PROPERTYGET: G, ac.INVOKE_PROPERTYPUT: P}

# Per interface, in slot order from 7: (name, kind, DISPID).
MEMBERS = {
    "IAudioFileWMA3": [
        ("OpenFile", M, 1), ("CreateFile", M, 2), ("CloseFile", M, 3), ("WriteFile", M, 4), ("ReadFile", M, 5),
        ("SeekFile", M, 6), ("SeekFileToMs", M, 7), ("SeekFileToSample", M, 8), ("Status", G, 19),
        ("AudioInfo", G, 20), ("SetFormat", M, 30), ("FileShareMode", G, 65), ("FileShareMode", P, 65),
        ("FileReadMode", G, 66), ("FileReadMode", P, 66), ("VariantTypeRangeMode", G, 100),
        ("VariantTypeRangeMode", P, 100), ("SetAdditionalParam", M, 180), ("GetAdditionalParam", M, 181)],
    "IAudioInfo": [
        ("SampleRate", G, 1), ("Bitrate", G, 2), ("Duration", G, 3), ("Samples", G, 4), ("Channels", G, 5),
        ("SampleSize", G, 6), ("FormatTag", G, 7), ("FormatString", G, 8), ("BlockAlign", G, 9),
        ("CompressRate", G, 10), ("Size", G, 11), ("Position", G, 12), ("ChannelsMask", G, 14)],
    "IAudioFormatWMA": [
        ("ProfilesFile", G, 1), ("ProfilesFile", P, 1), ("ProfileCount", G, 2), ("ProfileName", G, 3),
        ("ProfileNum", G, 4), ("ProfileNum", P, 4), ("ProfileData", G, 5), ("GetAudioFormat", M, 10)],
    "IAudioFormat": [
        ("FormatTag", G, 1), ("FormatTag", P, 1), ("Channels", G, 2), ("Channels", P, 2), ("SampleRate", G, 3),
        ("SampleRate", P, 3), ("BlockAlign", G, 4), ("BlockAlign", P, 4), ("AvgBytesPerSec", G, 5),
        ("AvgBytesPerSec", P, 5), ("SampleSize", G, 6), ("SampleSize", P, 6), ("ExtraDataSize", G, 7),
        ("ExtraDataSize", P, 7), ("ExtraData", G, 8), ("ExtraData", P, 8), ("SetFromQuickTimeMenu", M, 9),
        ("SetFromACMMenu", M, 10), ("SetFromFile", M, 11)],
    "IAudioBroadcastServiceWMA3": [
        ("_OnTimer", M, 0), ("Start", M, 2), ("Stop", M, 3), ("Restart", M, 4), ("SendAudioArray", M, 5),
        ("SetFormat", M, 7), ("CurrentTime", G, 20), ("HostURL", G, 24), ("HostAddress", G, 25),
        ("HostName", G, 26), ("HostPort", G, 27), ("Status", G, 29), ("AudioInfo", G, 30),
        ("VariantTypeRangeMode", G, 100), ("VariantTypeRangeMode", P, 100), ("SetAdditionalParam", M, 180),
        ("GetAdditionalParam", M, 181)],
    "IAudioFileWMAInformation3": [
        ("GetAudioInformation", M, 1), ("SetAudioInformation", M, 2), ("AudioInfo", G, 10)]
    + [(name, kind, dispid) for dispid, name in enumerate(
        ["Album", "Artist", "Comments", "Copyright", "Genre", "Title", "Year", "URL", "Track", "EncodedBy",
         "Composer", "OriginalArtist"], start=21) for kind in (G, P)]
    + [("InsertMarker", M, 40), ("DeleteMarker", M, 41), ("MarkerCount", G, 42)]
    + [(name, kind, dispid) for dispid, name in [(43, "MarkerNum"), (44, "MarkerName"), (45, "MarkerTime")]
       for kind in (G, P)]
    + [("InsertScript", M, 50), ("DeleteScript", M, 51), ("ScriptCount", G, 52)]
    + [(name, kind, dispid) for dispid, name in [(53, "ScriptNum"), (54, "ScriptType"), (55, "ScriptCommand"),
                                                 (56, "ScriptTime"), (100, "VariantTypeRangeMode")]
       for kind in (G, P)]
    + [("SetAdditionalParam", M, 180), ("GetAdditionalParam", M, 181)],
}

LIBRARY_ORDER = [
    ("AudioFileWMA3", "coclass"), ("IAudioFileWMA3", "interface"), ("IAudioInfo", "interface"),
    ("IAudioFormatWMA", "interface"), ("IAudioFormat", "interface"),
    ("_IAudioBroadcastServiceWMA3Events", "dispinterface"), ("AudioBroadcastServiceWMA3", "coclass"),
    ("IAudioBroadcastServiceWMA3", "interface"), ("AudioFileWMAInformation3", "coclass"),
    ("IAudioFileWMAInformation3", "interface"), ("AudioInfo", "coclass"),
]

VT = ac.VT
PF = ac.PARAMFLAGS
IN_OPT_DEFAULT = PF["in"] | PF["optional"] | PF["hasdefault"]
OUT_RETVAL = PF["out"] | PF["retval"]


def ptr(node):
    return {"vt": VT["VT_PTR"], "vt_name": "VT_PTR", "pointee": node}


def scalar(name):
    return {"vt": VT[name], "vt_name": name}


BYTE_ARRAY = {"vt": VT["VT_SAFEARRAY"], "vt_name": "VT_SAFEARRAY", "element": scalar("VT_UI1")}


class ComponentLibraryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = library_to_dict(compile_file(COMPONENT_IDL), "ZemAudioFileWMA3.idl")
        cls.types = {t["name"]: t for t in cls.lib["types"]}

    def member(self, interface, name, kind=M):
        invkind = {M: 1, G: 2, P: 4}[kind]
        return next(m for m in self.types[interface]["members"] if m["name"] == name and m["invkind"] == invkind)

    def test_library_attributes(self):
        library = self.lib["library"]
        self.assertEqual(library["name"], "ZemAudioFileWMA3Lib")
        self.assertEqual(library["version"], [1, 0])
        self.assertEqual(library["helpstring"], "ZemAudioFileWMA 3.0 Type Library")
        self.assertEqual(library["syskind"], ac.SYS_WIN32)
        self.assertEqual([i["file"] for i in library["imports"]], ["stdole2.tlb"])

    def test_type_descriptions_are_in_library_order(self):
        self.assertEqual([(t["name"], t["kind"]) for t in self.lib["types"]], LIBRARY_ORDER)

    def test_members_keep_their_slots_and_dispids(self):
        for interface, expected in MEMBERS.items():
            with self.subTest(interface):
                info = self.types[interface]
                got = [(m["name"], KIND[m["invkind"]], m["memid"]) for m in info["members"]]
                self.assertEqual(got, expected)
                self.assertEqual([m["slot"] for m in info["members"]], list(range(7, 7 + len(expected))))
                self.assertEqual(info["vtable_slots"], 7 + len(expected))
                self.assertEqual(info["members"][0]["vtable_offset"], 56)

    def test_interfaces_are_dual_automation_interfaces(self):
        wanted = {"dual", "oleautomation", "nonextensible", "dispatchable"}
        for interface in MEMBERS:
            with self.subTest(interface):
                info = self.types[interface]
                self.assertEqual(set(info["flag_names"]), wanted)
                self.assertEqual(info["implements"][0]["ref"]["name"], "IDispatch")
                self.assertEqual(info["helpstring"], f"{interface} Interface")

    def test_help_strings_follow_the_member_kind(self):
        for interface in MEMBERS:
            for m in self.types[interface]["members"]:
                word = "method" if m["invkind"] == ac.INVOKE_FUNC else "property"
                self.assertEqual(m["helpstring"], f"{word} {m['name']}", (interface, m["name"]))

    def test_optional_parameters_carry_their_defaults(self):
        cases = [
            ("IAudioFileWMA3", "SeekFile", [("Position", PF["in"], None), ("Origin", IN_OPT_DEFAULT, 3),
                                            ("CurrentPosition", OUT_RETVAL, None)]),
            ("IAudioFileWMA3", "SeekFileToMs", [("Time", PF["in"], None), ("Origin", IN_OPT_DEFAULT, 3),
                                                ("CurrentTime", OUT_RETVAL, None)]),
            ("IAudioFileWMA3", "SeekFileToSample", [("Sample", PF["in"], None), ("Origin", IN_OPT_DEFAULT, 3),
                                                    ("CurrentSample", OUT_RETVAL, None)]),
            ("IAudioBroadcastServiceWMA3", "Start", [
                ("portNum", PF["in"], None), ("SampleRate", IN_OPT_DEFAULT, 44100),
                ("Channels", IN_OPT_DEFAULT, 2), ("SampleSize", IN_OPT_DEFAULT, 16)]),
        ]
        for interface, method, params in cases:
            with self.subTest(method=method):
                got = self.member(interface, method)["params"]
                self.assertEqual([(p["name"], p["flags"], p["default"] and p["default"]["value"]) for p in got],
                                 params)
                for p in got:
                    if p["default"]:
                        self.assertEqual(p["default"]["vt"], VT["VT_I4"])

    def test_parameter_types(self):
        cases = [
            ("IAudioFileWMA3", "ReadFile", M, [scalar("VT_I4"), ptr(BYTE_ARRAY)], [PF["in"], PF["out"]]),
            ("IAudioFileWMA3", "WriteFile", M, [ptr(BYTE_ARRAY)], [PF["in"]]),
            ("IAudioFileWMA3", "SeekFile", M, [scalar("VT_VARIANT"), scalar("VT_I4"), ptr(scalar("VT_VARIANT"))],
             [PF["in"], IN_OPT_DEFAULT, OUT_RETVAL]),
            ("IAudioFileWMA3", "AudioInfo", G, [ptr(ptr(self.userdefined("IAudioInfo")))], [OUT_RETVAL]),
            ("IAudioFileWMA3", "SetFormat", M, [ptr(self.userdefined("IAudioFormatWMA"))], [PF["in"]]),
            ("IAudioFormatWMA", "GetAudioFormat", M, [ptr(ptr(self.userdefined("IAudioFormat")))], [PF["out"]]),
            ("IAudioFormat", "ExtraData", P, [ptr(BYTE_ARRAY)], [PF["in"]]),
            ("IAudioFormat", "SetFromFile", M, [scalar("VT_BSTR"), ptr(scalar("VT_BOOL"))], [PF["in"], OUT_RETVAL]),
            ("IAudioBroadcastServiceWMA3", "Status", G, [ptr(scalar("VT_I2"))], [OUT_RETVAL]),
            ("IAudioInfo", "CompressRate", G, [ptr(scalar("VT_R8"))], [OUT_RETVAL]),
        ]
        for interface, name, kind, types, flags in cases:
            with self.subTest(f"{interface}.{name}"):
                m = self.member(interface, name, kind)
                self.assertEqual([p["type"] for p in m["params"]], types)
                self.assertEqual([p["flags"] for p in m["params"]], flags)
                self.assertEqual(m["return"], scalar("VT_HRESULT"))

    def userdefined(self, name):
        return {"vt": VT["VT_USERDEFINED"], "vt_name": "VT_USERDEFINED",
                "ref": {"index": self.types[name]["index"], "name": name}}

    def test_property_put_values_are_unnamed(self):
        for interface in MEMBERS:
            for m in self.types[interface]["members"]:
                if m["invkind"] == ac.INVOKE_PROPERTYPUT:
                    self.assertEqual([p["name"] for p in m["params"]], [""], (interface, m["name"]))

    def test_timer_member_is_the_hidden_default(self):
        timer = self.member("IAudioBroadcastServiceWMA3", "_OnTimer")
        self.assertEqual((timer["memid"], timer["flag_names"], timer["params"]), (0, ["hidden"], []))

    def test_event_interface_is_dispatch_only(self):
        events = self.types["_IAudioBroadcastServiceWMA3Events"]
        self.assertEqual(events["tkind"], ac.TKIND_DISPATCH)
        self.assertEqual([(m["name"], m["memid"], m["funckind"], m["slot"], m["helpstring"], m["params"])
                          for m in events["members"]],
                         [("RequestOnLoadAudioArray", 1, ac.FUNC_DISPATCH, -1, "method RequestOnLoadAudioArray",
                           [])])

    def test_coclasses_name_their_default_and_source_interfaces(self):
        cases = {
            "AudioFileWMA3": [("IAudioFileWMA3", ["default"])],
            "AudioBroadcastServiceWMA3": [("IAudioBroadcastServiceWMA3", ["default"]),
                                          ("_IAudioBroadcastServiceWMA3Events", ["default", "source"])],
            "AudioFileWMAInformation3": [("IAudioFileWMAInformation3", ["default"])],
            "AudioInfo": [("IAudioInfo", ["default"])],
        }
        for name, impls in cases.items():
            with self.subTest(name):
                info = self.types[name]
                self.assertEqual([(i["ref"]["name"], i["flag_names"]) for i in info["implements"]], impls)
                self.assertEqual(info["helpstring"], f"{name} Class")
                self.assertEqual(info["flag_names"], ["cancreate"])

    def test_identifiers_are_distinct(self):
        ids = [self.lib["library"]["uuid"]] + [t["uuid"] for t in self.lib["types"]]
        self.assertEqual(len(ids), len(set(ids)))


class ConverterLibraryTest(unittest.TestCase):
    def test_converter_interface(self):
        lib = library_to_dict(compile_file(CONVERTER_IDL), "ZemAudioCompress3.idl")
        self.assertEqual([t["name"] for t in lib["types"]], ["ZemAudioCompress3", "IZemAudioCompress3"])
        members = lib["types"][1]["members"]
        self.assertEqual([(m["name"], m["slot"]) for m in members],
                         [("SetConversionMode", 7), ("ConvertArray", 8), ("SetTargetFormat", 9),
                          ("SetConverterParam", 10), ("GetConverterParam", 11)])
        convert = members[1]["params"]
        self.assertEqual([(p["name"], p["type"], p["flags"]) for p in convert],
                         [("Source", ptr(BYTE_ARRAY), PF["in"]), ("Result", ptr(BYTE_ARRAY), OUT_RETVAL)])


if __name__ == "__main__":
    unittest.main()
