// A loaded type library held in memory: the descriptions in the shapes that
// ITypeInfo hands out, built once at load time, so that GetFuncDesc and
// GetTypeAttr give pointers into storage that lives as long as the library.
#pragma once

#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ole/api.h"

namespace zem::ole::typelib {

// References between types (HREFTYPE values this platform hands out).
constexpr HREFTYPE kExternalRef = 0x80000000u;   // | index into the library's external types
constexpr HREFTYPE kVtableFaceRef = 0x40000000u;  // | type index: the vtable face of a dual interface
constexpr HREFTYPE kRefIndexMask = 0x3FFFFFFFu;

constexpr WORD kPointerSize = sizeof(void*);
constexpr WORD kDispatchSlots = 7;

struct ParamModel {
    std::u16string name;  // empty for the unnamed value of a property put
    ELEMDESC elem{};      // paramdesc.pparamdescex points into FuncModel::defaults
};

struct FuncModel {
    FuncModel() = default;
    FuncModel(const FuncModel&) = delete;
    FuncModel& operator=(const FuncModel&) = delete;
    ~FuncModel();

    std::u16string name;
    std::u16string helpString;
    DWORD helpContext = 0;
    MEMBERID memid = 0;
    INVOKEKIND invkind = INVOKE_FUNC;
    FUNCKIND funckind = FUNC_PUREVIRTUAL;
    WORD flags = 0;
    SHORT slot = -1;
    TYPEDESC returnType{};
    std::vector<ParamModel> params;
    std::deque<PARAMDESCEX> defaults;

    // The member as it is declared (vtable form, or the dispinterface's own form).
    std::vector<ELEMDESC> declaredElems;
    FUNCDESC declared{};
    // The member as a dual interface's dispatch face shows it: [retval] becomes the result.
    std::vector<ELEMDESC> dispatchElems;
    FUNCDESC dispatch{};

    bool HasRetval() const noexcept {
        return !params.empty() && (params.back().elem.paramdesc.wParamFlags & PARAMFLAG_FRETVAL);
    }
    void BuildFaces();
};

struct ImplModel {
    HREFTYPE ref = 0;
    INT flags = 0;
};

struct TypeModel {
    TYPEKIND kind = TKIND_INTERFACE;  // as stored
    WORD flags = 0;
    std::u16string name;
    std::u16string helpString;
    DWORD helpContext = 0;
    GUID guid{};
    WORD major = 0;
    WORD minor = 0;
    WORD vtableSlots = 0;
    std::vector<ImplModel> impls;
    std::vector<std::unique_ptr<FuncModel>> funcs;

    bool IsDual() const noexcept { return kind == TKIND_INTERFACE && (flags & TYPEFLAG_FDUAL); }
};

struct ExternalModel {
    std::u16string name;
    GUID guid{};
};

struct LibraryModel {
    std::u16string name;
    std::u16string helpString;
    std::u16string helpFile;
    DWORD helpContext = 0;
    TLIBATTR attr{};
    std::deque<TYPEDESC> typeNodes;
    std::vector<ExternalModel> externals;
    std::vector<TypeModel> types;
};

// Parses a library image; every length, index and range is checked before use.
// TYPE_E_INVDATAREAD / TYPE_E_UNSUPFORMAT on any fault, E_OUTOFMEMORY when it
// cannot be held.
HRESULT ParseLibraryImage(std::span<const uint8_t> image, std::shared_ptr<LibraryModel>& out);

// The standard library's IUnknown and IDispatch, which our libraries refer to
// as external types.
std::shared_ptr<const LibraryModel> StandardLibrary();

// Which face of a type an ITypeInfo shows.
enum class Face { Declared, DualDispatch };

// COM objects over a model (typelib_objects.cpp).
HRESULT CreateTypeLibObject(std::shared_ptr<const LibraryModel> model, ITypeLib** out);
HRESULT CreateTypeInfoObject(ITypeLib* lib, std::shared_ptr<const LibraryModel> model, UINT index, Face face,
                             ITypeInfo** out);

// Invoke through a type description (dispatch_invoke.cpp).
HRESULT InvokeMember(ITypeInfo* self, const LibraryModel& model, const TypeModel& type, void* instance,
                     MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                     UINT* argErr);

std::u16string FromUtf8Lossy(std::string_view text);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace zem::ole::typelib
