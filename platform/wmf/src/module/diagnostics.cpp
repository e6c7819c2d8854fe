/*
 * Keeps one refusal reason per thread and writes log lines whose level and destination are read
 * from the environment on each call, so that a change takes effect with the next message.
 */
#include "module/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zem::wmf {

namespace {

thread_local std::string t_reason;

bool warningsWanted() {
    const char* level = std::getenv("ZEM_RUNTIME_LOG");
    // Unset, "verbose" or an unknown word all keep warnings on; just the exact "quiet" stops them.
    return !level || std::strcmp(level, "quiet") != 0;
}

bool verboseWanted() {
    const char* level = std::getenv("ZEM_RUNTIME_LOG");
    return level && std::strcmp(level, "verbose") == 0;
}

void write(const std::string& text) {
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    const char* path = std::getenv("ZEM_RUNTIME_LOG_FILE");
    std::FILE* out = path && *path ? std::fopen(path, "a") : nullptr;
    // A log file that cannot be opened sends the line to standard error instead.
    std::fprintf(out ? out : stderr, "wmvcore: %s\n", text.c_str());
    if (out) std::fclose(out);
}

}  // namespace

void SetReason(std::string text) { t_reason = std::move(text); }
void ClearReason() { t_reason.clear(); }
const std::string& Reason() { return t_reason; }

void LogWarning(const std::string& text) {
    if (warningsWanted()) write(text);
}

void LogVerbose(const std::string& text) {
    if (verboseWanted()) write(text);
}

}  // namespace zem::wmf

const char* ZemRuntimeLastReason() { return zem::wmf::Reason().c_str(); }
