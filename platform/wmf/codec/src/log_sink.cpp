/*
 * Takes over libavutil's log callback for the whole process and appends the messages that pass its
 * filters to a file or stderr.
 */
#include "log_sink.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace zem::codec::detail {
namespace {

bool verbose() {
    const char* level = std::getenv("ZEM_RUNTIME_LOG");
    return level && std::strcmp(level, "verbose") == 0;
}

void forward(void* object, int level, const char* format, va_list args) {
    // Higher levels mean more detail, so libavutil's own verbose and debug messages stop here
    // whatever the environment says.
    if (level > AV_LOG_INFO) return;
    // Read once, at the first message to get this far; later changes to the variable have no
    // effect.
    static const bool wanted = verbose();
    if (!wanted) return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(object, level, format, args, line, sizeof line, &prefix);
    // libavutil may call back from several threads at once.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    const char* path = std::getenv("ZEM_RUNTIME_LOG_FILE");
    // An unset, empty or unopenable path falls back to stderr, which must not be closed below.
    std::FILE* out = path && *path ? std::fopen(path, "a") : nullptr;
    std::fprintf(out ? out : stderr, "libavcodec: %s", line);
    if (out) std::fclose(out);
}

}  // namespace

void InstallLogSink() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(forward); });
}

}  // namespace zem::codec::detail
