#include "reader/decode_ahead.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>

#include "module/diagnostics.h"
#include "reader/frame_time.h"
#include "reader/packet_locator.h"
#include "zem/asf/file_reader.h"

namespace zem::wmf {

namespace {

constexpr uint64_t kLeadPackets = 3;  // a restart begins this many packets before its segment's packet
// A reader that waits for the segment being decoded is woken once this many chunks wait for it
// (or the segment ends, or its decoder stops to wait itself), not for every chunk.
constexpr size_t kWakeBatch = 8;
// Buffers a decoder takes from the pool at once, so that the workers seldom meet on its lock.
constexpr size_t kRoomBatch = 32;
// Chunks a worker decodes before it takes the lock to add them to its segment.
constexpr size_t kPushBatch = 8;

bool sameChunk(const DecodedChunk& a, const DecodedChunk& b) {
    return a.firstFrame == b.firstFrame && a.frames == b.frames && a.exactPosition == b.exactPosition &&
           a.pcm.size() == b.pcm.size() && std::memcmp(a.pcm.data(), b.pcm.data(), a.pcm.size()) == 0;
}

}  // namespace

struct DecodeAhead::Segment {
    enum class State {
        Unclaimed,  // nobody decodes it yet
        Starting,   // a restarted decoder looks for its seam
        HeadReady,  // the restarted decoder's first chunks wait to be compared
        Owned,      // decoded by a decoder shown equal to the serial one
        Unplaced,   // the restart failed: the previous decoder goes on into it
    };
    State state = State::Unclaimed;
    int owner = 0;
    int verifiedAgainst = 0;  // the decoder its head was compared with
    std::deque<DecodedChunk> chunks;  // in order, from the segment's seam on
    int64_t seam = -1;
    size_t headChunks = 0;
    bool complete = false;  // no more chunks will come
    bool last = false;      // the data ends in it
    // The decoder of the segment before waits on it at the seam: for this segment's state, for
    // the window to reach it, and for its own segment to change hands.
    std::condition_variable changed;
};

struct DecodeAhead::Context {
    int id = 0;
    std::optional<zem::asf::FileReader> reader;
    std::unique_ptr<AudioStream> audio;
    std::deque<DecodedChunk> pending;
    bool ended = false;
    std::vector<zem::base::UninitialisedBytes> room;  // taken from the pool a batch at a time
};

DecodeAhead::DecodeAhead(AheadPlan plan) : plan_(std::move(plan)) {
    plan_.workers = std::clamp(plan_.workers, 1, kMaxWorkers);
    const size_t workers = static_cast<size_t>(plan_.workers);
    // A segment for each worker and two more: the held audio goes to fewer, longer segments
    // (fewer restarts and seams to compare) than with a deeper window, and the workers still
    // find one to take while the reader works through the oldest.
    window_ = workers + 2;
    const int64_t frameBytes = static_cast<int64_t>(std::max<size_t>(plan_.frameBytes, 1));
    // What the window may hold, less what comparing decoders keep past their seams.
    const int64_t budget = static_cast<int64_t>(kHeldBytes) / frameBytes - static_cast<int64_t>(workers) * 2 * kOverlapFrames;
    const int64_t most = std::max<int64_t>(budget / static_cast<int64_t>(window_) - 2 * kOverlapFrames, kOverlapFrames);
    const int64_t least = std::min<int64_t>(std::max<int64_t>(plan_.rate, 4 * kOverlapFrames), most);
    const int64_t remaining = std::max<int64_t>(plan_.totalFrames - plan_.firstFrame, 0);
    segmentFrames_ = std::clamp<int64_t>(remaining / static_cast<int64_t>(2 * workers), least, most);
    segmentCount_ = static_cast<size_t>(std::max<int64_t>((remaining + segmentFrames_ - 1) / segmentFrames_, 1));
    segments_.reserve(segmentCount_);
    for (size_t i = 0; i < segmentCount_; ++i) segments_.push_back(std::make_unique<Segment>());
    threads_.reserve(workers);
    try {
        for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    } catch (...) {
        stopWorkers();
        throw;
    }
}

void DecodeAhead::stopWorkers() {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    wakeEveryone();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

DecodeAhead::~DecodeAhead() {
    stopWorkers();
    LogVerbose("decode-ahead: " + std::to_string(segmentCount_) + " segments of " + std::to_string(segmentFrames_) +
               " frames, seams verified " + std::to_string(seams_.verified) + ", differed " +
               std::to_string(seams_.differed) + ", unplaced " + std::to_string(seams_.unplaced) + ", continued " +
               std::to_string(seams_.continued) + ", decoded audio held at most " +
               std::to_string((mostHeld_ + (1u << 19)) >> 20) + " MB" + (failed_.load() ? ", stopped for the reader to decode on" : ""));
}

int64_t DecodeAhead::nominalStart(size_t segment) const {
    return plan_.firstFrame + static_cast<int64_t>(segment) * segmentFrames_;
}

void DecodeAhead::wakeEveryone() {
    changed_.notify_all();
    delivered_.notify_all();
    for (const auto& segment : segments_) segment->changed.notify_all();
}

void DecodeAhead::signal(size_t segment) {
    if (segment < segmentCount_) segments_[segment]->changed.notify_all();
}

void DecodeAhead::hold(const DecodedChunk& chunk) {
    held_ += chunk.pcm.size();
    mostHeld_ = std::max(mostHeld_, held_);
}

void DecodeAhead::drop(Segment& segment) {
    for (const DecodedChunk& c : segment.chunks) held_ -= c.pcm.size();
    segment.chunks.clear();
}

void DecodeAhead::disown(size_t segment, int displaced) {
    // The displaced decoder's later segments go to whoever decodes on into them; a head it
    // alone was compared with waits for the next comparison.
    for (size_t k = segment + 1; k < segmentCount_ && displaced != 0; ++k) {
        Segment& seg = *segments_[k];
        if (seg.owner == displaced) {
            signal(k + 1);  // where the displaced decoder may wait
            drop(seg);
            seg.state = Segment::State::Unplaced;
            seg.owner = 0;
            seg.verifiedAgainst = 0;
            seg.seam = -1;
            seg.headChunks = 0;
            seg.complete = false;
            seg.last = false;
            continue;
        }
        if (seg.verifiedAgainst == displaced) {
            seg.state = Segment::State::HeadReady;
            seg.verifiedAgainst = 0;
            signal(k);
        }
        break;
    }
}

DecodeAhead::Seams DecodeAhead::seams() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return seams_;
}

void DecodeAhead::fail() {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        failed_ = true;
    }
    wakeEveryone();
}

bool DecodeAhead::reposition(Context& context, uint64_t packet) {
    context.pending.clear();
    context.ended = false;
    return context.audio->resetForSeek() && context.reader->seekToPacket(packet);
}

std::unique_ptr<DecodeAhead::Context> DecodeAhead::restartBefore(int64_t frame, std::unique_ptr<Context> context) {
    // A decoder that has placed output before (its lead learned) serves again after a reset.
    if (!context || !context->audio->leadLearned()) context = openContext(false, 0);
    if (!context) return nullptr;
    // Packet times place the packet only roughly (the send times of some writers run a preroll
    // behind): the restart moves back until its first output comes a little before the frame.
    uint64_t packet = LocatePacket(*context->reader, timeOfFrame(frame, plan_.rate));
    packet = packet > kLeadPackets ? packet - kLeadPackets : 0;
    const uint64_t floor = plan_.fromStart ? 0 : plan_.packet;  // the first decoder is there anyway
    const int64_t goal = frame - kOverlapFrames / 4;
    uint64_t backoff = 1;
    for (int attempt = 0; attempt < 8 && packet > floor && !stop_; ++attempt) {
        if (!reposition(*context, packet) || !decodeMore(*context, context->pending)) return nullptr;
        const int64_t first = context->pending.front().firstFrame;
        if (first <= goal) return context;
        const uint64_t over = static_cast<uint64_t>(first - goal) * packet / static_cast<uint64_t>(std::max<int64_t>(first, 1));
        const uint64_t step = over + backoff;
        packet = packet > step ? packet - step : 0;
        backoff *= 2;
    }
    return nullptr;
}

std::unique_ptr<DecodeAhead::Context> DecodeAhead::openContext(bool fromStart, uint64_t packet) {
    auto opened = zem::asf::FileReader::open(plan_.path);
    if (!opened || opened->packetCount() == 0) return nullptr;
    auto context = std::make_unique<Context>();
    context->reader.emplace(std::move(opened.value()));
    zem::asf::FileReader& reader = *context->reader;
    const zem::asf::StreamProperties* stream = reader.header().stream(plan_.streamNumber);
    if (!stream) return nullptr;
    std::string problem;
    context->audio = AudioStream::create(*stream, reader.header().fileProperties().prerollMs, problem);
    if (!context->audio || context->audio->sampleRate() != plan_.rate) return nullptr;
    reader.setStreamFilter(plan_.streamNumber);
    context->audio->restartFromStart();
    if (!reader.seekToPacket(0)) return nullptr;
    if (fromStart) return context;
    // A restarted decoder places its output by what it learned from the stream's start.
    std::deque<DecodedChunk> scratch;
    while (!context->audio->leadLearned()) {
        if (stop_) return nullptr;
        auto object = reader.next();
        if (!object || object->afterDamage) return nullptr;
        if (object->streamNumber != plan_.streamNumber) continue;
        if (!context->audio->feed(*object, scratch)) return nullptr;
        scratch.clear();
    }
    if (!context->audio->resetForSeek() || !reader.seekToPacket(packet)) return nullptr;
    return context;
}

bool DecodeAhead::decodeMore(Context& context, std::deque<DecodedChunk>& out) {
    zem::asf::FileReader& reader = *context.reader;
    while (out.empty()) {
        if (stop_ || failed_) return false;
        if (context.ended) return false;
        auto object = reader.next();
        // What damaged data cost is the reader's to count and report: it decodes on by itself.
        if (reader.stats().damagedPackets != 0) {
            fail();
            return false;
        }
        if (plan_.pool && context.audio->wantsRoom()) {
            if (context.room.empty()) plan_.pool->take(context.room, kRoomBatch);
            if (!context.room.empty()) {
                context.audio->giveRoom(std::move(context.room.back()));
                context.room.pop_back();
            }
        }
        if (!object) {
            if (!context.audio->finish(out)) {
                fail();
                return false;
            }
            context.ended = true;
            return !out.empty();
        }
        if (object->streamNumber != plan_.streamNumber) continue;
        if (object->afterDamage || !context.audio->feed(*object, out)) {
            fail();
            return false;
        }
    }
    return true;
}

void DecodeAhead::work() {
    static std::atomic<int> ids{0};
    try {
        std::unique_ptr<Context> spare;  // this thread's decoder from its last segment
        for (;;) {
            size_t segment = 0;
            int id = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] {
                    if (stop_ || failed_) return true;
                    if (segments_[0]->state == Segment::State::Unclaimed) return true;
                    while (nextUnclaimed_ < segmentCount_ &&
                           segments_[nextUnclaimed_]->state != Segment::State::Unclaimed)
                        ++nextUnclaimed_;
                    return nextUnclaimed_ < segmentCount_ && nextUnclaimed_ < delivering_ + window_;
                });
                if (stop_ || failed_) return;
                segment = segments_[0]->state == Segment::State::Unclaimed ? 0 : nextUnclaimed_++;
                id = ++ids;
                Segment& claimed = *segments_[segment];
                claimed.owner = id;
                claimed.state = segment == 0 ? Segment::State::Owned : Segment::State::Starting;
            }
            std::unique_ptr<Context> context;
            if (segment == 0) {
                context = openContext(plan_.fromStart, plan_.packet);
                if (!context) {
                    fail();
                    return;
                }
            } else {
                context = restartBefore(nominalStart(segment), std::move(spare));
                if (!context) {
                    {
                        const std::lock_guard<std::mutex> guard(mutex_);
                        Segment& claimed = *segments_[segment];
                        if (claimed.owner == id) {
                            claimed.state = Segment::State::Unplaced;
                            ++seams_.unplaced;
                        }
                        signal(segment);
                    }
                    continue;
                }
            }
            context->id = id;
            run(*context, segment);
            spare = std::move(context);
        }
    } catch (...) {
        fail();
    }
}

void DecodeAhead::run(Context& ctx, size_t segment) {
    const int me = ctx.id;
    std::deque<DecodedChunk>& inbox = ctx.pending;
    auto pull = [&](DecodedChunk& chunk) {
        if (inbox.empty() && !decodeMore(ctx, inbox)) return false;
        chunk = std::move(inbox.front());
        inbox.pop_front();
        return true;
    };
    // A chunk of the segment being delivered wakes the reader if it waits; others wake nobody.
    auto pushed = [&](bool wake) {
        if (wake) delivered_.notify_one();
    };

    if (segment > 0) {
        // The restarted decoder's seam: its first chunk at or after the segment's nominal start.
        const int64_t nominal = nominalStart(segment);
        const int64_t latest = nominal + segmentFrames_ / 2;
        std::deque<DecodedChunk> head;
        bool ready = false;
        DecodedChunk chunk;
        while (!ready && pull(chunk)) {
            if (chunk.firstFrame < nominal) continue;
            if (!chunk.exactPosition || chunk.firstFrame > latest) break;
            head.push_back(std::move(chunk));
            ready = head.back().firstFrame + head.back().frames >= head.front().firstFrame + kOverlapFrames;
        }
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            Segment& seg = *segments_[segment];
            if (seg.owner != me) return;
            if (!ready || ctx.ended) {
                // At the end of the data the head could not be shown to go on as the serial one.
                seg.state = Segment::State::Unplaced;
                ++seams_.unplaced;
                signal(segment);
                return;
            }
            seg.seam = head.front().firstFrame;
            seg.headChunks = head.size();
            for (const DecodedChunk& c : head) hold(c);
            seg.chunks = std::move(head);
            seg.state = Segment::State::HeadReady;
            signal(segment);
        }
    }

    // Chunks go to the segment a few at a time, under one lock.
    std::vector<DecodedChunk> batch;
    batch.reserve(kPushBatch);
    auto flush = [&] {
        if (batch.empty()) return true;
        bool wake = false;
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            Segment& seg = *segments_[segment];
            if (seg.owner != me) return false;
            for (DecodedChunk& c : batch) {
                hold(c);
                seg.chunks.push_back(std::move(c));
            }
            wake = consumerWaiting_ && segment == delivering_ && seg.chunks.size() >= kWakeBatch;
        }
        batch.clear();
        pushed(wake);
        return true;
    };

    for (;;) {
        DecodedChunk chunk;
        if (!pull(chunk)) {
            if (!flush()) return;
            const std::lock_guard<std::mutex> guard(mutex_);
            Segment& seg = *segments_[segment];
            if (seg.owner == me && ctx.ended) {
                seg.complete = true;
                seg.last = true;
                delivered_.notify_one();
            }
            return;
        }
        const bool seamNear = segment + 1 < segmentCount_ && chunk.firstFrame >= nominalStart(segment + 1);
        bool wake = false;
        if (!seamNear) {
            batch.push_back(std::move(chunk));
            if (batch.size() >= kPushBatch && !flush()) return;
            continue;
        }
        if (!flush()) return;

        // At the next segment: wait until its restart has placed its head or given up, or, if
        // nobody has taken it, go on into it once the window allows.
        std::unique_lock<std::mutex> lock(mutex_);
        Segment& seg = *segments_[segment];
        Segment& next = *segments_[segment + 1];
        if (consumerWaiting_ && segment == delivering_) delivered_.notify_one();
        next.changed.wait(lock, [&] {
            if (stop_ || failed_ || seg.owner != me) return true;
            if (next.state == Segment::State::Unclaimed) return segment + 1 < delivering_ + window_;
            return next.state != Segment::State::Starting;
        });
        if (stop_ || failed_ || seg.owner != me) return;
        if (next.state == Segment::State::HeadReady && chunk.firstFrame < next.seam) {
            // The restart's seam lies further on: this chunk is still the current segment's.
            hold(chunk);
            seg.chunks.push_back(std::move(chunk));
            wake = consumerWaiting_ && segment == delivering_;
            lock.unlock();
            pushed(wake);
            continue;
        }
        if (next.state == Segment::State::HeadReady) {
            // Decode on past the seam and compare with the restarted decoder's head.
            std::vector<DecodedChunk> crossed;
            crossed.push_back(std::move(chunk));
            bool same = true;
            for (size_t i = 0; same && i < next.headChunks; ++i) {
                if (i == crossed.size()) {
                    lock.unlock();
                    DecodedChunk more;
                    const bool got = pull(more);
                    lock.lock();
                    if (stop_ || failed_ || seg.owner != me) return;
                    if (!got) {
                        if (!ctx.ended) return;
                        same = false;  // the data ended before the restart's head did
                        break;
                    }
                    crossed.push_back(std::move(more));
                }
                same = sameChunk(crossed[i], next.chunks[i]);
            }
            if (same) {
                seg.complete = true;
                ++seams_.verified;
                next.state = Segment::State::Owned;
                next.verifiedAgainst = me;
                delivered_.notify_one();
                return;  // the restarted decoder goes on; this one is no longer needed
            }
            // The restart differs: this decoder takes its segment over, and what was shown equal
            // to the restart alone must be shown again.
            ++seams_.differed;
            disown(segment + 1, next.owner);
            drop(next);
            std::deque<DecodedChunk> again(std::make_move_iterator(crossed.begin()),
                                           std::make_move_iterator(crossed.end()));
            for (DecodedChunk& c : inbox) again.push_back(std::move(c));
            inbox.swap(again);
        } else {
            // Nobody restarted there, or the restart could not be placed.
            if (next.state == Segment::State::Unclaimed) ++seams_.continued;
            drop(next);
            inbox.push_front(std::move(chunk));
        }
        next.owner = me;
        next.state = Segment::State::Owned;
        next.verifiedAgainst = 0;
        next.seam = -1;
        next.headChunks = 0;
        next.complete = false;
        next.last = false;
        seg.complete = true;
        delivered_.notify_one();
        ++segment;
        signal(segment + 1);  // the decoder that had this segment may wait there
        lock.unlock();
    }
}

int64_t DecodeAhead::nextFrame() {
    return resume_ >= 0 ? resume_ : plan_.firstFrame;
}

DecodeAhead::Next DecodeAhead::next(DecodedChunk& chunk) {
    if (failed_) return Next::Failed;
    if (!taken_.empty()) {
        chunk = std::move(taken_.front());
        taken_.pop_front();
        resume_ = chunk.firstFrame + chunk.frames;
        return Next::Chunk;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        consumerWaiting_ = true;
        delivered_.wait(lock, [&] {
            const Segment& seg = *segments_[delivering_];
            return failed_ || !seg.chunks.empty() || seg.complete;
        });
        consumerWaiting_ = false;
        if (failed_) return Next::Failed;
        Segment& seg = *segments_[delivering_];
        // The chunks of a segment whose seam is not shown yet are not handed out.
        if (!seg.chunks.empty() && (delivering_ == 0 || segments_[delivering_ - 1]->complete)) {
            chunk = std::move(seg.chunks.front());
            seg.chunks.pop_front();
            held_ -= chunk.pcm.size();
            resume_ = chunk.firstFrame + chunk.frames;
            // A few more of the same segment come along under this lock.
            while (!seg.chunks.empty() && taken_.size() < kTakeBatch) {
                held_ -= seg.chunks.front().pcm.size();
                taken_.push_back(std::move(seg.chunks.front()));
                seg.chunks.pop_front();
            }
            return Next::Chunk;
        }
        if (seg.last || delivering_ + 1 >= segmentCount_) return Next::End;
        ++delivering_;
        // One more segment inside the window: for a worker to take, or for the decoder before it.
        changed_.notify_one();
        signal(delivering_ + window_ - 1);
    }
}

}  // namespace zem::wmf
