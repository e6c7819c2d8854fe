// Reader of the binary type library (tools/idlc/TLB_FORMAT.md). The image is
// outside input: each table is located and bounds-checked once, and every
// index into it goes through Table::Row, which refuses anything out of range.
#include <cstring>
#include <new>

#include "registry/utf.h"
#include "zem/base/byte_reader.h"
#include "typelib/model.h"

namespace zem::ole::typelib {

namespace {

// Stands in an index field for "absent": an optional string or a parameter without a default.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kExternalBit = 0x80000000u;
// Bounds the pointer and array nesting of a type, so that code following the chain has a known
// limit.
constexpr int kMaxTypeDepth = 16;

// Thrown by Refuse at any depth of the parse and turned into its HRESULT by ParseLibraryImage, so
// the readers can return plain values.
struct Fault {
    HRESULT hr;
};
[[noreturn]] void Refuse(HRESULT hr = TYPE_E_INVDATAREAD) { throw Fault{hr}; }

// Fields of rows that Table has already bounds-checked.
const auto U16 = base::loadLe16;
const auto U32 = base::loadLe32;
const auto U64 = base::loadLe64;

// One section: `count` records of `recordSize` bytes, at least `minimum` of which are read.
class Table {
public:
    Table() = default;
    Table(std::span<const uint8_t> image, uint32_t offset, uint32_t count, uint32_t recordSize, uint32_t minimum) {
        // Records may be longer than the minimum: the stride follows the image's own size, and the
        // extra bytes are skipped.
        if (recordSize < minimum) Refuse();
        // Computed in 64 bits, where even the largest 32-bit offset, count and size cannot wrap
        // round to a small sum.
        if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) * recordSize > image.size()) Refuse();
        base_ = image.data() + offset;
        count_ = count;
        recordSize_ = recordSize;
    }
    uint32_t Count() const noexcept { return count_; }
    const uint8_t* Row(uint32_t index) const {
        if (index >= count_) Refuse();
        return base_ + static_cast<size_t>(index) * recordSize_;
    }
    // An empty range may start right at the end, first == count_, although Row would refuse that
    // index. The 64-bit sum keeps first = 0xFFFFFFFF with count = 2 from wrapping to 1.
    void CheckRange(uint32_t first, uint32_t count) const {
        if (static_cast<uint64_t>(first) + count > count_) Refuse();
    }

private:
    const uint8_t* base_ = nullptr;
    uint32_t count_ = 0;
    uint32_t recordSize_ = 0;
};

enum Section { kLibrary, kStrings, kStringData, kGuids, kImports, kExternals, kTypes, kImpls, kFuncs, kParams,
               kTypeDescs, kValues, kSectionCount };
// In the order of Section. Each size covers the furthest field its reader touches: ReadLibrary's
// last is two bytes at offset 30, hence 32. Reading a further field means raising the number here.
constexpr uint32_t kMinimumRecord[kSectionCount] = {32, 8, 1, 16, 12, 12, 48, 8, 40, 16, 8, 16};

// Matches whole values only, so a type combined with a flag, such as VT_ARRAY or VT_BYREF, is
// refused.
bool IsKnownVartype(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
        case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_UNKNOWN:
        case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT:
        case VT_UINT: case VT_VOID: case VT_HRESULT: case VT_PTR: case VT_SAFEARRAY: case VT_USERDEFINED:
            return true;
        default:
            return false;
    }
}

// Reads the image in one pass into a LibraryModel. References between tables are checked against
// the row counts in tables_, which ReadHeader fills, so a row may name a type that has not been
// read yet.
class Parser {
public:
    explicit Parser(std::span<const uint8_t> image) : image_(image) {}

    std::shared_ptr<LibraryModel> Parse() {
        // The order matters: everything needs the tables located by the header, and ReadTypes
        // copies type nodes that ReadTypeNodes must have put into the model.
        ReadHeader();
        auto model = std::make_shared<LibraryModel>();
        ReadLibrary(*model);
        ReadExternals(*model);
        ReadTypeNodes(*model);
        ReadTypes(*model);
        return model;
    }

private:
    void ReadHeader() {
        // Must come first, as the fields below are read straight from the 32-byte header.
        if (image_.size() < 32) Refuse();
        const uint8_t* h = image_.data();
        if (std::memcmp(h, "ZTLB", 4) != 0) Refuse(TYPE_E_UNSUPFORMAT);
        if (U16(h + 4) != 1) Refuse(TYPE_E_UNSUPFORMAT);
        // The recorded size must match exactly, so a truncated image and one with trailing bytes
        // are both refused.
        if (U32(h + 8) != image_.size()) Refuse();
        const uint32_t entries = U32(h + 12);
        const uint32_t directory = U32(h + 16);
        // More directory entries than the known sections are accepted and ignored, but all of them
        // must lie inside the image.
        if (entries < kSectionCount) Refuse();
        if (directory < 32 || static_cast<uint64_t>(directory) + static_cast<uint64_t>(entries) * 16 > image_.size())
            Refuse();
        for (int s = 0; s < kSectionCount; ++s) {
            const uint8_t* e = h + directory + s * 16;
            tables_[s] = Table(image_, U32(e), U32(e + 4), U32(e + 8), kMinimumRecord[s]);
        }
    }

    // Fetches and decodes one string. With `required`, both an absent and a zero-length string are
    // refused; without it, both come back empty.
    std::u16string String(uint32_t index, bool required) const {
        if (index == kNone) {
            if (required) Refuse();
            return {};
        }
        const uint8_t* row = tables_[kStrings].Row(index);
        const uint32_t offset = U32(row), length = U32(row + 4);
        const Table& data = tables_[kStringData];
        data.CheckRange(offset, length);
        // Answered before the bytes are fetched: an empty string may lie at the very end of the
        // data, where CheckRange passes but Row would refuse.
        if (length == 0) {
            if (required) Refuse();
            return {};
        }
        const char* bytes = reinterpret_cast<const char*>(data.Row(offset));
        const std::string_view text(bytes, length);
        // An embedded NUL would make the string look shorter to a reader that stops at the
        // terminator.
        if (text.find('\0') != std::string_view::npos) Refuse();
        auto decoded = utf::FromUtf8(text);
        if (!decoded) Refuse();
        return std::move(*decoded);
    }

    // The first three fields are stored little-endian and the last eight bytes as they are.
    GUID Guid(uint32_t index) const {
        const uint8_t* row = tables_[kGuids].Row(index);
        GUID g{};
        g.Data1 = U32(row);
        g.Data2 = U16(row + 4);
        g.Data3 = U16(row + 6);
        std::memcpy(g.Data4, row + 8, 8);
        return g;
    }

    // Turns a stored reference into an HREFTYPE after checking its row. With four externals,
    // 0x80000003 becomes kExternalRef | 3, while 0x80000004 is refused.
    HREFTYPE TypeRef(uint32_t ref) const {
        if (ref & kExternalBit) {
            if ((ref & ~kExternalBit) >= tables_[kExternals].Count()) Refuse();
            return kExternalRef | (ref & ~kExternalBit);
        }
        // The mask test keeps a local index out of the bits above kRefIndexMask, which the
        // HREFTYPE uses for other things.
        if (ref >= tables_[kTypes].Count() || ref > kRefIndexMask) Refuse();
        return ref;
    }

    void ReadLibrary(LibraryModel& model) {
        if (tables_[kLibrary].Count() != 1) Refuse();
        const uint8_t* r = tables_[kLibrary].Row(0);
        model.name = String(U32(r), true);
        model.helpString = String(U32(r + 4), false);
        model.helpFile = String(U32(r + 8), false);
        model.helpContext = U32(r + 12);
        model.attr.guid = Guid(U32(r + 16));
        model.attr.wMajorVerNum = U16(r + 20);
        model.attr.wMinorVerNum = U16(r + 22);
        model.attr.lcid = U32(r + 24);
        const uint16_t syskind = U16(r + 28);
        // Checked before the cast, so that the enum holds no value beyond the last known system
        // kind.
        if (syskind > SYS_WIN64) Refuse();
        model.attr.syskind = static_cast<SYSKIND>(syskind);
        model.attr.wLibFlags = U16(r + 30);
        for (uint32_t i = 0; i < tables_[kImports].Count(); ++i) {
            const uint8_t* imp = tables_[kImports].Row(i);
            // Both results are dropped: the calls are made for their checks, so that an import
            // with a bad name or GUID refuses the whole image.
            String(U32(imp), true);
            Guid(U32(imp + 4));
        }
    }

    void ReadExternals(LibraryModel& model) {
        const Table& t = tables_[kExternals];
        model.externals.reserve(t.Count());
        for (uint32_t i = 0; i < t.Count(); ++i) {
            const uint8_t* r = t.Row(i);
            if (U32(r) >= tables_[kImports].Count()) Refuse();
            // Kept in table order, so an index that TypeRef has accepted is also valid in
            // model.externals.
            model.externals.push_back({String(U32(r + 4), true), Guid(U32(r + 8))});
        }
    }

    // Makes one TYPEDESC for each row, in row order, so that a row index is also the index in
    // model.typeNodes.
    void ReadTypeNodes(LibraryModel& model) {
        const Table& t = tables_[kTypeDescs];
        std::vector<int> depth(t.Count(), 0);
        for (uint32_t i = 0; i < t.Count(); ++i) {
            const uint8_t* r = t.Row(i);
            const VARTYPE vt = U16(r);
            const uint32_t operand = U32(r + 4);
            if (!IsKnownVartype(vt)) Refuse();
            TYPEDESC node{};
            node.vt = vt;
            if (vt == VT_PTR || vt == VT_SAFEARRAY) {
                // A pointer or array may refer only to an earlier node. That rules out cycles and
                // means the target has already been checked.
                if (operand >= i) Refuse();
                // For example, node 0 as VT_I4 has depth 0 and node 1 pointing to it depth 1; a
                // chain may reach depth 16, and a seventeenth level is refused.
                depth[i] = depth[operand] + 1;
                if (depth[i] > kMaxTypeDepth) Refuse();
                // Points into the container that the push_back below extends, so typeNodes must be
                // of a kind that leaves its elements in place as it grows.
                node.lptdesc = &model.typeNodes[operand];
            } else if (vt == VT_USERDEFINED) {
                node.hreftype = TypeRef(operand);
            }
            model.typeNodes.push_back(node);
        }
    }

    // Callers copy the TYPEDESC, but a copied lptdesc still points into model.typeNodes, so the
    // copies are good only while the model lives.
    const TYPEDESC& Node(const LibraryModel& model, uint32_t index) const {
        if (index >= model.typeNodes.size()) Refuse();
        return model.typeNodes[index];
    }

    // Builds a VARIANT from a row: the type at offset 0, the payload in the eight bytes from
    // offset 8. The caller owns the result and must clear it, as it may hold a BSTR.
    VARIANT Value(uint32_t index) const {
        const uint8_t* r = tables_[kValues].Row(index);
        const VARTYPE vt = U16(r);
        const uint8_t* payload = r + 8;
        const int64_t s = static_cast<int64_t>(U64(payload));
        const uint64_t u = U64(payload);
        VARIANT v;
        VariantInit(&v);
        switch (vt) {
            // Narrow types keep the low bytes of the payload: eight bytes of 0xFF read as -1 here
            // and as 255 for VT_UI1.
            case VT_I1: v.cVal = static_cast<CHAR>(s); break;
            case VT_I2: v.iVal = static_cast<SHORT>(s); break;
            case VT_I4: v.lVal = static_cast<LONG>(s); break;
            case VT_INT: v.intVal = static_cast<INT>(s); break;
            case VT_ERROR: v.scode = static_cast<SCODE>(s); break;
            case VT_I8: v.llVal = s; break;
            // Any non-zero payload becomes VARIANT_TRUE, which is -1, so a stored 1 is not passed
            // on as 1.
            case VT_BOOL: v.boolVal = s ? VARIANT_TRUE : VARIANT_FALSE; break;
            case VT_UI1: v.bVal = static_cast<BYTE>(u); break;
            case VT_UI2: v.uiVal = static_cast<USHORT>(u); break;
            case VT_UI4: v.ulVal = static_cast<ULONG>(u); break;
            case VT_UINT: v.uintVal = static_cast<UINT>(u); break;
            case VT_UI8: v.ullVal = u; break;
            case VT_R4: std::memcpy(&v.fltVal, payload, 4); break;
            case VT_R8: case VT_DATE: std::memcpy(&v.dblVal, payload, 8); break;
            case VT_BSTR: {
                // The payload is a string index here. An absent string still gives an allocated
                // BSTR of length zero, not a null one.
                const std::u16string text = String(U32(payload), false);
                v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                if (!v.bstrVal) throw std::bad_alloc();
                break;
            }
            default: Refuse();
        }
        v.vt = vt;
        return v;
    }

    // Reads one function with its parameters and defaults. The function is added to the type only
    // when complete; if a check fails earlier, its destructor clears the defaults made so far.
    void ReadFunc(LibraryModel& model, TypeModel& type, uint32_t index) {
        const uint8_t* r = tables_[kFuncs].Row(index);
        auto func = std::make_unique<FuncModel>();
        func->name = String(U32(r), true);
        func->memid = static_cast<MEMBERID>(U32(r + 4));
        const uint16_t invkind = U16(r + 8), funckind = U16(r + 10);
        // The kinds are separate bits, so each is compared by itself: a combination such as 3
        // (function and property get) is refused.
        if (invkind != INVOKE_FUNC && invkind != INVOKE_PROPERTYGET && invkind != INVOKE_PROPERTYPUT &&
            invkind != INVOKE_PROPERTYPUTREF)
            Refuse();
        func->invkind = static_cast<INVOKEKIND>(invkind);
        func->flags = U16(r + 12);
        func->slot = static_cast<SHORT>(U16(r + 14));
        // A virtual function needs a slot inside its type's table; a dispatch function has none
        // and must store 0xFFFF, which reads as -1.
        if (funckind == FUNC_PUREVIRTUAL) {
            if (func->slot < 0 || func->slot >= type.vtableSlots) Refuse();
        } else if (funckind != FUNC_DISPATCH || func->slot != -1) {
            Refuse();
        }
        func->funckind = static_cast<FUNCKIND>(funckind);
        func->helpString = String(U32(r + 16), false);
        func->helpContext = U32(r + 20);
        func->returnType = Node(model, U32(r + 24));
        const uint32_t firstParam = U32(r + 28), paramCount = U32(r + 32);
        // Checked before the loop, so firstParam + paramCount cannot wrap, and before the reserve,
        // so a false count cannot ask for memory the image does not back.
        tables_[kParams].CheckRange(firstParam, paramCount);
        // FUNCDESC counts parameters in a SHORT.
        if (paramCount > 0x7FFF) Refuse();
        func->params.reserve(paramCount);
        for (uint32_t p = firstParam; p < firstParam + paramCount; ++p) {
            const uint8_t* pr = tables_[kParams].Row(p);
            ParamModel param;
            param.name = String(U32(pr), false);
            param.elem.tdesc = Node(model, U32(pr + 4));
            const USHORT flags = U16(pr + 8);
            param.elem.paramdesc.wParamFlags = flags;
            const uint32_t value = U32(pr + 12);
            // The flag and the value must agree both ways: a default without the flag is refused,
            // as is the flag without a default.
            if ((value != kNone) != ((flags & PARAMFLAG_FHASDEFAULT) != 0)) Refuse();
            if (value != kNone) {
                // The parameter keeps the address of this entry, so `defaults` must not move its
                // elements when later parameters add theirs.
                PARAMDESCEX& ex = func->defaults.emplace_back();
                ex.cBytes = sizeof(PARAMDESCEX);
                // Made empty first: should Value throw, the destructor then clears an empty
                // VARIANT and not an undefined one.
                VariantInit(&ex.varDefaultValue);
                ex.varDefaultValue = Value(value);
                param.elem.paramdesc.pparamdescex = &ex;
            }
            func->params.push_back(std::move(param));
        }
        // [retval] may only close the list and must be an out pointer.
        for (size_t p = 0; p < func->params.size(); ++p) {
            // BuildFaces follows the last parameter's lptdesc when there is a [retval], so the
            // pointer type has to be certain by then.
            const ParamModel& param = func->params[p];
            if ((param.elem.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) &&
                (p + 1 != func->params.size() || param.elem.tdesc.vt != VT_PTR))
                Refuse();
        }
        // Comes after the last parameter, because the descriptions copy the whole list.
        func->BuildFaces();
        type.funcs.push_back(std::move(func));
    }

    void ReadTypes(LibraryModel& model) {
        const Table& t = tables_[kTypes];
        model.types.reserve(t.Count());
        for (uint32_t i = 0; i < t.Count(); ++i) {
            const uint8_t* r = t.Row(i);
            TypeModel& type = model.types.emplace_back();
            const uint16_t kind = U16(r);
            if (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH && kind != TKIND_COCLASS) Refuse();
            type.kind = static_cast<TYPEKIND>(kind);
            // Only the low 16 bits of the stored flags are kept.
            type.flags = static_cast<WORD>(U32(r + 4));
            type.name = String(U32(r + 8), true);
            type.guid = Guid(U32(r + 12));
            type.helpString = String(U32(r + 16), false);
            type.helpContext = U32(r + 20);
            type.major = U16(r + 24);
            type.minor = U16(r + 26);
            // Must be set before the functions are read, since ReadFunc checks their slots against
            // it.
            type.vtableSlots = U16(r + 44);
            // Keeps the table's size in bytes within 16 bits: with 8-byte pointers, 65535 / 8
            // allows 8191 slots, or 65528 bytes.
            if (type.vtableSlots > 0xFFFF / kPointerSize) Refuse();
            const uint32_t firstImpl = U32(r + 28), implCount = U32(r + 32);
            tables_[kImpls].CheckRange(firstImpl, implCount);
            // TYPEATTR reports the numbers of implemented types and functions in 16-bit fields,
            // hence this limit and the one below.
            if (implCount > 0xFFFF) Refuse();
            for (uint32_t m = firstImpl; m < firstImpl + implCount; ++m) {
                const uint8_t* ir = tables_[kImpls].Row(m);
                type.impls.push_back({TypeRef(U32(ir)), static_cast<INT>(U32(ir + 4))});
            }
            const uint32_t firstFunc = U32(r + 36), funcCount = U32(r + 40);
            tables_[kFuncs].CheckRange(firstFunc, funcCount);
            if (funcCount > 0xFFFF) Refuse();
            type.funcs.reserve(funcCount);
            for (uint32_t f = firstFunc; f < firstFunc + funcCount; ++f) ReadFunc(model, type, f);
        }
    }

    std::span<const uint8_t> image_;
    Table tables_[kSectionCount];
};

}  // namespace

// The defaults own their BSTRs, which PARAMDESCEX does not free by itself. The element
// descriptions only point at them.
FuncModel::~FuncModel() {
    for (PARAMDESCEX& ex : defaults) VariantClear(&ex.varDefaultValue);
}

// Prepares two descriptions of one function: `declared` as it stands in the library, `dispatch` as
// an automation caller sees it. For HRESULT f(long, [retval] BSTR*), the first has two parameters
// and returns HRESULT, the second has one and returns BSTR. Both point into vectors of this
// object, so changing params calls for another run.
void FuncModel::BuildFaces() {
    declaredElems.clear();
    for (const ParamModel& p : params) declaredElems.push_back(p.elem);
    declared = FUNCDESC{};
    declared.memid = memid;
    declared.funckind = funckind;
    declared.invkind = invkind;
    declared.callconv = funckind == FUNC_DISPATCH ? CC_STDCALL : CC_STDCALL;
    declared.cParams = static_cast<SHORT>(declaredElems.size());
    // Taken once the vector is full, as adding elements could move its storage.
    declared.lprgelemdescParam = declaredElems.empty() ? nullptr : declaredElems.data();
    // A byte offset, not a slot number: slot 7 with 8-byte pointers gives 56. A dispatch function,
    // with slot -1, gives 0.
    declared.oVft = static_cast<SHORT>(slot >= 0 ? slot * kPointerSize : 0);
    declared.elemdescFunc.tdesc = returnType;
    declared.wFuncFlags = flags;
    SHORT optional = 0;
    for (const ParamModel& p : params) {
        if (p.elem.paramdesc.wParamFlags & PARAMFLAG_FOPT) ++optional;
    }
    declared.cParamsOpt = optional;

    // The copy still points at declaredElems; the last lines here turn it to its own list.
    dispatch = declared;
    dispatchElems = declaredElems;
    dispatch.funckind = FUNC_DISPATCH;
    if (HasRetval()) {
        // The return type is what the [retval] pointer points to, and the parameter itself leaves
        // the list.
        dispatch.elemdescFunc.tdesc = *params.back().elem.tdesc.lptdesc;
        dispatchElems.pop_back();
    } else if (returnType.vt == VT_HRESULT) {
        // Without a [retval], an HRESULT is not a result for the caller, so the function appears
        // to return nothing.
        dispatch.elemdescFunc.tdesc = TYPEDESC{};
        dispatch.elemdescFunc.tdesc.vt = VT_VOID;
    }
    dispatch.cParams = static_cast<SHORT>(dispatchElems.size());
    // Set after the [retval] has been removed, so that count and pointer describe the shortened
    // list.
    dispatch.lprgelemdescParam = dispatchElems.empty() ? nullptr : dispatchElems.data();
}

// `out` is emptied first and assigned only after a full parse, so a failure leaves it null and
// never half filled.
HRESULT ParseLibraryImage(std::span<const uint8_t> image, std::shared_ptr<LibraryModel>& out) {
    out.reset();
    try {
        out = Parser(image).Parse();
        return S_OK;
    } catch (const Fault& fault) {
        return fault.hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

std::shared_ptr<const LibraryModel> StandardLibrary() {
    // Built on the first call and shared by all later ones; the language makes concurrent first
    // calls wait for the one that builds it. It is const, as callers share the same model.
    static const std::shared_ptr<const LibraryModel> library = [] {
        auto model = std::make_shared<LibraryModel>();
        model->name = u"stdole";
        model->helpString = u"OLE Automation";
        model->attr.guid = LIBID_stdole2;
        model->attr.wMajorVerNum = 2;
        model->attr.syskind = SYS_WIN32;
        TypeModel& unknown = model->types.emplace_back();
        unknown.name = u"IUnknown";
        unknown.guid = IID_IUnknown;
        unknown.flags = TYPEFLAG_FHIDDEN;
        unknown.vtableSlots = 3;
        // Adding a type may move the earlier ones, so `unknown` is filled in before this and not
        // used after it.
        TypeModel& dispatch = model->types.emplace_back();
        dispatch.name = u"IDispatch";
        dispatch.guid = IID_IDispatch;
        dispatch.flags = 0;
        dispatch.vtableSlots = kDispatchSlots;
        // Reference 0 is the index of IUnknown in this model, so IUnknown has to stay the first
        // type.
        dispatch.impls.push_back({0, 0});
        return model;
    }();
    return library;
}

std::u16string FromUtf8Lossy(std::string_view text) {
    auto decoded = utf::FromUtf8(text);
    // Malformed input gives an empty string as a whole, with no part kept and no replacement
    // characters.
    return decoded ? std::move(*decoded) : std::u16string();
}

// Ignores case for A to Z only, by the registry's folding.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) { return utf::EqualsFolded(a, b); }

}  // namespace zem::ole::typelib
