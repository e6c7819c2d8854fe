// zemwma: the command-line host of the component. It drives the component only
// through COM: the registry, CoCreateInstance and the interfaces.
#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "host/command.h"
#include "host/host_error.h"
#include "host/version.h"
#include "ole/ole.h"

namespace {

// A failed job ends with 1, a command line that cannot run with 2.
constexpr int kUsageStatus = 2;

// One single-threaded apartment for the whole run, as an interactive host has.
class Apartment {
public:
    Apartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {
        zemwma::ThrowIfFailed(hr_, "CoInitializeEx");
    }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }

private:
    HRESULT hr_;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Windows Media Audio files, tags and broadcasts through the ZemAudioFileWMA3 component.",
                 "zemwma"};
    bool showVersion = false;
    app.add_flag("--version", showVersion, "Show the version of zemwma and of the component modules beside it");
    app.require_subcommand(0, 1);

    std::vector<std::unique_ptr<zemwma::Command>> commands = zemwma::MakeCommands();
    std::vector<std::pair<CLI::App*, zemwma::Command*>> subcommands;
    for (auto& command : commands) {
        CLI::App* sub = app.add_subcommand(command->Name(), command->Summary());
        command->Configure(*sub);
        subcommands.emplace_back(sub, command.get());
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // CLI11's own message, with zemwma's prefix and exit status; the full help only on request.
        std::cerr << "zemwma: " << e.what() << " (zemwma --help shows the commands and their options)\n";
        return kUsageStatus;
    }

    try {
        if (showVersion) {
            zemwma::PrintVersion(std::cout);
            return 0;
        }
        for (auto& [sub, command] : subcommands) {
            if (!sub->parsed()) continue;
            // Objects made by the command must all be gone before the apartment closes.
            Apartment apartment;
            return command->Run();
        }
        std::cerr << "zemwma: no command given\n" << app.help();
        return kUsageStatus;
    } catch (const zemwma::UsageError& e) {
        std::cerr << "zemwma: " << e.what() << "\n";
        return kUsageStatus;
    } catch (const std::exception& e) {
        std::cerr << "zemwma: " << e.what() << "\n";
        return 1;
    }
}
