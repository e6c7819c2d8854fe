/*
 * Turns the text of a profile option into a format object with the wanted profile selected, and
 * explains why a profile is refused. ChooseFormat leaves the stock selection alone for empty text,
 * loads an existing file through LoadProfiles, and otherwise has FindStockProfile work out a
 * number. The format object carries the current selection as state: listing the names moves it and
 * sets it back to 0, so the chosen number must be set after the search. WhyNotEncodable is
 * separate and serves callers whose SetFormat has failed.
 */
#include "commands/format_choice.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <vector>

#include "atl/bstr.h"
#include "host/files.h"
#include "host/host_error.h"
#include "host/text.h"
#include "hostkit/audio_format_wma.h"
#include "host/modules.h"
#include "runtime/module.h"
#include "wmf/wmsdk.h"

namespace zemwma {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A name can be read only for the selected profile, so this steps the selection through all
// numbers and then puts it at 0. Whatever was selected before is lost.
std::vector<std::string> ProfileNames(IAudioFormatWMA* format) {
    LONG count = 0;
    ThrowIfFailed(format->get_ProfileCount(&count), "ProfileCount");
    std::vector<std::string> names;
    for (LONG i = 0; i < count; ++i) {
        ThrowIfFailed(format->put_ProfileNum(i), "ProfileNum");
        zem::atl::Bstr name;
        ThrowIfFailed(format->get_ProfileName(name.put()), "ProfileName");
        names.push_back(name.ToUtf8());
    }
    ThrowIfFailed(format->put_ProfileNum(0), "ProfileNum");
    return names;
}

// The number of the stock profile `choice` names, by number, whole name or unambiguous start; a
// single word that begins several names (a codec's, such as "lossless") picks the first of them.
LONG FindStockProfile(IAudioFormatWMA* format, const std::string& choice) {
    const std::vector<std::string> names = ProfileNames(format);
    LONG number = -1;
    const char* end = choice.data() + choice.size();
    // Counts as a number only if the whole text is consumed: "3" does, while "3 x" goes on to the
    // name search. So does a number too large for LONG, whereas "-1" parses and is refused by the
    // range check.
    if (auto [rest, error] = std::from_chars(choice.data(), end, number); error == std::errc() && rest == end) {
        if (number < 0 || number >= static_cast<LONG>(names.size()))
            throw UsageError("--profile " + choice + ": the stock profiles are numbered 0 to " +
                             std::to_string(names.size() - 1) + " (zemwma profiles lists them)");
        return number;
    }
    const std::string wanted = Lower(choice);
    std::vector<LONG> starts;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string name = Lower(names[i]);
        // An exact match wins at once, even when earlier names were already collected because they
        // begin with the same text.
        if (name == wanted) return static_cast<LONG>(i);
        if (name.starts_with(wanted)) starts.push_back(static_cast<LONG>(i));
    }
    if (starts.size() == 1) return starts.front();
    const bool oneWord = !wanted.empty() && wanted.find(' ') == std::string::npos;
    // The word must be complete in every match, that is, followed by a space. Given "Lossless A"
    // and "Lossless B", "lossless" picks the first, while "loss" is followed by a letter and is
    // refused as ambiguous.
    if (oneWord && !starts.empty() &&
        std::all_of(starts.begin(), starts.end(), [&](LONG i) {
            const std::string& name = names[static_cast<size_t>(i)];
            return name.size() > wanted.size() && name[wanted.size()] == ' ';
        }))
        return starts.front();
    if (starts.empty())
        throw UsageError("--profile " + choice +
                         ": no stock profile has that number or name, and no such file exists (zemwma profiles lists them)");
    throw UsageError("--profile " + choice + ": the start of " + std::to_string(starts.size()) + " profile names, such as " +
                     std::to_string(starts[0]) + " \"" + names[static_cast<size_t>(starts[0])] +
                     "\"; give more of the name or its number");
}

zem::atl::ComPtr<IAudioFormatWMA> StockProfiles() {
    zem::atl::ComPtr<IAudioFormatWMA> format;
    ThrowIfFailed(zem::hostkit::CreateAudioFormatWMA(format.put()),
                  "stock profiles " + zem::hostkit::StockProfilesFile().string());
    return format;
}

}  // namespace

zem::atl::ComPtr<IAudioFormatWMA> LoadProfiles(const std::string& file) {
    RefuseSpecialInput(file);
    std::error_code error;
    if (!std::filesystem::exists(file, error)) throw HostError(file + ": " + std::strerror(ENOENT));
    // Starts from the stock object and then points it at the given file, so a failure to create
    // the stock object also stops the loading of a custom file.
    auto format = StockProfiles();
    ThrowIfFailed(format->put_ProfilesFile(zem::atl::Bstr(file).get()), "profile file " + file);
    return format;
}

zem::atl::ComPtr<IAudioFormatWMA> ChooseFormat(const std::string& choice) {
    if (choice.empty()) return StockProfiles();
    std::error_code error;
    // Text made only of digits is taken as a stock number even if a file has that name. Such a
    // file can still be reached as "./12", which is not all digits.
    const bool isNumber = std::all_of(choice.begin(), choice.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!isNumber && std::filesystem::exists(choice, error)) return LoadProfiles(choice);
    auto format = StockProfiles();
    const LONG number = FindStockProfile(format.get(), choice);
    ThrowIfFailed(format->put_ProfileNum(number), "profile " + choice);
    return format;
}

// Returns an empty string whenever no reason can be found, including when the profile loads
// without trouble, so callers must not expect text.
std::string WhyNotEncodable(IAudioFormatWMA* format) {
    zem::atl::Bstr text;
    if (!format || FAILED(format->get_ProfileData(text.put())) || text.empty()) return {};
    // The media runtime's own profile manager says why it refuses the text: loaded as the working
    // classes load it, through the component's bindings.
    zem::runtime::LoadedModule runtime;
    if (!runtime.load(zem::runtime::kMediaRuntimeModule)) return {};
    auto create = runtime.resolve<PFN_WMCreateProfileManager>("WMCreateProfileManager");
    zem::atl::ComPtr<IWMProfileManager> manager;
    if (!create || FAILED(create(manager.put())) || !manager) return {};
    // Clears the thread's error object, so that a description read below cannot be left over from
    // an earlier failure.
    SetErrorInfo(0, nullptr);
    zem::atl::ComPtr<IWMProfile> profile;
    if (SUCCEEDED(manager->LoadProfileByData(text.get(), profile.put()))) return {};
    zem::atl::ComPtr<IErrorInfo> info;
    zem::atl::Bstr reason;
    // GetErrorInfo answers S_FALSE when there is no error object. FAILED would let that through,
    // hence the comparison with S_OK.
    if (GetErrorInfo(0, info.put()) != S_OK || !info || FAILED(info->GetDescription(reason.put()))) return {};
    return reason.ToUtf8();
}

}  // namespace zemwma
