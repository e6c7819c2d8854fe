// Decoding one audio stream ahead of the reader on a few worker threads, with the
// bytes of the single decoder it stands in for.
//
// The stream from the reader's position on is cut into segments. The first is decoded
// as the reader itself would decode it (from the stream's start, or restarted at the
// packet its seek chose); each later one by a decoder restarted a few packets before
// the segment's first frame. A restarted decoder is trusted only once its output has
// been seen to be the same as that of the decoder before it: the decoder of the
// previous segment decodes on past the seam, chunk by chunk, over a stretch of
// `kOverlapFrames` or more, and compares. The chunks must be the same frames at the
// same places with the same bytes. Where they differ, or the restart could not be placed, the
// previous segment's decoder goes on through the next segment itself, so every frame
// comes from a chain of decoders each shown equal to the one before it.
//
// Bounded: segments are taken only a window ahead of the one being delivered, so the
// decoded audio held stays under kHeldBytes; the threads end when the object goes.
// Damaged data, or a media object no decoder takes, stops the work: the reader then
// decodes on by itself (failed()).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "reader/audio_stream.h"
#include "reader/pcm_pool.h"

namespace zem::wmf {

struct AheadPlan {
    std::filesystem::path path;
    uint8_t streamNumber = 0;
    // Where the first segment's decoder starts: the stream's start, or restarted at `packet`.
    bool fromStart = true;
    uint64_t packet = 0;
    int64_t firstFrame = 0;    // the first frame the reader will deliver
    int64_t totalFrames = 0;   // the stream's length as the header gives it (an estimate)
    uint32_t rate = 0;
    size_t frameBytes = 0;
    int workers = 2;
    // Where the decoders take room for their output; the buffers of delivered samples come back to it.
    std::shared_ptr<PcmPool> pool;
};

class DecodeAhead {
public:
    static constexpr size_t kHeldBytes = 64u << 20;
    static constexpr int64_t kOverlapFrames = 16384;
    static constexpr int kMaxWorkers = 8;

    explicit DecodeAhead(AheadPlan plan);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    enum class Next { Chunk, End, Failed };
    // The next chunk in stream order, waiting for it if need be.
    Next next(DecodedChunk& chunk);
    // The first frame next() has not handed out (known once the first chunk is decoded).
    // Asked on the thread that calls next().
    int64_t nextFrame();
    const AheadPlan& plan() const { return plan_; }

    struct Seams {
        int verified = 0;    // restarted decoders shown equal at their seam
        int differed = 0;    // restarted decoders that were not, replaced by the one before
        int unplaced = 0;    // restarts that gave no usable start (the end of the data, an early packet)
        int continued = 0;   // segments decoded on by the previous decoder before any restart
    };
    Seams seams();

private:
    struct Segment;
    struct Context;

    void work();
    void stopWorkers();
    // Runs the context from `segment` on, through as many segments as it ends up owning.
    void run(Context& context, size_t segment);
    // Decodes the next media object's output into `out`; false at the end of the data
    // (after the decoder's tail) or on a failure (failed_ set).
    bool decodeMore(Context& context, std::deque<DecodedChunk>& out);
    std::unique_ptr<Context> openContext(bool fromStart, uint64_t packet);
    // A decoder restarted a little before `frame` (`spare`, if it can serve, or a new one), or
    // null where none can be placed there.
    std::unique_ptr<Context> restartBefore(int64_t frame, std::unique_ptr<Context> spare);
    bool reposition(Context& context, uint64_t packet);
    int64_t nominalStart(size_t segment) const;
    void fail();
    // Under the lock (or at the end): wake the threads that wait on the segment's state.
    void signal(size_t segment);
    void wakeEveryone();
    // Under the lock: the decoded audio held, counted.
    void hold(const DecodedChunk& chunk);
    void drop(Segment& segment);
    // Under the lock: the segments after `segment` that rested on `displaced` are decoded again.
    void disown(size_t segment, int displaced);

    AheadPlan plan_;
    int64_t segmentFrames_ = 0;
    size_t segmentCount_ = 0;
    size_t window_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;    // idle workers wait on it for a segment to take
    std::condition_variable delivered_;  // next() waits on it
    bool consumerWaiting_ = false;
    std::vector<std::unique_ptr<Segment>> segments_;
    size_t delivering_ = 0;  // the segment next() reads
    size_t nextUnclaimed_ = 1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    size_t held_ = 0, mostHeld_ = 0;  // bytes of decoded audio in the segments
    // The reading thread's own: chunks next() took from the segment under its last lock, and the
    // frame after the last chunk it handed out.
    static constexpr size_t kTakeBatch = 16;
    std::deque<DecodedChunk> taken_;
    int64_t resume_ = -1;
    Seams seams_;
    std::vector<std::thread> threads_;
};

}  // namespace zem::wmf
