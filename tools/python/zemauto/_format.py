"""The format object a host hands to SetFormat (IAudioFormatWMA), made with ctypes:
a profiles file (several PRX profiles under <profiles>, or one PRX profile), one
of them chosen by number. The component reads it through its vtable."""

import ctypes as C
import os
import xml.etree.ElementTree as ET

from . import _ole as ole
from ._com_object import DispatchObject

IID_IAudioFormatWMA = ole.GUID.parse("8F8A2046-6831-4AB6-B094-582D967D2B5A")
_E_INVALIDARG = -2147024809  # 0x80070057
_E_POINTER = -2147467261  # 0x80004003
_DISP_E_UNKNOWNNAME = -2147352570  # 0x80020006

_HR = C.c_int32
_BSTR_OUT = C.POINTER(C.c_void_p)
_Prototypes = [  # from GetIDsOfNames on; IUnknown's and the first two of IDispatch's come first
    C.CFUNCTYPE(_HR, C.c_void_p, C.POINTER(ole.GUID), C.c_void_p, C.c_uint32, C.c_uint32,
                C.POINTER(C.c_int32)),  # GetIDsOfNames
    C.CFUNCTYPE(_HR, C.c_void_p, C.c_int32, C.POINTER(ole.GUID), C.c_uint32, C.c_uint16, C.c_void_p, C.c_void_p,
                C.c_void_p, C.c_void_p),  # Invoke
    C.CFUNCTYPE(_HR, C.c_void_p, _BSTR_OUT),  # get_ProfilesFile
    C.CFUNCTYPE(_HR, C.c_void_p, C.c_void_p),  # put_ProfilesFile
    C.CFUNCTYPE(_HR, C.c_void_p, C.POINTER(C.c_int32)),  # get_ProfileCount
    C.CFUNCTYPE(_HR, C.c_void_p, _BSTR_OUT),  # get_ProfileName
    C.CFUNCTYPE(_HR, C.c_void_p, C.POINTER(C.c_int32)),  # get_ProfileNum
    C.CFUNCTYPE(_HR, C.c_void_p, C.c_int32),  # put_ProfileNum
    C.CFUNCTYPE(_HR, C.c_void_p, _BSTR_OUT),  # get_ProfileData
    C.CFUNCTYPE(_HR, C.c_void_p, C.POINTER(C.c_void_p)),  # GetAudioFormat
]


def stock_profiles_file():
    """The stock profiles, installed beside the modules."""
    return os.path.join(ole.library_folder(), "stock.prxs")


def _read_profiles(path):
    with open(path, "rb") as source:
        data = source.read()
    root = ET.fromstring(data)
    profiles = [root] if root.tag == "profile" else list(root.iter("profile"))
    if not profiles:
        raise ValueError(f"{path} holds no profile")
    return [(p.get("name", ""), ET.tostring(p, encoding="unicode")) for p in profiles]


class AudioFormat(DispatchObject):
    """IAudioFormatWMA over a profiles file (the stock profiles when none is named);
    `number` chooses one of them (from 0; -1 chooses none)."""

    def __init__(self, profiles_file=None, number=0):
        self._file = profiles_file or stock_profiles_file()
        self._profiles = _read_profiles(self._file)
        self.ProfileNum = number
        methods = [self._ids_of_names, self._invoke, self._get_file, self._put_file, self._get_count,
                   self._get_name, self._get_num, self._put_num, self._get_data, self._get_audio_format]
        super().__init__(IID_IAudioFormatWMA, zip(_Prototypes, methods))

    @property
    def ProfilesFile(self):
        return self._file

    @property
    def ProfileCount(self):
        return len(self._profiles)

    @property
    def ProfileNum(self):
        return self._number

    @ProfileNum.setter
    def ProfileNum(self, number):
        if not -1 <= number < len(self._profiles):
            raise ValueError(f"profile number {number} is not one of the {len(self._profiles)} profiles")
        self._number = number

    @property
    def ProfileName(self):
        return self._profiles[self._number][0] if self._number >= 0 else ""

    @property
    def ProfileData(self):
        return self._profiles[self._number][1] if self._number >= 0 else ""

    def _ids_of_names(self, *_):
        return _DISP_E_UNKNOWNNAME

    def _invoke(self, *_):
        return ole.DISP_E_MEMBERNOTFOUND

    @staticmethod
    def _text(out, text):
        if not out:
            return _E_POINTER
        out[0] = ole.alloc_bstr(text)
        return ole.S_OK

    def _get_file(self, _this, out):
        return self._text(out, self._file)

    def _put_file(self, _this, bstr):
        try:
            path = ole.read_bstr(bstr)
            self._profiles = _read_profiles(path)
            self._file, self._number = path, 0
            return ole.S_OK
        except (OSError, ValueError, ET.ParseError):
            return _E_INVALIDARG

    def _get_count(self, _this, out):
        out[0] = self.ProfileCount
        return ole.S_OK

    def _get_name(self, _this, out):
        return self._text(out, self.ProfileName)

    def _get_num(self, _this, out):
        out[0] = self._number
        return ole.S_OK

    def _put_num(self, _this, number):
        try:
            self.ProfileNum = number
            return ole.S_OK
        except ValueError:
            return _E_INVALIDARG

    def _get_data(self, _this, out):
        return self._text(out, self.ProfileData)

    def _get_audio_format(self, _this, out):
        if out:
            out[0] = None
        return ole.E_NOTIMPL  # this object describes profiles only
