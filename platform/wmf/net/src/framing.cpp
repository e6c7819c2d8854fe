/*
 * Writes and reads chunks that start with a '$' byte, a type and a little-endian length counting
 * what follows the first four bytes. Header and data chunks carry eight more bytes of framing
 * before their payload; the reason chunks carry a 32-bit reason. FramedHeader cuts a header into
 * such chunks through DataFraming, and ReadChunk takes one chunk off the front of a buffer.
 */
#include "zem/net/framing.h"

#include <algorithm>

namespace zem::net {

namespace {

constexpr uint8_t kFrameByte = 0x24;  // '$'
// Flags of a header piece: the first piece of the header, the last piece.
constexpr uint8_t kFirstPiece = 0x04;
constexpr uint8_t kLastPiece = 0x08;

void PutLe16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t Le16(const uint8_t* at) { return at[0] | (uint32_t{at[1]} << 8); }
// The upper bytes are widened before the shift: 0x80 moved up by 24 as an int would reach the sign
// bit.
uint32_t Le32(const uint8_t* at) {
    return at[0] | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) | (uint32_t{at[3]} << 24);
}

}  // namespace

std::array<uint8_t, kDataFramingSize> DataFraming(ChunkType type, uint32_t location, uint8_t incarnation,
                                                  uint8_t flags, size_t payloadSize) {
    std::array<uint8_t, kDataFramingSize> out{};
    // The 8 counts the location, incarnation, flags and second length, so 100 payload bytes within
    // the limit give 108. Only the length is capped here, so the caller must split a longer
    // payload itself.
    const auto length = static_cast<uint32_t>(std::min(payloadSize, kMaxChunkPayload) + 8);
    out[0] = kFrameByte;
    out[1] = static_cast<uint8_t>(type);
    PutLe16(&out[2], length);
    PutLe32(&out[4], location);
    out[8] = incarnation;
    out[9] = flags;
    PutLe16(&out[10], length);
    return out;
}

std::vector<uint8_t> FramedHeader(std::span<const uint8_t> asfHeader, uint8_t incarnation) {
    std::vector<uint8_t> out;
    // Rounds up, and an empty header still makes one piece, which carries both flags (0x0C).
    const size_t pieces = std::max<size_t>(1, (asfHeader.size() + kMaxChunkPayload - 1) / kMaxChunkPayload);
    out.reserve(asfHeader.size() + pieces * kDataFramingSize);
    for (size_t piece = 0; piece < pieces; ++piece) {
        const auto part = asfHeader.subspan(piece * kMaxChunkPayload,
                                            std::min(kMaxChunkPayload, asfHeader.size() - piece * kMaxChunkPayload));
        uint8_t flags = 0;
        if (piece == 0) flags |= kFirstPiece;
        if (piece + 1 == pieces) flags |= kLastPiece;
        const auto framing = DataFraming(ChunkType::Header, static_cast<uint32_t>(piece), incarnation, flags, part.size());
        out.insert(out.end(), framing.begin(), framing.end());
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::array<uint8_t, 8> ReasonChunk(ChunkType type, uint32_t reason) {
    std::array<uint8_t, 8> out{};
    out[0] = kFrameByte;
    out[1] = static_cast<uint8_t>(type);
    PutLe16(&out[2], 4);
    PutLe32(&out[4], reason);
    return out;
}

// An empty result with malformed false means more bytes are needed; with malformed true the bytes
// can never become a chunk. size is nonzero only when a chunk is returned.
std::optional<Chunk> ReadChunk(std::span<const uint8_t> bytes, size_t& size, bool& malformed) {
    auto broken = [&malformed] {
        malformed = true;
        return std::nullopt;
    };
    malformed = false;
    size = 0;
    if (bytes.size() < kFramingSize) return std::nullopt;
    // The top bit is ignored, so 0xA4 passes as well as 0x24.
    if ((bytes[0] & 0x7F) != kFrameByte) return broken();
    const uint32_t length = Le16(&bytes[2]);
    Chunk chunk;
    switch (bytes[1]) {
    case 'H': chunk.type = ChunkType::Header; break;
    case 'D': chunk.type = ChunkType::Data; break;
    case 'C': chunk.type = ChunkType::StreamChange; break;
    case 'E': chunk.type = ChunkType::End; break;
    default: return broken();
    }
    const bool reasonChunk = chunk.type == ChunkType::StreamChange || chunk.type == ChunkType::End;
    // Must come before the subtractions below, which would wrap on a shorter length.
    if (reasonChunk ? length < 4 : length < 8) return broken();
    if (bytes.size() < kFramingSize + length) return std::nullopt;
    size = kFramingSize + length;
    if (reasonChunk) {
        chunk.reason = Le32(&bytes[4]);
        chunk.payload = bytes.subspan(8, length - 4);
    } else {
        chunk.location = Le32(&bytes[4]);
        chunk.payload = bytes.subspan(kDataFramingSize, length - 8);
    }
    return chunk;
}

}  // namespace zem::net
