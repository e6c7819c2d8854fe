// Shell commands as the tests run the peer tools: standard output and exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zem::support {

struct CommandResult {
    std::vector<uint8_t> out;  // standard output, byte for byte
    int status = -1;           // the exit status; -1 when the command could not run or was killed
    std::string text() const { return std::string(out.begin(), out.end()); }
};

// Runs `command` through the shell. Never fails the test by itself.
CommandResult run(const std::string& command);

// Standard output of `command` as text; `status` receives the exit status.
std::string runText(const std::string& command, int* status = nullptr);

// Standard output of `command`; fails the test when it does not exit 0.
std::vector<uint8_t> runChecked(const std::string& command);

// `path` as one shell word, whatever characters it holds.
std::string shellQuoted(const std::filesystem::path& path);

}  // namespace zem::support
