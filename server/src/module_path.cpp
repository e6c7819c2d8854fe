#include "module_path.h"

#include <vector>

#include "atl/module.h"

namespace zem::server {

std::u16string ThisModulePath() {
    HMODULE handle = atl::ThisModule().Handle();
    if (!handle) return {};
    std::vector<OLECHAR> buffer(260);
    for (;;) {
        const DWORD length = GetModuleFileNameW(handle, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A full buffer means the path was cut: try again with room to spare.
        if (length < buffer.size()) return std::u16string(buffer.data(), length);
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace zem::server
