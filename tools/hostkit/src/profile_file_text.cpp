/*
 * Turns the bytes of a profile file, from memory or from disk, into a list of profiles. The loader
 * checks the size before it reads, then hands the bytes to the text parser. There a UTF-16
 * little-endian mark means a single profile; other bytes are tried as a profiles file first and as
 * a lone profile second. Failures come back as error results.
 */
#include "hostkit/profile_file_text.h"

#include <fstream>
#include <iterator>
#include <string>

#include "zem/profile/prx.h"

namespace zem::hostkit {

namespace {

bool HasUtf16ByteOrderMark(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xFE;
}

}  // namespace

zem::profile::Result<zem::profile::ProfilesFile> ParseProfileFileText(std::string_view bytes) {
    if (HasUtf16ByteOrderMark(bytes)) {
        // A trailing odd byte is no character; it is left out.
        std::u16string wide(bytes.size() / 2, u'\0');
        // Low byte first: 41 00 becomes 0x0041. The mark stays in the text as its first character,
        // 0xFEFF.
        for (size_t i = 0; i < wide.size(); ++i)
            wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                            static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
        auto single = zem::profile::parseProfile(std::u16string_view(wide));
        if (!single) return single.error();
        return zem::profile::ProfilesFile{{std::move(*single)}};
    }
    auto several = zem::profile::parseProfilesFile(bytes);
    if (several) return several;
    // Not a profiles file: perhaps one profile on its own.
    if (bytes.size() <= zem::profile::kMaxProfileTextBytes) {
        if (auto single = zem::profile::parseProfile(bytes)) return zem::profile::ProfilesFile{{std::move(*single)}};
    }
    // When both attempts fail, the error of the first one is reported.
    return several.error();
}

zem::profile::Result<zem::profile::ProfilesFile> LoadProfileFile(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return zem::profile::makeError("cannot read it: " + error.message());
    if (size > zem::profile::kMaxProfilesFileBytes) return zem::profile::makeError("too large for a profiles file");
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that grew or shrank after its size was taken fails the comparison.
    if (in.bad() || bytes.size() != size) return zem::profile::makeError("cannot read it");
    return ParseProfileFileText(bytes);
}

}  // namespace zem::hostkit
