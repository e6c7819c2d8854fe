// What zemwma asks of the operating system besides COM and files: the process's
// settings that the component reads, whether standard error is a terminal, raw
// bytes on standard output, and a user's request to stop (Ctrl+C; SIGINT and
// SIGTERM on POSIX systems, the console's Ctrl+C, Ctrl+Break and close events on
// Windows).
#pragma once

#include <string>

namespace zemwma {

// Sets the environment variable for this process and the modules it loads.
void SetVariable(const char* name, const std::string& value);
void UnsetVariable(const char* name);

bool ErrorIsTerminal();

// Standard output passes bytes as they are (no line-end translation), for PCM written there.
void BinaryStandardOutput();

// While one lives, a stop request sets the flag StopRequested reads instead of ending the process.
class StopRequests {
public:
    StopRequests();
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    static bool Requested();
};

}  // namespace zemwma
