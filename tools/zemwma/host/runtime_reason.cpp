#include "host/runtime_reason.h"

#include "runtime/module.h"

namespace zemwma {

std::string RuntimeReason() {
    // Loaded already by the component, so this only takes another reference to the same module.
    zem::runtime::LoadedModule runtime;
    if (!runtime.load(zem::runtime::kMediaRuntimeModule)) return {};
    using LastReason = const char* (*)();
    const auto lastReason = runtime.resolve<LastReason>("ZemRuntimeLastReason");
    const char* text = lastReason ? lastReason() : nullptr;
    return text ? std::string(text) : std::string();
}

}  // namespace zemwma
