// The loader of the binary library: it refuses each kind of damage with a
// type-library error and survives any change to any byte.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ZemAudioFileWMA3.h"
#include "support.h"

namespace zem::typelib_test {
namespace {

// Checks the binary type library both as raw bytes and through the calls a host makes. The damage
// tests copy the built library's bytes, alter them and hand them to the in-memory loader; section
// offsets come from the image itself, so the edits follow its layout. Whatever still loads is
// walked by ReadEverything, which asserts nothing and only has to come back. The remaining tests
// load by path and compare library attributes, member identifiers and name searches with fixed
// tables.
std::vector<uint8_t> ComponentImage() {
    std::ifstream in(BinFolder() + "/ZemAudioFileWMA3.tlb", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies through memcpy because a field may sit at an offset not aligned for uint32_t. There is no
// range check: at + 4 must lie within the buffer.
uint32_t ReadU32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void WriteU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
// Offset of the first record of section `s`.
size_t SectionStart(const std::vector<uint8_t>& b, int s) { return ReadU32(b, ReadU32(b, 16) + 16 * s); }

// Indices into the section directory. Its offset is stored at byte 16 of the header and each entry
// takes 16 bytes, so kTypes, 6, is the entry 96 bytes into the directory.
enum { kLibrary = 0, kStrings = 1, kTypes = 6, kFuncs = 8, kTypeDescs = 10 };

// Everything a host reads of a library, so that a damaged one that loads is read in full.
void ReadEverything(ITypeLib* lib) {
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        ComPtr<ITypeInfo> info;
        // Failures are skipped, not reported: a damaged library may refuse one type and still
        // answer for the next.
        if (FAILED(lib->GetTypeInfo(i, info.put()))) continue;
        TYPEATTR* attr = nullptr;
        if (FAILED(info->GetTypeAttr(&attr))) continue;
        for (UINT f = 0; f < attr->cFuncs; ++f) {
            FUNCDESC* desc = nullptr;
            if (FAILED(info->GetFuncDesc(f, &desc))) continue;
            BSTR names[8] = {};
            UINT count = 0;
            // GetNames hands over the BSTRs, so the count it wrote is freed here; the array bounds
            // it to eight names.
            if (SUCCEEDED(info->GetNames(desc->memid, names, 8, &count)))
                for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
            for (SHORT p = 0; p < desc->cParams; ++p) {
                // Follows a type description inwards: a pointer to a pointer to an interface takes
                // two steps through lptdesc, then resolves the reference. The walk ends only if
                // the chain does, which is why the loader has to refuse a node that points at
                // itself.
                for (const TYPEDESC* t = &desc->lprgelemdescParam[p].tdesc; t; ) {
                    if (t->vt == VT_USERDEFINED) {
                        ComPtr<ITypeInfo> ref;
                        info->GetRefTypeInfo(t->hreftype, ref.put());
                        break;
                    }
                    // lptdesc shares a union with hreftype, so it is read only for the two kinds
                    // that fill it; any other type ends the chain.
                    t = (t->vt == VT_PTR || t->vt == VT_SAFEARRAY) ? t->lptdesc : nullptr;
                }
            }
            // The parameter descriptions belong to desc, so it is released only after the walk
            // over them.
            info->ReleaseFuncDesc(desc);
        }
        for (UINT m = 0; m < attr->cImplTypes; ++m) {
            HREFTYPE ref = 0;
            ComPtr<ITypeInfo> base;
            if (SUCCEEDED(info->GetRefTypeOfImplType(m, &ref))) info->GetRefTypeInfo(ref, base.put());
        }
        // Both loops above take their bounds from attr, so it has to outlive them.
        info->ReleaseTypeAttr(attr);
    }
}

// One kind of damage and the exact code expected for it. The member is a plain function pointer,
// so the lambdas in the table cannot capture anything.
struct DamageCase {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
    HRESULT hr;
};

// A wrong magic or major version means another format, TYPE_E_UNSUPFORMAT; every other row is a
// broken file of this format, TYPE_E_INVDATAREAD. The row cut short also rewrites the size field,
// so that the size check agrees and the missing data itself must be noticed.
const DamageCase kDamage[] = {
    {"nothing at all", [](std::vector<uint8_t>& b) { b.clear(); }, TYPE_E_INVDATAREAD},
    {"not our magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, TYPE_E_UNSUPFORMAT},
    {"a later major version", [](std::vector<uint8_t>& b) { b[4] = 2; }, TYPE_E_UNSUPFORMAT},
    {"a size field that is not the file's", [](std::vector<uint8_t>& b) { WriteU32(b, 8, ReadU32(b, 8) + 1); },
     TYPE_E_INVDATAREAD},
    {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); WriteU32(b, 8, static_cast<uint32_t>(b.size())); },
     TYPE_E_INVDATAREAD},
    {"too few sections", [](std::vector<uint8_t>& b) { WriteU32(b, 12, 11); }, TYPE_E_INVDATAREAD},
    {"a section past the end",
     [](std::vector<uint8_t>& b) { WriteU32(b, ReadU32(b, 16) + 16 * kFuncs + 4, 0x10000000); }, TYPE_E_INVDATAREAD},
    {"records smaller than the format's",
     [](std::vector<uint8_t>& b) { WriteU32(b, ReadU32(b, 16) + 16 * kTypes + 8, 40); }, TYPE_E_INVDATAREAD},
    {"a name outside the string table",
     [](std::vector<uint8_t>& b) { WriteU32(b, SectionStart(b, kLibrary), 0x7FFFFFF0); }, TYPE_E_INVDATAREAD},
    {"a string running past the text", [](std::vector<uint8_t>& b) { WriteU32(b, SectionStart(b, kStrings) + 4, 1u << 30); },
     TYPE_E_INVDATAREAD},
    {"a type node pointing forward",
     [](std::vector<uint8_t>& b) {
         // the first pointer node made to point at itself
         const size_t at = SectionStart(b, kTypeDescs);
         // Nodes are 8 bytes, with the type in the first byte and the target's index at byte 4.
         // The search has no upper bound and relies on the library holding at least one pointer
         // node.
         for (size_t i = 0;; ++i) {
             if (b[at + 8 * i] == VT_PTR) {
                 // For i = 3 this writes 3 at byte 28 of the section, so node 3 names itself and a
                 // reader following it would never finish.
                 WriteU32(b, at + 8 * i + 4, static_cast<uint32_t>(i));
                 return;
             }
         }
     },
     TYPE_E_INVDATAREAD},
    {"a slot outside the vtable", [](std::vector<uint8_t>& b) { b[SectionStart(b, kFuncs) + 14] = 0x70; },
     TYPE_E_INVDATAREAD},
    {"an unknown type kind", [](std::vector<uint8_t>& b) { b[SectionStart(b, kTypes)] = 9; }, TYPE_E_INVDATAREAD},
    {"an unknown invoke kind", [](std::vector<uint8_t>& b) { b[SectionStart(b, kFuncs) + 8] = 3; },
     TYPE_E_INVDATAREAD},
    {"a member range past its table",
     [](std::vector<uint8_t>& b) { WriteU32(b, SectionStart(b, kTypes) + 40, 0x00FFFFFF); }, TYPE_E_INVDATAREAD},
};

class Damaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damaged, IsRefusedAsAWhole) {
    std::vector<uint8_t> image = ComponentImage();
    // Checked before the damage is done, because the damage functions index into the header; the
    // row that empties the image is therefore not stopped here.
    ASSERT_GT(image.size(), 32u);
    GetParam().damage(image);
    // A non-null start value, so that the null check below proves the loader cleared the pointer
    // on failure.
    ITypeLib* lib = reinterpret_cast<ITypeLib*>(0x1);
    EXPECT_EQ(ZemLoadTypeLibFromMemory(image.data(), image.size(), &lib), GetParam().hr) << GetParam().what;
    EXPECT_EQ(lib, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, Damaged, ::testing::ValuesIn(kDamage));

TEST(Loader, EveryChangedByteIsRefusedOrReadSafely) {
    const std::vector<uint8_t> original = ComponentImage();
    ASSERT_GT(original.size(), 32u);
    int loaded = 0;
    for (size_t at = 0; at < original.size(); ++at) {
        // A fresh copy each round keeps the damage to one byte. It is declared before lib, so the
        // library is released before its bytes go away.
        std::vector<uint8_t> image = original;
        // XOR with a nonzero mask changes every byte value: 0x00 becomes 0xA5 and 0xA5 becomes
        // 0x00.
        image[at] ^= 0xA5;
        ComPtr<ITypeLib> lib;
        const HRESULT hr = ZemLoadTypeLibFromMemory(image.data(), image.size(), lib.put());
        if (SUCCEEDED(hr)) {
            ++loaded;
            ReadEverything(lib.get());
        } else {
            // Only the two refusal codes are allowed. The message gives the offset in decimal and
            // the code in hex.
            ASSERT_TRUE(hr == TYPE_E_INVDATAREAD || hr == TYPE_E_UNSUPFORMAT) << at << " " << std::hex << hr;
        }
    }
    // If nothing loaded, ReadEverything would never have run and the loop would have proved less
    // than it seems to.
    EXPECT_GT(loaded, 0) << "changes to texts and values alone still load";
}

TEST(Loader, FilesAndModulesGiveTheSameLibrary) {
    struct PathCase {
        std::string path;
        HRESULT hr;
    };
    // A text file that is no type library.
    const std::string text =
        (std::filesystem::temp_directory_path() / ("zem-loader-" + std::to_string(::getpid()) + ".txt")).string();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // loader opens it.
    std::ofstream(text) << "Plain text, not a type library.\n";
    // Deletes the text file on every way out of the test, including the early return of a failed
    // ASSERT.
    struct Remove {
        std::string path;
        ~Remove() { std::remove(path.c_str()); }
    } removeText{text};
    const PathCase cases[] = {
        {BinFolder() + "/ZemAudioFileWMA3.tlb", S_OK},
        {ModulePath(), S_OK},
        {BinFolder() + "/no-such-file.tlb", TYPE_E_CANTLOADLIBRARY},
        {BinFolder() + "/libzemole.so", TYPE_E_CANTLOADLIBRARY},  // a module that carries no library
        {text, TYPE_E_UNSUPFORMAT},
    };
    for (const PathCase& c : cases) {
        ComPtr<ITypeLib> lib;
        const std::u16string path = Wide(c.path);
        ASSERT_EQ(LoadTypeLib(path.c_str(), lib.put()), c.hr) << c.path;
        // A refused path has no library to inspect; its code was already compared.
        if (FAILED(c.hr)) continue;
        EXPECT_EQ(lib->GetTypeInfoCount(), 11u);
        TLIBATTR* attr = nullptr;
        ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
        EXPECT_EQ(attr->guid, LIBID_ZemAudioFileWMA3Lib);
        EXPECT_EQ(attr->syskind, SYS_WIN32);
        EXPECT_EQ(attr->wMajorVerNum, 1);
        EXPECT_EQ(attr->wMinorVerNum, 0);
        lib->ReleaseTLibAttr(attr);
        Bstr name, doc;
        // Index -1 asks for the documentation of the library itself, not of one of its types.
        ASSERT_EQ(lib->GetDocumentation(-1, name.put(), doc.put(), nullptr, nullptr), S_OK);
        EXPECT_EQ(name.ToUtf8(), "ZemAudioFileWMA3Lib");
        EXPECT_EQ(doc.ToUtf8(), "ZemAudioFileWMA 3.0 Type Library");
    }
}

TEST(ComponentLibrary, NamesGiveTheirDispatchIdentifiers) {
    struct NameCase {
        const IID* iid;
        const char16_t* name;
        HRESULT hr;
        DISPID id;
    };
    // The openfile row shows that lookup ignores case. The last two rows fail, one for a name no
    // row defines and one for a member that belongs to a different interface.
    const NameCase cases[] = {
        {&IID_IAudioFileWMA3, u"OpenFile", S_OK, 1},
        {&IID_IAudioFileWMA3, u"openfile", S_OK, 1},
        {&IID_IAudioFileWMA3, u"VariantTypeRangeMode", S_OK, 100},
        {&IID_IAudioFileWMAInformation3, u"VariantTypeRangeMode", S_OK, 100},
        {&IID_IAudioBroadcastServiceWMA3, u"VariantTypeRangeMode", S_OK, 100},
        {&IID_IAudioBroadcastServiceWMA3, u"_OnTimer", S_OK, 0},
        {&IID_IAudioInfo, u"ChannelsMask", S_OK, 14},
        {&DIID__IAudioBroadcastServiceWMA3Events, u"RequestOnLoadAudioArray", S_OK, 1},
        {&IID_IAudioFileWMA3, u"NoSuchMember", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {&IID_IAudioInfo, u"OpenFile", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
    };
    ComPtr<ITypeLib> lib;
    const std::u16string path = Wide(ModulePath());
    ASSERT_EQ(LoadTypeLib(path.c_str(), lib.put()), S_OK);
    for (const NameCase& c : cases) {
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(*c.iid, info.put()), S_OK);
        LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
        // A value no row expects, so a failed lookup passes only if it really writes
        // DISPID_UNKNOWN.
        MEMBERID id = 12345;
        EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), c.hr) << Bstr(c.name).ToUtf8();
        EXPECT_EQ(id, c.id) << Bstr(c.name).ToUtf8();
    }
}

TEST(ComponentLibrary, NamesAreFoundAcrossTheLibrary) {
    ComPtr<ITypeLib> lib;
    const std::u16string path = Wide(ModulePath());
    ASSERT_EQ(LoadTypeLib(path.c_str(), lib.put()), S_OK);

    // A writable array, not a pointer to a literal, because IsName writes the library's spelling
    // over it.
    OLECHAR member[] = u"openfile";
    BOOL found = FALSE;
    ASSERT_EQ(lib->IsName(member, 0, &found), S_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(std::u16string(member), u"OpenFile") << "the library's spelling is given back";
    OLECHAR nothing[] = u"NoSuchName";
    ASSERT_EQ(lib->IsName(nothing, 0, &found), S_OK);
    EXPECT_FALSE(found);

    // SampleRate is a member of IAudioInfo and of IAudioFormat.
    OLECHAR shared[] = u"SampleRate";
    ITypeInfo* infos[4] = {};
    MEMBERID ids[4] = {};
    // Goes in as the capacity of both arrays and comes back as the number of matches, here 2 out
    // of 4.
    USHORT count = 4;
    ASSERT_EQ(lib->FindName(shared, 0, infos, ids, &count), S_OK);
    ASSERT_EQ(count, 2);
    // A set, so the test does not depend on the order in which the matches are returned.
    std::set<std::string> owners;
    for (USHORT i = 0; i < count; ++i) {
        Bstr name;
        infos[i]->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr);
        owners.insert(name.ToUtf8() + ":" + std::to_string(ids[i]));
        // Each entry FindName fills is a reference the caller owns.
        infos[i]->Release();
    }
    EXPECT_EQ(owners, (std::set<std::string>{"IAudioInfo:1", "IAudioFormat:3"}));
}

}  // namespace
}  // namespace zem::typelib_test
