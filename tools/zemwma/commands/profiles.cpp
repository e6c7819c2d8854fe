// zemwma profiles [--file FILE]: the output profiles a host can choose from, by
// number and name; the first is the default.
#include <iostream>

#include "atl/bstr.h"
#include "commands/commands.h"
#include "commands/format_choice.h"
#include "host/host_error.h"
#include "host/text.h"
#include "hostkit/audio_format_wma.h"

namespace zemwma {

namespace {

// Prints a header line with the profile count and their source, then one tab-separated line per
// profile with its number and name. The format object comes from ChooseFormat or, with --file,
// from LoadProfiles, and the loop selects each profile on that one object before asking for its
// name. A failed call ends the run through ThrowIfFailed, and the lines printed by then stay on
// the output.
class ProfilesCommand final : public Command {
public:
    const char* Name() const override { return "profiles"; }
    const char* Summary() const override { return "List the output profiles that encode can use"; }
    void Configure(CLI::App& sub) override {
        sub.add_option("--file", file_, "A profiles file or .prx file instead of the stock profiles");
    }
    int Run() override {
        auto format = file_.empty() ? ChooseFormat("") : LoadProfiles(file_);
        LONG count = 0;
        ThrowIfFailed(format->get_ProfileCount(&count), "ProfileCount");
        zem::atl::Bstr source;
        ThrowIfFailed(format->get_ProfilesFile(source.put()), "ProfilesFile");
        std::cout << "# " << count << " profiles in " << source.ToUtf8() << "\n";
        for (LONG i = 0; i < count; ++i) {
            // ProfileName answers for the profile selected last, so the number is put first;
            // numbers run from 0 to count - 1.
            ThrowIfFailed(format->put_ProfileNum(i), "ProfileNum");
            zem::atl::Bstr name;
            ThrowIfFailed(format->get_ProfileName(name.put()), "ProfileName");
            std::cout << i << "\t" << name.ToUtf8() << (i == 0 ? "  (default)" : "") << "\n";
        }
        return 0;
    }

private:
    std::string file_;
};

}  // namespace

std::unique_ptr<Command> MakeProfilesCommand() { return std::make_unique<ProfilesCommand>(); }

}  // namespace zemwma
