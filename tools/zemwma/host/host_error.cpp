#include "host/host_error.h"

#include <cstdio>

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "host/modules.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace zemwma {

// Our media runtime keeps the reason for its latest refusal in plain words; a system runtime has
// none. It is asked only once the component has loaded it.
std::string RuntimeReason() {
#if defined(_WIN32)
    return {};
#else
    const std::string path = ExecutableFolder() + "/wmvcore.so";
    void* runtime = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!runtime) return {};
    using ReasonFunction = const char* (*)();
    auto reason = reinterpret_cast<ReasonFunction>(dlsym(runtime, "ZemRuntimeLastReason"));
    std::string text = reason && reason() ? reason() : "";
    dlclose(runtime);
    return text;
#endif
}

std::string DescribeFailure(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    std::string text = code;
    zem::atl::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        zem::atl::Bstr description;
        if (SUCCEEDED(info->GetDescription(description.put())) && !description.empty())
            text += " (" + description.ToUtf8() + ")";
    }
#if !defined(_WIN32)
    // Our registry's reason for its latest failure; the system's registry has its codes only.
    if (const char* registry = ZemRegistryLastErrorText(); registry && *registry) text += std::string(" ") + registry;
#endif
    if (std::string reason = RuntimeReason(); !reason.empty()) text += ": " + reason;
    return text;
}

void ThrowIfFailed(HRESULT hr, const std::string& what) {
    if (FAILED(hr)) throw HostError(what + ": " + DescribeFailure(hr));
}

void ThrowIfFailed(HRESULT hr, const std::string& what, const std::function<std::string()>& why) {
    if (SUCCEEDED(hr)) return;
    std::string text = what + ": " + DescribeFailure(hr);
    if (std::string reason = why ? why() : std::string(); !reason.empty()) text += ": " + reason;
    throw HostError(text);
}

}  // namespace zemwma
