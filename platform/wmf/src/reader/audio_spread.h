// Audio spread with a span above 1: the writer cut each media object of `span`
// virtual packets into chunks and stored them interleaved, so that a lost data
// packet costs short gaps spread over the object rather than a whole piece of it.
// Undoing it puts the chunks back in order, as the demuxer of libavformat does:
// only for an object of exactly span × virtual packet length bytes, with a chunk
// length that divides the packet length at least twice; anything else (the
// shorter last object, a spread the decoder could not have been written for) is
// left as stored.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zem/asf/stream_properties.h"

namespace zem::wmf {

class AudioSpreadUndo {
public:
    // Nothing to undo (no spread, span 1, or an unusable layout): empty.
    static std::optional<AudioSpreadUndo> of(const zem::asf::StreamProperties& stream);

    // The object's bytes in order; false (and `bytes` unchanged) if it is not one whole spread unit.
    bool apply(std::vector<uint8_t>& bytes) const;

private:
    size_t span_ = 1;
    size_t packetLength_ = 0;
    size_t chunkLength_ = 0;
};

}  // namespace zem::wmf
