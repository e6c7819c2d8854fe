"""The installation zemauto runs from: its modules registered in the registry this platform
library uses, as zemwma registers them, so that a script finds the classes of its own
installation and never another's."""

import ctypes as C
import os

from . import _ole as ole

HKEY_CLASSES_ROOT = 0x80000000
RRF_RT_REG_SZ = 0x2
ERROR_SUCCESS = 0

# The modules of an installation that carry registered classes, as zemwma registers them.
MODULES = ("ZemAudioFileWMA3.so", "ZemAudioCompress3.so")

REGDB_E_CLASSNOTREG = 0x80040154
CO_E_CLASSSTRING = 0x800401F3
CO_E_DLLNOTFOUND = 0x800401F8
CO_E_ERRORINDLL = 0x800401F9
HRESULT_MOD_NOT_FOUND = 0x8007007E
# Failures that mean the class's registration is missing or points at a module that cannot load.
REGISTRATION_FAILURES = {REGDB_E_CLASSNOTREG, CO_E_CLASSSTRING, CO_E_DLLNOTFOUND, CO_E_ERRORINDLL,
                         HRESULT_MOD_NOT_FOUND}


def registered_server(clsid):
    """The file HKEY_CLASSES_ROOT\\CLSID\\{clsid}\\InprocServer32 names, or None."""
    key = ("CLSID\\{" + str(_uuid(clsid)).upper() + "}\\InprocServer32").encode("utf-16-le") + b"\0\0"
    buffer = C.create_string_buffer(8192)
    size = C.c_uint32(len(buffer))
    status = ole.lib().RegGetValueW(C.c_void_p(HKEY_CLASSES_ROOT), key, None, RRF_RT_REG_SZ, None, buffer,
                                    C.byref(size))
    if status != ERROR_SUCCESS:
        return None
    return buffer.raw[:max(size.value - 2, 0)].decode("utf-16-le")


def _uuid(clsid):
    import uuid
    return uuid.UUID(bytes_le=bytes(clsid))


def needs_registration(clsid):
    """Whether `clsid` is unregistered, or registered to one of our modules that is not this
    installation's (another folder, or a file that is gone)."""
    server = registered_server(clsid)
    if server is None:
        return True
    if os.path.basename(server) not in MODULES:
        return False  # a class of somebody else's module: not ours to change
    return os.path.realpath(server) != os.path.join(ole.library_folder(), os.path.basename(server)) or \
        not os.path.exists(server)


def register_modules():
    """Registers this installation's modules in one change of the registry."""
    folder = ole.library_folder()
    lib = ole.lib()
    status = lib.ZemRegistryBeginChanges()
    if status != ERROR_SUCCESS:
        raise OSError(f"cannot lock the registry {registry_file()} (error {status})")
    keep = False
    try:
        for name in MODULES:
            path = os.path.join(folder, name)
            if not os.path.exists(path):
                continue
            module = C.CDLL(path)
            register = module.DllRegisterServer
            register.restype = C.c_int32
            hr = register()
            if hr < 0:
                raise OSError(f"DllRegisterServer of {path} failed with {hr & 0xFFFFFFFF:#010x}")
        keep = True
    finally:
        status = lib.ZemRegistryEndChanges(1 if keep else 0)
    if keep and status != ERROR_SUCCESS:
        raise OSError(f"cannot write the registry {registry_file()} (error {status})")


def registry_file():
    path = ole.lib().ZemRegistryFilePath()
    return path.decode("utf-8", errors="replace") if path else "?"


def explain(clsid, prog_id, hresult):
    """Words for a creation that failed for its registration."""
    server = registered_server(clsid)
    if server and not os.path.exists(server):
        return (f"{prog_id} is registered to {server}, which does not exist; register the installation again "
                f"with `zemwma register` (registry {registry_file()})")
    if server:
        return f"{prog_id}: the module {server} could not be loaded ({hresult:#010x})"
    return f"no class is registered as {prog_id} in {registry_file()}; register it with `zemwma register`"
