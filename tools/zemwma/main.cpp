// zemwma: the command-line host of the component. It drives the component only
// through COM: the registry, CoCreateInstance and the interfaces.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/cli_docs.h"
#include "host/command.h"
#include "host/host_error.h"
#include "host/system.h"
#include "host/text.h"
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

int Run(int argc, char** argv) {
    CLI::App app{"Windows Media Audio files, tags and broadcasts through the ZemAudioFileWMA3 component.",
                 "zemwma"};
    bool showVersion = false;
    app.add_flag("--version", showVersion, "Show the version of zemwma and of the component modules beside it");
    bool verbose = false;
    app.add_flag("--verbose", verbose, "Show the media runtime's whole log on standard error, the codec libraries' messages included");
    app.require_subcommand(0, 1);
    // The manual page and the completions are written from this very table at build time.
    bool manPage = false;
    std::string completion;
    app.add_flag("--man-page", manPage)->group("");
    app.add_option("--completion", completion)->check(CLI::IsMember({"bash", "zsh"}))->group("");

    std::vector<std::unique_ptr<zemwma::Command>> commands = zemwma::MakeCommands();
    std::vector<std::pair<CLI::App*, zemwma::Command*>> subcommands;
    for (auto& command : commands) {
        CLI::App* sub = app.add_subcommand(command->Name(), command->Summary());
        command->Configure(*sub);
        subcommands.emplace_back(sub, command.get());
    }

    // A first word that names no command is not left to the parser, which would call it an
    // argument it did not expect.
    if (argc > 1 && argv[1][0] != '-') {
        bool known = false;
        std::string names;
        for (auto& [sub, command] : subcommands) {
            known = known || sub->get_name() == argv[1];
            names += std::string(names.empty() ? "" : ", ") + sub->get_name();
        }
        if (!known) {
            std::cerr << "zemwma: unknown command '" << argv[1] << "'; the commands are " << names
                      << " (zemwma --help says what each does)\n";
            return kUsageStatus;
        }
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

    // The runtime reads its log setting from the environment; a host's own setting wins unless asked.
    if (verbose) zemwma::SetVariable("ZEM_RUNTIME_LOG", "verbose");

    try {
        if (manPage) {
            zemwma::WriteManPage(app, ZEMWMA_VERSION, std::cout);
            return 0;
        }
        if (completion == "bash") {
            zemwma::WriteBashCompletion(app, std::cout);
            return 0;
        }
        if (completion == "zsh") {
            zemwma::WriteZshCompletion(app, std::cout);
            return 0;
        }
        if (showVersion) {
            zemwma::PrintVersion(std::cout);
            return 0;
        }
        for (auto& [sub, command] : subcommands) {
            if (!sub->parsed()) continue;
            // No option or argument of zemwma means anything when given empty (--profile "" is no profile).
            for (const CLI::Option* option : sub->get_options())
                for (const std::string& value : option->results())
                    if (value.empty())
                        throw zemwma::UsageError((option->get_positional() ? option->get_name()
                                                                           : "--" + option->get_lnames().front()) +
                                                 ": an empty value");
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

}  // namespace

#if defined(_WIN32)
// The command line in the system's wide characters, so that any file name arrives whole; zemwma
// works in UTF-8 and writes UTF-8 to the console.
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(zemwma::Utf8(OleStringView(argv[i])));
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return Run(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return Run(argc, argv); }
#endif
