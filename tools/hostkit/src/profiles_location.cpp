/*
 * Finds the stock profiles file: stock.prxs beside the running executable if it exists there, else
 * the path compiled in by macro.
 */
#include <unistd.h>

#include <array>
#include <system_error>

#include "hostkit/audio_format_wma.h"

namespace zem::hostkit {

std::filesystem::path StockProfilesFile() {
    std::array<char, 4096> exe{};
    // readlink writes no terminator, so the returned length bounds the string.
    const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (length > 0) {
        const auto beside = std::filesystem::path(std::string(exe.data(), static_cast<size_t>(length))).parent_path() / "stock.prxs";
        std::error_code error;
        if (std::filesystem::is_regular_file(beside, error)) return beside;
    }
    return ZEM_HOSTKIT_SOURCE_PROFILES;
}

}  // namespace zem::hostkit
