// Places each packet's decoded frames on the stream's frame timeline; see
// audio_decoder.h for what was measured and why the rules below follow from it.
#pragma once

#include <cstdint>
#include <optional>

namespace zem::codec::detail {

class FrameTimeline {
public:
    FrameTimeline(uint32_t sampleRate, uint32_t frameLengthHint);

    // A frame the decoder produced for a packet while decoding from the stream start.
    // Without a codec frame length, the lengths seen make the lattice that recovered
    // positions snap to. (The frames of the end of the stream may be cut short and
    // must not be passed.)
    void observeFrameLength(int64_t frames);

    struct Placement {
        int64_t firstFrame = 0;  // index of the first pending frame
        bool exact = true;
    };
    // The decoder has produced `frames` more frames for a packet, after `pendingFrames` frames
    // still held from before. `anchor100ns` is the time where the packet's output begins, less
    // the stream's constant lead and `earlierFrames` (see PacketAnchor in audio_decoder.cpp).
    // Empty: keep holding them all.
    std::optional<Placement> placePacket(int64_t anchor100ns, int64_t earlierFrames, int64_t frames,
                                         int64_t pendingFrames);
    // End of stream with `pendingFrames` in hand (held ones included). Empty: they
    // cannot be placed and are dropped.
    std::optional<Placement> placeTail(int64_t pendingFrames);

    void reset();
    bool decodingFromStart() const { return fromStart_; }

private:
    int64_t toFrames(int64_t time100ns) const;
    Placement positionOf(int64_t anchorFrames) const;

    uint32_t rate_;
    int64_t lattice_;            // frame length that positions are multiples of (0 unknown)
    bool latticeFixed_;          // lattice_ is the codec's frame length
    bool fromStart_ = true;      // no reset yet: positions are counted
    bool placed_ = true;         // positions known (counted or recovered)
    bool exact_ = true;
    int64_t next_ = 0;           // index after the last placed frame
    int productivePackets_ = 0;  // packets that yielded frames, from the start
    bool leadKnown_ = false;
    int64_t refFrame_ = 0;       // a counted packet start ...
    int64_t refTime_ = 0;        // ... and its packet time in frames
    bool holding_ = false;       // after reset: the first productive packet's frames are held
};

}  // namespace zem::codec::detail
