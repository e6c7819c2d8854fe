// The .tlb file beside the module is outside input: any bytes must be refused
// or loaded into a library that can be read in full without a fault.
#include <cstddef>
#include <cstdint>

#include "ole/ole.h"

namespace {

// Walks one type through the calls a client would make. A failed call skips only the item it was
// for, and whatever a successful call hands out is released here.
void ReadType(ITypeInfo* info) {
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return;
    BSTR name = nullptr, doc = nullptr;
    if (SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr))) {
        SysFreeString(name);
        SysFreeString(doc);
    }
    for (UINT f = 0; f < attr->cFuncs; ++f) {
        FUNCDESC* desc = nullptr;
        if (FAILED(info->GetFuncDesc(f, &desc))) continue;
        // Room for 16 names; GetNames reports in count how many it filled, and only those are
        // looked up and freed.
        BSTR names[16] = {};
        UINT count = 0;
        if (SUCCEEDED(info->GetNames(desc->memid, names, 16, &count))) {
            // Each member found again by its own names, as a script host asks.
            MEMBERID ids[16];
            info->GetIDsOfNames(names, count, ids);
            for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
        }
        for (SHORT p = 0; p < desc->cParams; ++p) {
            // Strips pointers and arrays down to the element type: a VT_PTR to a VT_SAFEARRAY of
            // VT_USERDEFINED ends at the last. hreftype is read only then, as it shares a union
            // with lptdesc.
            const TYPEDESC* t = &desc->lprgelemdescParam[p].tdesc;
            while (t && (t->vt == VT_PTR || t->vt == VT_SAFEARRAY)) t = t->lptdesc;
            if (t && t->vt == VT_USERDEFINED) {
                ITypeInfo* ref = nullptr;
                if (SUCCEEDED(info->GetRefTypeInfo(t->hreftype, &ref))) ref->Release();
            }
            // The default value exists only when the flag is set. Copying it makes the loader's
            // variant be read in full, including the text of a string.
            const PARAMDESC& pd = desc->lprgelemdescParam[p].paramdesc;
            if ((pd.wParamFlags & PARAMFLAG_FHASDEFAULT) && pd.pparamdescex) {
                VARIANT copy;
                VariantInit(&copy);
                VariantCopy(&copy, &pd.pparamdescex->varDefaultValue);
                VariantClear(&copy);
            }
        }
        info->ReleaseFuncDesc(desc);
    }
    for (UINT m = 0; m < attr->cImplTypes; ++m) {
        HREFTYPE ref = 0;
        INT flags = 0;
        info->GetImplTypeFlags(m, &flags);
        if (FAILED(info->GetRefTypeOfImplType(m, &ref))) continue;
        ITypeInfo* base = nullptr;
        if (SUCCEEDED(info->GetRefTypeInfo(ref, &base))) base->Release();
    }
    HREFTYPE other = 0;
    // Index -1 asks a dual interface for its other half, the partner of the dispatch or vtable
    // view. Other types fail the call.
    if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &other))) {
        ITypeInfo* face = nullptr;
        if (SUCCEEDED(info->GetRefTypeInfo(other, &face))) face->Release();
    }
    // Released last, because the loops above take their bounds from attr.
    info->ReleaseTypeAttr(attr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ITypeLib* lib = nullptr;
    if (FAILED(ZemLoadTypeLibFromMemory(data, size, &lib))) return 0;
    TLIBATTR* attr = nullptr;
    if (SUCCEEDED(lib->GetLibAttr(&attr))) lib->ReleaseTLibAttr(attr);
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        TYPEKIND kind;
        lib->GetTypeInfoType(i, &kind);
        ITypeInfo* info = nullptr;
        if (FAILED(lib->GetTypeInfo(i, &info))) continue;
        ReadType(info);
        info->Release();
    }
    // A writable array, since IsName and FindName may rewrite the name in the library's own
    // casing.
    OLECHAR probe[] = u"openfile";
    BOOL found = FALSE;
    lib->IsName(probe, 0, &found);
    ITypeInfo* infos[4] = {};
    MEMBERID ids[4];
    // In, the room in both arrays; out, the number of matches, each holding a reference to
    // release.
    USHORT count = 4;
    if (SUCCEEDED(lib->FindName(probe, 0, infos, ids, &count)))
        for (USHORT k = 0; k < count; ++k) infos[k]->Release();
    lib->Release();
    return 0;
}
