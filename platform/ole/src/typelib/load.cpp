// Loading type libraries: from a module (the bytes it carries), from a .tlb
// file, from memory, or by identifier through the registry.
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "registry/utf.h"
#include "typelib/model.h"
#include "typelib/registry.h"
#include "catch_all.h"
#include "ole/owners.h"

namespace zem::ole::typelib {

namespace {

// No library of ours comes near this; a bigger file is not one.
constexpr std::streamoff kMaxImageSize = 64 << 20;

HRESULT FromImage(std::span<const uint8_t> image, ITypeLib** lib) {
    std::shared_ptr<LibraryModel> model;
    const HRESULT hr = ParseLibraryImage(image, model);
    if (FAILED(hr)) return hr;
    return CreateTypeLibObject(std::move(model), lib);
}

bool LooksLikeModule(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// The counterpart of resource TYPELIB 1: the bytes under zem_typelib_1.
HRESULT FromModule(LPCOLESTR path, ITypeLib** lib) {
    HMODULE module = LoadLibraryW(path);
    if (!module) return TYPE_E_CANTLOADLIBRARY;
    struct Unload {
        HMODULE m;
        ~Unload() { FreeLibrary(m); }
    } unload{module};
    const auto* bytes = static_cast<const uint8_t*>(GetProcAddress(module, "zem_typelib_1"));
    const auto* size = static_cast<const uint32_t*>(GetProcAddress(module, "zem_typelib_1_size"));
    if (!bytes || !size) return TYPE_E_CANTLOADLIBRARY;
    // The model copies what it keeps, so the module may go once this returns.
    return FromImage({bytes, *size}, lib);
}

HRESULT FromFile(const std::string& path, ITypeLib** lib) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return TYPE_E_CANTLOADLIBRARY;
    const std::streamoff size = in.tellg();
    if (size < 0) return TYPE_E_CANTLOADLIBRARY;
    if (size > kMaxImageSize) return TYPE_E_INVDATAREAD;
    std::vector<uint8_t> image(static_cast<size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(image.data()), size)) return TYPE_E_CANTLOADLIBRARY;
    return FromImage(image, lib);
}

}  // namespace

}  // namespace zem::ole::typelib

using namespace zem::ole;

ZEM_OLE_API HRESULT ZemLoadTypeLibFromMemory(const void* data, size_t size, ITypeLib** lib) try {
    if (!lib) return E_POINTER;
    *lib = nullptr;
    if (!data && size) return E_INVALIDARG;
    try {
        return typelib::FromImage({static_cast<const uint8_t*>(data), size}, lib);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT LoadTypeLibEx(LPCOLESTR file, REGKIND kind, ITypeLib** lib) try {
    if (!lib) return E_POINTER;
    *lib = nullptr;
    if (!file || !*file) return E_INVALIDARG;
    try {
        const std::string path = utf::ToUtf8(file);
        zem::ole::ComPtr<ITypeLib> loaded;
        HRESULT hr = typelib::LooksLikeModule(path) ? typelib::FromModule(file, loaded.put())
                                                    : typelib::FromFile(path, loaded.put());
        if (FAILED(hr)) return hr;
        if (kind == REGKIND_REGISTER) {
            hr = RegisterTypeLib(loaded.get(), file, nullptr);
            if (FAILED(hr)) return hr;
        }
        *lib = loaded.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib) try {
    return LoadTypeLibEx(file, REGKIND_NONE, lib);
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT QueryPathOfRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, BSTR* path) try {
    if (!path) return E_INVALIDARG;
    *path = nullptr;
    try {
        std::u16string found;
        const HRESULT hr = typelib::FindRegisteredPath(libid, major, minor, lcid, found);
        if (FAILED(hr)) return hr;
        *path = SysAllocStringLen(found.data(), static_cast<UINT>(found.size()));
        return *path ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) try {
    if (!lib) return E_POINTER;
    *lib = nullptr;
    BSTR path = nullptr;
    HRESULT hr = QueryPathOfRegTypeLib(libid, major, minor, lcid, &path);
    if (FAILED(hr)) return hr;
    hr = LoadTypeLib(path, lib);
    SysFreeString(path);
    return hr;
} ZEM_OLE_CATCH_RETURN()
