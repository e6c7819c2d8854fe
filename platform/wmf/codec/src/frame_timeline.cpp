#include "frame_timeline.h"

#include <numeric>

namespace zem::codec::detail {
namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;

int64_t roundDiv(int64_t num, int64_t den) {
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

}  // namespace

FrameTimeline::FrameTimeline(uint32_t sampleRate, uint32_t frameLengthHint)
    : rate_(sampleRate), lattice_(frameLengthHint), latticeFixed_(frameLengthHint > 0) {}

void FrameTimeline::observeFrameLength(int64_t frames) {
    if (frames > 0 && fromStart_ && !latticeFixed_) lattice_ = std::gcd(lattice_, frames);
}

int64_t FrameTimeline::toFrames(int64_t time100ns) const {
    // Times are far below the range where this product overflows (about 29 days at 384 kHz).
    return roundDiv(time100ns * static_cast<int64_t>(rate_), kTicksPerSecond);
}

FrameTimeline::Placement FrameTimeline::positionOf(int64_t t) const {
    if (!leadKnown_) return {t, false};
    int64_t offset = t - refTime_;
    // ASF times are whole milliseconds: two of them (this one and the reference) may each
    // be off by up to one millisecond; a lattice coarser than twice that makes the error vanish.
    const int64_t msFrames = (rate_ + 999) / 1000;
    if (lattice_ > 4 * msFrames + 2) offset = roundDiv(offset, lattice_) * lattice_;
    return {refFrame_ + offset, exact_};
}

std::optional<FrameTimeline::Placement> FrameTimeline::placePacket(int64_t anchor100ns, int64_t earlierFrames,
                                                                   int64_t frames, int64_t pendingFrames) {
    const int64_t anchor = toFrames(anchor100ns) - earlierFrames;
    if (placed_) {
        const Placement at{next_ - (pendingFrames - frames), exact_};
        if (fromStart_ && frames > 0 && ++productivePackets_ == 2 && !leadKnown_) {
            // The first productive packet may yield only the tail of its output; the second
            // is whole, so its counted start ties the packet times to the count.
            leadKnown_ = true;
            refFrame_ = next_;
            refTime_ = anchor;
        }
        next_ += frames;
        return at;
    }
    if (frames == 0) return std::nullopt;
    if (!holding_) {
        holding_ = true;
        return std::nullopt;
    }
    // This packet's output starts where its time says; the held output ends there.
    const Placement here = positionOf(anchor);
    placed_ = true;
    holding_ = false;
    exact_ = here.exact;
    next_ = here.firstFrame + frames;
    return Placement{here.firstFrame - (pendingFrames - frames), here.exact};
}

std::optional<FrameTimeline::Placement> FrameTimeline::placeTail(int64_t pendingFrames) {
    if (!placed_) return std::nullopt;
    const Placement at{next_, exact_};
    next_ += pendingFrames;
    return at;
}

void FrameTimeline::reset() {
    fromStart_ = false;
    placed_ = false;
    holding_ = false;
    exact_ = leadKnown_;
}

}  // namespace zem::codec::detail
