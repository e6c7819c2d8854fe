/*
 * Puts audio chunks that were interleaved across a span of packets back in order.
 * AudioSpreadUndo::of accepts just those stream settings that call for reordering, and apply then
 * works on exactly one span of packets, leaving the bytes untouched when the size differs.
 */
#include "reader/audio_spread.h"

#include <cstring>

namespace zem::wmf {

std::optional<AudioSpreadUndo> AudioSpreadUndo::of(const zem::asf::StreamProperties& stream) {
    const auto spread = stream.audioSpread();
    if (!spread || spread->span <= 1 || spread->virtualChunkLength == 0) return std::nullopt;
    const size_t packet = spread->virtualPacketLength;
    const size_t chunk = spread->virtualChunkLength;
    // One chunk per packet leaves nothing to reorder, and a remainder would break the grid of
    // whole chunks.
    if (packet / chunk <= 1 || packet % chunk != 0) return std::nullopt;
    AudioSpreadUndo undo;
    undo.span_ = spread->span;
    undo.packetLength_ = packet;
    undo.chunkLength_ = chunk;
    return undo;
}

bool AudioSpreadUndo::apply(std::vector<uint8_t>& bytes) const {
    if (bytes.size() != span_ * packetLength_) return false;
    // Stored chunk (row + column × chunks per packet) holds the chunk that comes
    // at row × span + column in order.
    const size_t chunks = bytes.size() / chunkLength_;
    const size_t chunksPerPacket = packetLength_ / chunkLength_;
    // A second buffer is needed, as reordering in place would overwrite chunks not yet read.
    std::vector<uint8_t> ordered(bytes.size());
    for (size_t at = 0; at < chunks; ++at) {
        const size_t row = at / span_;
        const size_t column = at % span_;
        // With a span of 3 and 4 chunks per packet, chunk 4 has row 1 and column 1 and comes from
        // stored place 5.
        const size_t stored = row + column * chunksPerPacket;
        std::memcpy(ordered.data() + at * chunkLength_, bytes.data() + stored * chunkLength_, chunkLength_);
    }
    bytes.swap(ordered);
    return true;
}

}  // namespace zem::wmf
