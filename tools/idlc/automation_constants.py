"""Numeric values of the automation type system that a type library records."""

VT = {
    "VT_EMPTY": 0, "VT_NULL": 1, "VT_I2": 2, "VT_I4": 3, "VT_R4": 4, "VT_R8": 5, "VT_CY": 6,
    "VT_DATE": 7, "VT_BSTR": 8, "VT_DISPATCH": 9, "VT_ERROR": 10, "VT_BOOL": 11,
    "VT_VARIANT": 12, "VT_UNKNOWN": 13, "VT_DECIMAL": 14, "VT_I1": 16, "VT_UI1": 17,
    "VT_UI2": 18, "VT_UI4": 19, "VT_I8": 20, "VT_UI8": 21, "VT_INT": 22, "VT_UINT": 23,
    "VT_VOID": 24, "VT_HRESULT": 25, "VT_PTR": 26, "VT_SAFEARRAY": 27, "VT_USERDEFINED": 29,
}
VT_NAMES = {value: name for name, value in VT.items()}

TKIND_INTERFACE = 3
TKIND_DISPATCH = 4
TKIND_COCLASS = 5

SYS_WIN32 = 1

INVOKE_FUNC = 1
INVOKE_PROPERTYGET = 2
INVOKE_PROPERTYPUT = 4
INVOKE_PROPERTYPUTREF = 8

FUNC_PUREVIRTUAL = 1
FUNC_DISPATCH = 4

TYPEFLAGS = {
    "appobject": 0x1, "cancreate": 0x2, "licensed": 0x4, "predeclid": 0x8, "hidden": 0x10,
    "control": 0x20, "dual": 0x40, "nonextensible": 0x80, "oleautomation": 0x100,
    "restricted": 0x200, "aggregatable": 0x400, "replaceable": 0x800, "dispatchable": 0x1000,
}

FUNCFLAGS = {
    "restricted": 0x1, "source": 0x2, "bindable": 0x4, "requestedit": 0x8, "displaybind": 0x10,
    "defaultbind": 0x20, "hidden": 0x40, "usesgetlasterror": 0x80, "defaultcollelem": 0x100,
    "uidefault": 0x200, "nonbrowsable": 0x400, "replaceable": 0x800, "immediatebind": 0x1000,
}

PARAMFLAGS = {
    "in": 0x1, "out": 0x2, "lcid": 0x4, "retval": 0x8, "optional": 0x10, "hasdefault": 0x20,
}

IMPLTYPEFLAGS = {"default": 0x1, "source": 0x2, "restricted": 0x4, "defaultvtable": 0x8}

LIBFLAGS = {"restricted": 0x1, "control": 0x2, "hidden": 0x4}


def flag_names(table, value):
    return [name for name, bit in table.items() if value & bit]


# The standard automation library, which every library here imports for
# IUnknown and IDispatch; these identifiers are the well-known ones.
STDOLE2 = {
    "file": "stdole2.tlb",
    "uuid": "00020430-0000-0000-C000-000000000046",
    "version": (2, 0),
    "types": {
        "IUnknown": "00000000-0000-0000-C000-000000000046",
        "IDispatch": "00020400-0000-0000-C000-000000000046",
    },
}
IDISPATCH_SLOTS = 7
IUNKNOWN_SLOTS = 3
