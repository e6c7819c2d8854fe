/*
 * Implements the same small set of system services twice, for Windows and for POSIX. A
 * StopRequests object installs a handler that only sets a shared flag, and the running job has to
 * poll Requested() to notice it. The flag is not cleared again, so a request also holds for
 * objects made later.
 */
#include "host/system.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

#include "host/host_error.h"

namespace zemwma {

namespace {

std::atomic<bool> g_stopRequested{false};

#if defined(_WIN32)
// Windows runs this on a thread of its own, hence the atomic flag. TRUE keeps the default handler
// from running.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        g_stopRequested = true;
        return TRUE;
    default:
        return FALSE;
    }
}
#else
extern "C" void OnStopSignal(int) noexcept { g_stopRequested = true; }
// One saved pair for the process: a second living StopRequests would overwrite it with
// OnStopSignal, so only one may live at a time.
struct sigaction g_oldInt {}, g_oldTerm {};
#endif

}  // namespace

#if defined(_WIN32)

// The C runtime's copy of the environment and the process's own are both set: the component
// reads its settings through either.
void SetVariable(const char* name, const std::string& value) {
    if (_putenv_s(name, value.c_str()) != 0) throw HostError(std::string("cannot set ") + name);
}
// An empty value removes the variable in the C runtime.
void UnsetVariable(const char* name) { _putenv_s(name, ""); }

bool ErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void BinaryStandardOutput() {
    // Text already buffered must leave under the old mode.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

StopRequests::StopRequests() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }
StopRequests::~StopRequests() { SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

#else

void SetVariable(const char* name, const std::string& value) {
    if (::setenv(name, value.c_str(), 1) != 0) throw HostError(std::string("cannot set ") + name);
}
void UnsetVariable(const char* name) { ::unsetenv(name); }

bool ErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

void BinaryStandardOutput() {}

StopRequests::StopRequests() {
    // Zeroed flags leave out SA_RESTART, so a blocking call may return with EINTR.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_oldInt);
    sigaction(SIGTERM, &action, &g_oldTerm);
}
StopRequests::~StopRequests() {
    sigaction(SIGINT, &g_oldInt, nullptr);
    sigaction(SIGTERM, &g_oldTerm, nullptr);
}

#endif

bool StopRequests::Requested() { return g_stopRequested; }

}  // namespace zemwma
