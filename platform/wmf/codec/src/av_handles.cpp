/*
 * Turns libav error codes into text, using a zeroed buffer of the size libav recommends.
 */
#include "av_handles.h"

#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace zem::codec::detail {

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace zem::codec::detail
