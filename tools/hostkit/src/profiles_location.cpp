#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <array>
#include <system_error>

#include "hostkit/audio_format_wma.h"

namespace zem::hostkit {

std::filesystem::path StockProfilesFile() {
#if defined(_WIN32)
    std::array<wchar_t, 4096> exe{};
    const DWORD length = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (length > 0 && length < exe.size()) {
        const auto beside = std::filesystem::path(std::wstring(exe.data(), length)).parent_path() / "stock.prxs";
#else
    std::array<char, 4096> exe{};
    const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (length > 0) {
        const auto beside = std::filesystem::path(std::string(exe.data(), static_cast<size_t>(length))).parent_path() / "stock.prxs";
#endif
        std::error_code error;
        if (std::filesystem::is_regular_file(beside, error)) return beside;
    }
    return ZEM_HOSTKIT_SOURCE_PROFILES;
}

}  // namespace zem::hostkit
