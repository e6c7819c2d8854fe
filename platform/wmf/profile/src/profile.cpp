/*
 * Tells audio streams by their major type.
 */
#include "zem/profile/profile.h"

#include "zem/profile/media_types.h"

namespace zem::profile {

bool StreamConfig::isAudio() const { return majorType == kMajorTypeAudio; }

// Points into streams, so it holds only until that vector changes.
const StreamConfig* Profile::firstAudioStream() const {
    for (const auto& stream : streams)
        if (stream.isAudio()) return &stream;
    return nullptr;
}

}  // namespace zem::profile
