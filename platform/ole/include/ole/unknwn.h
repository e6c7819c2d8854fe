// The standard COM and OLE Automation interfaces, with their standard identifiers.
// An interface is a struct of pure virtual methods in slot order, IUnknown first,
// no data members and no virtual destructor. `T::iid` names each interface's IID.
#pragma once

#include "ole/types.h"

// Takes the identifier's fields in order: one 32-bit value, two 16-bit values and eight single
// bytes. Being `inline`, each constant is one object across all translation units, so the header
// can be included widely without duplicate definitions.
#define ZEM_DEFINE_IID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
    inline constexpr IID name{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}

// The identifiers ending in C0 .. 46 differ only in their first field: IUnknown has 0 there and
// IClassFactory 1. A mistyped digit may therefore still name a real interface, one with other
// slots.
ZEM_DEFINE_IID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
ZEM_DEFINE_IID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
ZEM_DEFINE_IID(IID_IStream, 0x0000000C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// In registry spelling this is {00020400-0000-0000-C000-000000000046}; the first two of the eight
// bytes form the fourth group.
ZEM_DEFINE_IID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
ZEM_DEFINE_IID(IID_ITypeInfo, 0x00020401, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
ZEM_DEFINE_IID(IID_ITypeLib, 0x00020402, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
ZEM_DEFINE_IID(IID_IErrorInfo, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
ZEM_DEFINE_IID(IID_ICreateErrorInfo, 0x22F03340, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
ZEM_DEFINE_IID(IID_ISupportErrorInfo, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
ZEM_DEFINE_IID(IID_IObjectWithSite, 0xFC4801A3, 0x2BA9, 0x11CF, 0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52);
// The four connection identifiers run from 0xB196B284 to 0xB196B287 in the first field and are
// otherwise equal.
ZEM_DEFINE_IID(IID_IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
ZEM_DEFINE_IID(IID_IEnumConnectionPoints, 0xB196B285, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
ZEM_DEFINE_IID(IID_IConnectionPoint, 0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
ZEM_DEFINE_IID(IID_IEnumConnections, 0xB196B287, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

struct ITypeInfo;
struct ITypeLib;

// These three methods fill slots 0 to 2 of every interface derived from this one. Callers reach
// methods by slot, so reordering or inserting one breaks binaries already built against the
// layout.
struct IUnknown {
    // A static member takes neither storage nor a slot. Each derived interface hides it with its
    // own; one that left it out would silently answer with its base's identifier.
    static constexpr const IID& iid = IID_IUnknown;
    // A successful call hands the caller a counted reference that it must release. As `ppv` is
    // untyped, an implementation has to store a pointer already converted to the requested
    // interface, because with several bases the addresses differ.
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    // Gives up one reference, after which the caller must not use the pointer. With no virtual
    // destructor here, objects are ended through this call and not by `delete` on an interface
    // pointer.
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

struct IClassFactory : IUnknown {
    static constexpr const IID& iid = IID_IClassFactory;
    // A non-null `outer` asks for aggregation, in which case `riid` has to be IID_IUnknown so that
    // the outer object gets the inner one's own unknown.
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    // Calls pair up: each TRUE needs a later FALSE, or the server keeps counting as in use.
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};

struct IDispatch : IUnknown {
    static constexpr const IID& iid = IID_IDispatch;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    // `names[0]` is the member and the rest are its parameter names, so a count of 3 means one
    // member and two parameters, and `ids` needs room for 3.
    virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                                    DISPID* ids) = 0;
    // Positional arguments lie in `params` in reverse, so for f(a, b) element 0 is b. `excep`
    // carries details when the result is DISP_E_EXCEPTION.
    virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                             VARIANT* result, EXCEPINFO* excep, UINT* argErr) = 0;
};

struct IErrorInfo : IUnknown {
    static constexpr const IID& iid = IID_IErrorInfo;
    virtual HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) = 0;
    // The caller owns the returned BSTR and frees it with SysFreeString; the same goes for the
    // description and help file.
    virtual HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* helpContext) = 0;
};

// The writing side of IErrorInfo. Its setters take plain NUL-terminated strings, whereas the
// getters there hand out BSTRs.
struct ICreateErrorInfo : IUnknown {
    static constexpr const IID& iid = IID_ICreateErrorInfo;
    virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID guid) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR source) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR description) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD helpContext) = 0;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr const IID& iid = IID_ISupportErrorInfo;
    // "No" is S_FALSE, which is also a success code, so compare the result with S_OK and don't
    // rely on FAILED.
    virtual HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

struct IObjectWithSite : IUnknown {
    static constexpr const IID& iid = IID_IObjectWithSite;
    // Passing null detaches the object from its site, which lets it drop the reference it held.
    virtual HRESULT STDMETHODCALLTYPE SetSite(IUnknown* site) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** ppvSite) = 0;
};

struct CONNECTDATA {
    // Filled in by IEnumConnections::Next with a counted reference, which the receiver must
    // release.
    IUnknown* pUnk;
    DWORD dwCookie;
};

struct IConnectionPointContainer;

struct IEnumConnections : IUnknown {
    static constexpr const IID& iid = IID_IEnumConnections;
    // Returns S_FALSE when fewer than `count` items were left, with the real number in `fetched`;
    // that pointer may be null only when `count` is 1.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumConnections** copy) = 0;
};

struct IConnectionPoint : IUnknown {
    static constexpr const IID& iid = IID_IConnectionPoint;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* piid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    // The connection point keeps a reference to the sink until Unadvise gets the same cookie. A
    // sink that also holds the source forms a cycle, which only Unadvise breaks.
    virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) = 0;
};

struct IEnumConnectionPoints : IUnknown {
    static constexpr const IID& iid = IID_IEnumConnectionPoints;
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** items, ULONG* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** copy) = 0;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr const IID& iid = IID_IConnectionPointContainer;
    virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;
};

// Module entry points that every in-process server exports with C linkage.
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
using PFN_DllCanUnloadNow = HRESULT (*)();
using PFN_DllRegisterServer = HRESULT (*)();
using PFN_DllUnregisterServer = HRESULT (*)();
