// What the runtime tells its host beyond a result code: the reason for the calling thread's
// latest refusal, in plain words, and a log of what it met on the way (damaged data read through,
// the codec libraries' own messages).
//
// The log goes to standard error, or to the file ZEM_RUNTIME_LOG_FILE names. ZEM_RUNTIME_LOG says
// how much: "quiet", "warnings" (the default: what a user should know, such as frames lost to
// damaged data) or "verbose" (the codec libraries' messages too).
#pragma once

#include <string>

namespace zem::wmf {

// The reason stays until the next one, or until a call that starts afresh clears it.
void SetReason(std::string text);
void ClearReason();
const std::string& Reason();

void LogWarning(const std::string& text);
// Only with ZEM_RUNTIME_LOG=verbose: how the runtime went about its work.
void LogVerbose(const std::string& text);

}  // namespace zem::wmf

// The calling thread's latest reason, UTF-8, empty when there is none; valid until the thread's
// next call into the runtime.
extern "C" __attribute__((visibility("default"))) const char* ZemRuntimeLastReason();
