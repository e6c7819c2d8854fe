/*
 * Runs shell commands through a pipe and collects what they print, with one function doing the
 * work and two others reshaping its result as text or as checked bytes.
 */
#include "support/commands.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace zem::support {

CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<uint8_t, 1 << 16> chunk;
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        result.out.insert(result.out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not an exit code: exit 3 must be unpacked to 3, and a death by
    // signal becomes -1.
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string runText(const std::string& command, int* status) {
    const CommandResult result = run(command);
    if (status) *status = result.status;
    return result.text();
}

std::vector<uint8_t> runChecked(const std::string& command) {
    CommandResult result = run(command);
    EXPECT_EQ(result.status, 0) << command;
    return std::move(result.out);
}

std::string shellQuoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    // Single quotes cannot be escaped inside single quotes, so it's becomes 'it'\''s'.
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace zem::support
