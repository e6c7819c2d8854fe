// Any bytes as the contents of a profile file: refused or read, never a crash,
// and whatever is read renders and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hostkit/profile_file_text.h"
#include "zem/profile/prx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto file = zem::hostkit::ParseProfileFileText(bytes);
    if (!file) return 0;
    for (const auto& profile : file->profiles) {
        auto again = zem::profile::parseProfile(zem::profile::renderProfile(profile));
        if (!again || !(*again == profile)) std::abort();
    }
    return 0;
}
