/*
 * Makes a format object from the stock profiles and applies the user's choice to it. An empty
 * choice keeps the object as created, an existing file is set as its profiles file, and anything
 * else must be the name of a stock profile.
 */
#include "commands/format_choice.h"

#include <filesystem>

#include "atl/bstr.h"
#include "host/host_error.h"
#include "host/text.h"
#include "hostkit/audio_format_wma.h"

namespace zemwma {

zem::atl::ComPtr<IAudioFormatWMA> ChooseFormat(const std::string& choice) {
    zem::atl::ComPtr<IAudioFormatWMA> format;
    ThrowIfFailed(zem::hostkit::CreateAudioFormatWMA(format.put()),
                  "stock profiles " + zem::hostkit::StockProfilesFile().string());
    if (choice.empty()) return format;
    std::error_code error;
    // Tested first, so a file wins over a stock profile of the same name.
    if (std::filesystem::is_regular_file(choice, error)) {
        ThrowIfFailed(format->put_ProfilesFile(zem::atl::Bstr(choice).get()), "profile file " + choice);
        return format;
    }
    const LONG number = zem::hostkit::FindProfile(format.get(), Utf16(choice));
    if (number < 0)
        throw HostError("no stock profile is named \"" + choice + "\" and no such file exists (zemwma profiles lists them)");
    ThrowIfFailed(format->put_ProfileNum(number), "profile " + choice);
    return format;
}

}  // namespace zemwma
