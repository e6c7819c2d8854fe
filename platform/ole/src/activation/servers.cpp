// In-process servers: from a class identifier through InprocServer32 to the
// module's DllGetClassObject. Servers stay loaded, once loaded, until
// CoFreeUnusedLibraries finds that they agree to go.
#include <mutex>
#include <vector>

#include "activation/apartment.h"
#include "activation/guid_text.h"
#include "activation/registry.h"
#include "module/table.h"
#include "ole/api.h"
#include "registry/utf.h"
#include "catch_all.h"
#include "ole/owners.h"

namespace zem::ole::activation {
namespace {

struct Server {
    HMODULE module = nullptr;
    std::u16string path;  // as registered
    PFN_DllGetClassObject getClassObject = nullptr;
    PFN_DllCanUnloadNow canUnloadNow = nullptr;
    unsigned callsInProgress = 0;
};

// Recursive: a server's entry points may themselves activate classes.
std::recursive_mutex g_mutex;
std::vector<Server> g_servers;

Server* FindByPath(const std::u16string& path) {
    for (auto& server : g_servers)
        if (server.path == path) return &server;
    return nullptr;
}

Server* FindByModule(HMODULE module) {
    for (auto& server : g_servers)
        if (server.module == module) return &server;
    return nullptr;
}

HRESULT LoadServer(const std::u16string& path, Server*& out) {
    if ((out = FindByPath(path))) return S_OK;
    HMODULE module = module::Load(utf::ToUtf8(path), reinterpret_cast<const void*>(&LoadServer));
    if (!module) return CO_E_DLLNOTFOUND;
    if ((out = FindByModule(module))) {
        // The same module registered under another spelling of its path.
        FreeLibrary(module);
        return S_OK;
    }
    auto getClassObject = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    auto canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));
    g_servers.push_back(Server{module, path, getClassObject, canUnloadNow, 0});
    out = &g_servers.back();
    return S_OK;
}

}  // namespace
}  // namespace zem::ole::activation

namespace activation = zem::ole::activation;

ZEM_OLE_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, void** ppv) try {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (activation::CurrentApartment() == activation::Apartment::None) return CO_E_NOTINITIALIZED;
    // Only in-process servers exist here; asking for any other kind finds no registration.
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    std::u16string path;
    HRESULT hr = activation::ReadDefaultText({u"CLSID", activation::GuidText(clsid), u"InprocServer32"}, path);
    if (hr == REGDB_E_KEYMISSING) return REGDB_E_CLASSNOTREG;
    if (FAILED(hr)) return hr;
    if (path.empty()) return CO_E_DLLNOTFOUND;

    PFN_DllGetClassObject getClassObject = nullptr;
    HMODULE module = nullptr;
    {
        std::lock_guard lock(activation::g_mutex);
        activation::Server* server = nullptr;
        if (HRESULT load = activation::LoadServer(path, server); FAILED(load)) return load;
        ++server->callsInProgress;
        getClassObject = server->getClassObject;
        module = server->module;
    }
    hr = getClassObject(clsid, riid, ppv);
    std::lock_guard lock(activation::g_mutex);
    if (auto* server = activation::FindByModule(module)) --server->callsInProgress;
    return hr;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) try {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    zem::ole::ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.put_void());
    if (FAILED(hr)) return hr;
    if (!factory) return E_UNEXPECTED;
    // The factory decides what aggregation it allows; the outer unknown is passed on as given.
    hr = factory->CreateInstance(outer, riid, ppv);
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API void CoFreeUnusedLibraries() try {
    std::vector<HMODULE> unload;
    {
        std::lock_guard lock(activation::g_mutex);
        auto& servers = activation::g_servers;
        for (auto it = servers.begin(); it != servers.end();) {
            // A server without DllCanUnloadNow cannot say when it is idle, so it stays.
            if (it->callsInProgress == 0 && it->canUnloadNow && it->canUnloadNow() == S_OK) {
                unload.push_back(it->module);
                it = servers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (HMODULE module : unload) FreeLibrary(module);
} ZEM_OLE_CATCH_VOID()
