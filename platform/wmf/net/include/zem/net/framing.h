// The framing of the streaming protocol: every chunk starts with '$', a type
// letter and the length of what follows; header ($H) and data ($D) chunks then
// carry the location (piece number or packet number), the incarnation, flags and
// the length once more. Stream change ($C) and end of stream ($E) carry a reason.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zem::net {

enum class ChunkType : uint8_t { Header = 'H', Data = 'D', StreamChange = 'C', End = 'E' };

inline constexpr size_t kFramingSize = 4;           // '$', type, length
inline constexpr size_t kDataFramingSize = 12;      // with location, incarnation, flags, length
inline constexpr size_t kMaxChunkPayload = 65535 - 8;  // what one $H or $D chunk can carry
inline constexpr uint32_t kEndReasonFinished = 0;  // S_OK: no more packets on this request

// The 12 bytes in front of a $H or $D payload of `payloadSize` bytes (at most kMaxChunkPayload).
std::array<uint8_t, kDataFramingSize> DataFraming(ChunkType type, uint32_t location, uint8_t incarnation,
                                                  uint8_t flags, size_t payloadSize);
// $H chunks for a whole ASF header (header object and data object start), cut
// into pieces where it is larger than one chunk can carry.
std::vector<uint8_t> FramedHeader(std::span<const uint8_t> asfHeader, uint8_t incarnation);
// $C or $E with its reason.
std::array<uint8_t, 8> ReasonChunk(ChunkType type, uint32_t reason);

// One chunk read back (for peers and tests that read the framed stream).
struct Chunk {
    ChunkType type = ChunkType::Data;
    uint32_t location = 0;  // $H, $D
    uint32_t reason = 0;    // $C, $E
    std::span<const uint8_t> payload;
};

// Reads the chunk at the start of `bytes`; nullopt while incomplete. `size` gets
// the bytes the chunk takes; a malformed chunk sets `malformed`.
std::optional<Chunk> ReadChunk(std::span<const uint8_t> bytes, size_t& size, bool& malformed);

}  // namespace zem::net
