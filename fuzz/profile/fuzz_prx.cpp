// Profile texts from hosts and files: every parser entry must refuse bad input
// cleanly, and whatever it accepts must render and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "zem/profile/encoder_capability.h"
#include "zem/profile/profiles_file.h"
#include "zem/profile/prx.h"

namespace {

using namespace zem::profile;

// Compares parsed profiles, not texts, so the input may be laid out differently from the
// rendering. Both the narrow and the UTF-16 renderer are tested, each with the parser overload of
// its own width.
void requireRoundTrip(const Profile& profile) {
    const std::string text = renderProfile(profile);
    const auto again = parseProfile(std::string_view(text));
    if (!again.ok() || !(*again == profile)) std::abort();
    const std::u16string wide = renderProfileUtf16(profile);
    const auto wideAgain = parseProfile(std::u16string_view(wide));
    if (!wideAgain.ok() || !(*wideAgain == profile)) std::abort();
}

void exercise(const Profile& profile) {
    requireRoundTrip(profile);
    (void)checkEncodable(profile, defaultEncoderCapability);
    // Conforming may fail, but a profile it does return must pass the same capability check that
    // the original was free to fail.
    if (auto conformed = conformToEncoder(profile, defaultEncoderCapability); conformed.ok())
        if (!checkEncodable(*conformed, defaultEncoderCapability).ok()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    if (auto profile = parseProfile(bytes); profile.ok()) exercise(*profile);

    // The same bytes as a BSTR's UTF-16 units.
    std::u16string units(size / 2, u'\0');
    // Copied rather than cast, because the input need not be aligned for char16_t. An odd last
    // byte is dropped: 5 bytes give 2 units, and 4 bytes are copied.
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    if (auto profile = parseProfile(std::u16string_view(units)); profile.ok()) exercise(*profile);

    // The third entry takes the same bytes as a whole profiles file, whatever the two
    // single-profile parsers made of them.
    if (auto file = parseProfilesFile(bytes); file.ok()) {
        const std::string text = renderProfilesFile(*file);
        const auto again = parseProfilesFile(text);
        if (!again.ok() || !(*again == *file)) std::abort();
    }
    return 0;
}
