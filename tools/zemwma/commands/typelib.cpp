// zemwma typelib [FILE]: a type library shown as IDL for people to read. Dual
// interfaces are shown in their vtable form, each member with its slot.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "atl/atl.h"
#include "commands/commands.h"
#include "host/files.h"
#include "host/host_error.h"
#include "host/modules.h"
#include "host/text.h"

namespace zemwma {

namespace {

using zem::atl::Bstr;
using zem::atl::ComPtr;

// Why LoadTypeLib found no type library in `path`, as far as the file itself tells.
std::string WhyNoTypeLibrary(const std::string& path) {
    // Runs after LoadTypeLib has failed and only words the message; it looks at no more than the
    // first four bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::strerror(errno);
    char magic[4] = {};
    in.read(magic, sizeof magic);
    if (in.gcount() == 0) return "the file is empty";
    // The literal is in two parts because E is a hexadecimal digit: written as one, the escape
    // would run on into "ELF". The count is checked first, so a file shorter than four bytes gets
    // the last message.
    if (in.gcount() == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0) return "the module carries no type library";
    return "not a type library (neither a type library file nor a module that carries one)";
}

// Puts a backslash before each quote and backslash, so that the text reads as one IDL string: say
// "hi" becomes "say \"hi\"".
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// IDL writes a uuid without braces, so the first and last characters of GuidText's braced form are
// cut off.
std::string Uuid(REFGUID guid) {
    const std::string braced = GuidText(guid);
    return braced.substr(1, braced.size() - 2);
}

// With MEMBERID_NIL the name is the type's own, otherwise that of the member. A failure gives "?"
// so that one bad entry does not stop the listing.
std::string NameOf(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL) {
    Bstr name;
    if (FAILED(info->GetDocumentation(memid, name.put(), nullptr, nullptr, nullptr))) return "?";
    return name.ToUtf8();
}

// A failure counts as having no help text, and callers then leave out the helpstring.
std::string HelpOf(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL) {
    Bstr help;
    if (FAILED(info->GetDocumentation(memid, nullptr, help.put(), nullptr, nullptr))) return {};
    return help.ToUtf8();
}

// Builds the type from the outside in, calling itself for what a pointer or array holds: VT_PTR to
// VT_PTR to VT_BSTR gives "BSTR**", and VT_SAFEARRAY of VT_I4 gives "SAFEARRAY(long)". `owner`
// must be the type info the description came from, because an hreftype has meaning only there. A
// type without a case is shown by its number.
std::string TypeText(ITypeInfo* owner, const TYPEDESC& t) {
    switch (t.vt) {
        case VT_PTR: return TypeText(owner, *t.lptdesc) + "*";
        case VT_SAFEARRAY: return "SAFEARRAY(" + TypeText(owner, *t.lptdesc) + ")";
        case VT_USERDEFINED: {
            ComPtr<ITypeInfo> ref;
            if (FAILED(owner->GetRefTypeInfo(t.hreftype, ref.put()))) return "?";
            return NameOf(ref.get());
        }
        case VT_I1: return "char";
        case VT_UI1: return "unsigned char";
        case VT_I2: return "short";
        case VT_UI2: return "unsigned short";
        case VT_I4: return "long";
        case VT_UI4: return "unsigned long";
        case VT_INT: return "int";
        case VT_UINT: return "unsigned int";
        case VT_I8: return "__int64";
        case VT_UI8: return "unsigned __int64";
        case VT_R4: return "float";
        case VT_R8: return "double";
        case VT_CY: return "CURRENCY";
        case VT_DATE: return "DATE";
        case VT_BSTR: return "BSTR";
        case VT_DISPATCH: return "IDispatch*";
        case VT_UNKNOWN: return "IUnknown*";
        case VT_ERROR: return "SCODE";
        case VT_BOOL: return "VARIANT_BOOL";
        case VT_VARIANT: return "VARIANT";
        case VT_DECIMAL: return "DECIMAL";
        case VT_VOID: return "void";
        case VT_HRESULT: return "HRESULT";
        default: return "VARTYPE(" + std::to_string(t.vt) + ")";
    }
}

// Strings are quoted; other values are converted to a string first, so a long 5 gives 5 without
// quotes. The conversion goes into a VARIANT of its own, since the default value belongs to the
// type library's description and must stay as it is.
std::string DefaultText(const VARIANT& value) {
    if (value.vt == VT_BSTR) return Quoted(Bstr::CopyOf(value.bstrVal).ToUtf8());
    VARIANT text;
    VariantInit(&text);
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return "?";
    std::string out = Bstr::CopyOf(text.bstrVal).ToUtf8();
    // Frees the converted string, which is possible here because `out` already holds a copy.
    VariantClear(&text);
    return out;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : ", ") + part;
    return out;
}

// The words come in the order of the table, not of the bits, and a bit without an entry is passed
// over. Dual and oleautomation together give "dual, oleautomation".
std::vector<std::string> TypeFlagWords(WORD flags) {
    std::vector<std::string> words;
    const std::pair<WORD, const char*> names[] = {
        {TYPEFLAG_FHIDDEN, "hidden"},          {TYPEFLAG_FDUAL, "dual"},
        {TYPEFLAG_FOLEAUTOMATION, "oleautomation"}, {TYPEFLAG_FNONEXTENSIBLE, "nonextensible"},
        {TYPEFLAG_FRESTRICTED, "restricted"},  {TYPEFLAG_FAPPOBJECT, "appobject"},
        {TYPEFLAG_FCONTROL, "control"},        {TYPEFLAG_FAGGREGATABLE, "aggregatable"},
        {TYPEFLAG_FLICENSED, "licensed"},
    };
    for (const auto& [bit, name] : names) {
        if (flags & bit) words.push_back(name);
    }
    return words;
}

void PrintMember(std::ostream& out, ITypeInfo* info, const FUNCDESC& desc) {
    std::vector<std::string> attrs;
    if (desc.invkind == INVOKE_PROPERTYGET) attrs.push_back("propget");
    if (desc.invkind == INVOKE_PROPERTYPUT) attrs.push_back("propput");
    if (desc.invkind == INVOKE_PROPERTYPUTREF) attrs.push_back("propputref");
    attrs.push_back("id(" + std::to_string(desc.memid) + ")");
    if (desc.wFuncFlags & FUNCFLAG_FHIDDEN) attrs.push_back("hidden");
    if (desc.wFuncFlags & FUNCFLAG_FRESTRICTED) attrs.push_back("restricted");
    const std::string help = HelpOf(info, desc.memid);
    if (!help.empty()) attrs.push_back("helpstring(" + Quoted(help) + ")");

    // GetNames puts the member's own name at index 0 and the parameters' names after it, so
    // parameter p is named by names[p + 1]. Parameters past `count` are shown without a name.
    BSTR names[64] = {};
    UINT count = 0;
    info->GetNames(desc.memid, names, 64, &count);
    // A put's names are those of its get; its value is unnamed.
    std::vector<std::string> params;
    for (SHORT p = 0; p < desc.cParams; ++p) {
        const ELEMDESC& e = desc.lprgelemdescParam[p];
        const USHORT flags = e.paramdesc.wParamFlags;
        std::vector<std::string> pattrs;
        if (flags & PARAMFLAG_FIN) pattrs.push_back("in");
        if (flags & PARAMFLAG_FOUT) pattrs.push_back("out");
        if (flags & PARAMFLAG_FRETVAL) pattrs.push_back("retval");
        if (flags & PARAMFLAG_FLCID) pattrs.push_back("lcid");
        if (flags & PARAMFLAG_FOPT) pattrs.push_back("optional");
        // The extended description is there only for a parameter with a default, so both the flag
        // and the pointer are checked before it is read.
        if ((flags & PARAMFLAG_FHASDEFAULT) && e.paramdesc.pparamdescex)
            pattrs.push_back("defaultvalue(" + DefaultText(e.paramdesc.pparamdescex->varDefaultValue) + ")");
        std::string text = "[" + Join(pattrs) + "] " + TypeText(info, e.tdesc);
        // In a put the last parameter is the new value. With an index and a value (cParams 2), p 0
        // takes names[1] and p 1 stays unnamed.
        const bool unnamedValue = (desc.invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) && p + 1 == desc.cParams;
        if (!unnamedValue && static_cast<UINT>(p + 1) < count) text += " " + Utf8(names[p + 1]);
        params.push_back(text);
    }
    // Copied before the loop below frees the strings, which belong to the caller of GetNames.
    const std::string name = count > 0 ? Utf8(names[0]) : NameOf(info, desc.memid);
    for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);

    out << "        ";
    // A dispatch-only member is called by its id and has no vtable slot to show. Otherwise oVft is
    // an offset in bytes: with 8-byte pointers 56 is slot 7, the first after the seven methods of
    // IDispatch.
    if (desc.funckind == FUNC_DISPATCH)
        out << "/* dispatch */ ";
    else
        out << "/* slot " << desc.oVft / static_cast<SHORT>(sizeof(void*)) << " */ ";
    out << "[" << Join(attrs) << "] " << TypeText(info, desc.elemdescFunc.tdesc) << " " << name << "("
        << Join(params) << ");\n";
}

// Writes one type: attributes, then the heading with its base or implemented interfaces, then its
// functions. The TYPEATTR belongs to the type info it came from and is released through that same
// object.
void PrintType(std::ostream& out, ITypeLib* lib, UINT index) {
    ComPtr<ITypeInfo> info;
    ThrowIfFailed(lib->GetTypeInfo(index, info.put()), "GetTypeInfo");
    TYPEATTR* attr = nullptr;
    ThrowIfFailed(info->GetTypeAttr(&attr), "GetTypeAttr");
    // A dual interface is shown as declared: its vtable face.
    if (attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL)) {
        // Index -1 asks a dual dispinterface for its vtable interface. If either call fails,
        // `info` and `attr` are left alone and the type is shown as a dispinterface.
        HREFTYPE ref = 0;
        ComPtr<ITypeInfo> vtable;
        if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref)) &&
            SUCCEEDED(info->GetRefTypeInfo(ref, vtable.put()))) {
            // Released before `info` is replaced, as the attributes must go back to the object
            // that gave them.
            info->ReleaseTypeAttr(attr);
            info = vtable;
            ThrowIfFailed(info->GetTypeAttr(&attr), "GetTypeAttr");
        }
    }
    const std::string name = NameOf(info.get());
    std::vector<std::string> attrs = {"uuid(" + Uuid(attr->guid) + ")"};
    if (attr->typekind == TKIND_INTERFACE) attrs.push_back("object");
    for (const std::string& word : TypeFlagWords(attr->wTypeFlags)) attrs.push_back(word);
    const std::string help = HelpOf(info.get());
    if (!help.empty()) attrs.push_back("helpstring(" + Quoted(help) + ")");
    out << "\n    [" << Join(attrs) << "]\n";

    // Gathered for every kind but used by two: a coclass lists them all, an interface takes the
    // first as its base. One that cannot be resolved is left out.
    std::vector<std::string> impls;
    for (UINT m = 0; m < attr->cImplTypes; ++m) {
        HREFTYPE ref = 0;
        ComPtr<ITypeInfo> implemented;
        INT flags = 0;
        if (FAILED(info->GetRefTypeOfImplType(m, &ref)) || FAILED(info->GetRefTypeInfo(ref, implemented.put())))
            continue;
        info->GetImplTypeFlags(m, &flags);
        TYPEATTR* implAttr = nullptr;
        // A dual interface also has the kind TKIND_DISPATCH, so its flag is checked too; only a
        // pure dispinterface gets that word.
        const bool dispatchOnly = SUCCEEDED(implemented->GetTypeAttr(&implAttr)) &&
                                  implAttr->typekind == TKIND_DISPATCH && !(implAttr->wTypeFlags & TYPEFLAG_FDUAL);
        if (implAttr) implemented->ReleaseTypeAttr(implAttr);
        std::vector<std::string> implFlags;
        if (flags & IMPLTYPEFLAG_FDEFAULT) implFlags.push_back("default");
        if (flags & IMPLTYPEFLAG_FSOURCE) implFlags.push_back("source");
        if (flags & IMPLTYPEFLAG_FRESTRICTED) implFlags.push_back("restricted");
        std::string text = implFlags.empty() ? "" : "[" + Join(implFlags) + "] ";
        impls.push_back(text + (dispatchOnly ? "dispinterface " : "interface ") + NameOf(implemented.get()));
    }

    switch (attr->typekind) {
        case TKIND_COCLASS:
            out << "    coclass " << name << "\n    {\n";
            for (const std::string& impl : impls) out << "        " << impl << ";\n";
            break;
        case TKIND_DISPATCH:
            out << "    dispinterface " << name << "\n    {\n        properties:\n        methods:\n";
            break;
        default: {
            // Keeps what follows the last space, the bare name: "interface IDispatch" gives
            // "IDispatch". Without an implemented type the heading has no base.
            std::string base = impls.empty() ? "" : impls.front().substr(impls.front().rfind(' ') + 1);
            out << "    interface " << name << (base.empty() ? "" : " : " + base) << "\n    {\n";
            break;
        }
    }
    for (UINT f = 0; f < attr->cFuncs; ++f) {
        FUNCDESC* desc = nullptr;
        if (FAILED(info->GetFuncDesc(f, &desc))) continue;
        PrintMember(out, info.get(), *desc);
        info->ReleaseFuncDesc(desc);
    }
    out << "    };\n";
    info->ReleaseTypeAttr(attr);
}

// Run loads the library, writes its heading from the library attributes, then has PrintType write
// each type, which calls PrintMember for each function.
class TypelibCommand final : public Command {
public:
    const char* Name() const override { return "typelib"; }
    const char* Summary() const override {
        return "Show a type library as IDL (default: the one the component module beside zemwma carries)";
    }
    void Configure(CLI::App& sub) override {
        sub.add_option("FILE", file_, "A module that carries a type library, or a .tlb file");
    }
    int Run() override {
        // The suffix macro has to be a string literal, since it is joined to the module name at
        // compile time.
        const std::string path = file_.empty() ? ExecutableFolder() + kPathSeparators[0] + "ZemAudioFileWMA3" ZEMWMA_MODULE_SUFFIX : file_;
        ComPtr<ITypeLib> lib;
        const OleString widePath = Utf16(path);
        RefuseSpecialInput(path);
        ThrowIfFailed(LoadTypeLib(widePath.c_str(), lib.put()), "LoadTypeLib " + path,
                      [&] { return WhyNoTypeLibrary(path); });
        TLIBATTR* attr = nullptr;
        ThrowIfFailed(lib->GetLibAttr(&attr), "GetLibAttr");
        Bstr name, help;
        // Index -1 asks for the name and help text of the library itself, not of one of its types.
        ThrowIfFailed(lib->GetDocumentation(-1, name.put(), help.put(), nullptr, nullptr), "GetDocumentation");
        // Gathered in memory because PrintType can throw partway; standard output then gets the
        // whole listing or nothing.
        std::ostringstream out;
        out << "// " << path << "\n[\n    uuid(" << Uuid(attr->guid) << "),\n    version(" << attr->wMajorVerNum << "."
            << attr->wMinorVerNum << "),\n";
        if (!help.empty()) out << "    helpstring(" << Quoted(help.ToUtf8()) << "),\n";
        out << "    lcid(" << attr->lcid << "),\n    /* syskind " << (attr->syskind == SYS_WIN32 ? "win32" : "other")
            << " */\n]\nlibrary " << name.ToUtf8() << "\n{\n";
        // The values needed are already text in `out`, so the attributes can go back before the
        // types are written.
        lib->ReleaseTLibAttr(attr);
        for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) PrintType(out, lib.get(), i);
        out << "};\n";
        std::cout << out.str();
        return 0;
    }

private:
    std::string file_;
};

}  // namespace

std::unique_ptr<Command> MakeTypelibCommand() { return std::make_unique<TypelibCommand>(); }

}  // namespace zemwma
