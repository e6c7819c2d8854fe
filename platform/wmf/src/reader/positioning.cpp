// Positioning the synchronous reader: SetRange, by the index or a packet search,
// decoding from the start where a decoder cannot restart in mid-stream (or, for
// noise-filled streams, where the output asks for the noise of the decode from the start).
#include <algorithm>
#include <vector>

#include "atl/hresult_propagation.h"
#include "reader/frame_time.h"
#include "reader/packet_locator.h"
#include "reader/sync_reader.h"

namespace zem::wmf {

HRESULT SyncReader::rewind() {
    stopAhead();
    aheadRan_ = false;
    aheadFromStart_ = true;
    aheadPacket_ = 0;
    clearQueue();
    for (Output& output : outputs_) {
        output.skipTo = 0;
        if (output.audio && !output.audio->restartFromStart()) return E_OUTOFMEMORY;
    }
    ended_ = false;
    discontinuity_ = true;
    if (file_->packetCount() > 0 && !file_->seekToPacket(0)) return E_UNEXPECTED;
    return S_OK;
}

HRESULT SyncReader::decodeFromStartTo(Output& output, int64_t target) {
    // Going on is as exact as starting again, and cheaper, while nothing at or
    // after the target has been dropped yet.
    const size_t index = indexOf(output);
    auto first = std::find_if(ready_.begin(), ready_.end(), [&](const Ready& item) { return item.output == index; });
    const int64_t earliest = first != ready_.end() ? first->chunk.firstFrame
                             : ahead_           ? ahead_->nextFrame()
                             : pendingAhead_    ? 0
                                                : output.audio->nextFrame();
    const bool onlyThisStream = std::all_of(ready_.begin(), ready_.end(), [&](const Ready& item) { return item.output == index; });
    const bool ownDecoderCurrent = !aheadRan_ || ahead_;
    if (output.audio->decodingFromStart() && ownDecoderCurrent && earliest <= target && onlyThisStream) {
        output.skipTo = target;
        discontinuity_ = true;
        return S_OK;
    }
    RETURN_IF_FAILED(rewind());
    output.skipTo = target;
    return S_OK;
}

HRESULT SyncReader::seekDecoded(Output& output, uint64_t start100ns, int64_t target) {
    AudioStream& audio = *output.audio;
    if (audio.restart() == Restart::FromStartOnly || (audio.restart() == Restart::OtherNoise && output.exactNoise))
        return decodeFromStartTo(output, target);

    if (!audio.leadLearned()) {
        // A decoder restarted in mid-stream places its output by what it saw of the start.
        RETURN_IF_FAILED(rewind());
        while (!audio.leadLearned() && pump()) {
        }
        if (!audio.leadLearned()) {
            RETURN_IF_FAILED(rewind());
            output.skipTo = target;
            return S_OK;
        }
    }

    uint64_t packet = LocatePacket(*file_, start100ns);
    uint64_t backoff = 1;
    for (;;) {
        if (packet == 0) {
            RETURN_IF_FAILED(rewind());
            output.skipTo = target;
            return S_OK;
        }
        stopAhead();
        aheadRan_ = false;
        clearQueue();
        ended_ = false;
        discontinuity_ = true;
        if (!audio.resetForSeek() || !file_->seekToPacket(packet)) return E_UNEXPECTED;
        while (!hasChunkFor(output) && pump()) {
        }
        if (hasChunkFor(output)) {
            const size_t index = indexOf(output);
            const auto first = std::find_if(ready_.begin(), ready_.end(),
                                            [&](const Ready& item) { return item.output == index; });
            if (!first->chunk.exactPosition) {
                RETURN_IF_FAILED(rewind());
                output.skipTo = target;
                return S_OK;
            }
            if (first->chunk.firstFrame <= target) {
                output.skipTo = target;
                aheadFromStart_ = false;
                aheadPacket_ = packet;
                return S_OK;
            }
        }
        // The output begins after the target, or the data ended before it could be
        // placed: start earlier.
        packet = packet > backoff ? packet - backoff : 0;
        backoff *= 2;
    }
}

HRESULT SyncReader::SetRange(QWORD startTime, LONGLONG duration) try {
    if (!file_) return NS_E_INVALID_REQUEST;
    // A start above the signed range is a negative time that went through the unsigned parameter.
    if (duration < 0 || startTime > static_cast<QWORD>(INT64_MAX)) return E_INVALIDARG;
    std::vector<Output*> decoded;
    for (Output& output : outputs_)
        if (output.selected && output.decoded()) decoded.push_back(&output);

    if (startTime == 0) {
        RETURN_IF_FAILED(rewind());
    } else if (decoded.size() == 1) {
        Output& output = *decoded.front();
        RETURN_IF_FAILED(seekDecoded(output, startTime, frameAt(startTime, output.audio->sampleRate())));
    } else if (!decoded.empty()) {
        // Several streams share one pass over the data: all decode from the start.
        RETURN_IF_FAILED(rewind());
        for (Output* output : decoded) output->skipTo = frameAt(startTime, output->audio->sampleRate());
    } else {
        RETURN_IF_FAILED(rewind());
        if (file_->packetCount() > 0 && !file_->seekToPacket(LocatePacket(*file_, startTime)))
            return E_UNEXPECTED;
    }
    for (Output* output : decoded)
        output->endFrame = duration > 0 ? frameAt(startTime + static_cast<QWORD>(duration),
                                                  output->audio->sampleRate())
                                        : -1;
    startAhead();
    return S_OK;
} ZEM_CATCH_RETURN()

void SyncReader::startAhead() {
    if (ahead_ || ended_ || !file_ || file_->packetCount() == 0) return;
    Output* only = nullptr;
    for (Output& output : outputs_) {
        if (!output.selected) continue;
        if (only || !output.decoded()) return;  // several streams share the reader's one pass
        only = &output;
    }
    // Streams whose decoder fills bands with noise from its running state are decoded here: a
    // restarted decoder draws the same noise as the one before it at only about a third of the
    // seams (measured on 128 kbps and 32 kbps WMA 2), and decoding the others twice cost more
    // than the workers gained.
    if (!only || only->decodeWorkers < 2 || only->audio->restart() != Restart::Exact) return;
    // Without a fixed codec frame length the reader's own decoder places output after a seek by
    // all it has decoded before, which a worker's decoder would not share.
    if (!only->audio->placedOnCodecFrames()) return;
    const zem::asf::FileProperties& properties = file_->header().fileProperties();
    const uint64_t preroll100ns = properties.prerollMs * 10000;
    const zem::base::WaveFormat& decoded = only->audio->decodedFormat();
    AheadPlan plan;
    plan.path = path_;
    plan.streamNumber = only->streamNumber;
    plan.fromStart = aheadFromStart_;
    plan.packet = aheadPacket_;
    plan.firstFrame = only->skipTo;
    plan.totalFrames = frameAt(properties.playDuration > preroll100ns ? properties.playDuration - preroll100ns : 0,
                               decoded.samplesPerSec);
    plan.rate = decoded.samplesPerSec;
    plan.frameBytes = decoded.blockAlign;
    plan.workers = static_cast<int>(only->decodeWorkers);
    // Enough room kept for the decoders to refill while the reader works through a segment.
    if (!pcmPool_) pcmPool_ = std::make_shared<PcmPool>(DecodeAhead::kHeldBytes);
    plan.pool = pcmPool_;
    // What the reader's own decoder has queued, the first worker decodes again.
    clearQueue();
    pendingAhead_ = std::move(plan);
}

HRESULT SyncReader::fallBackToSerial() {
    if (!ahead_ && !pendingAhead_) return S_OK;
    const AheadPlan plan = ahead_ ? ahead_->plan() : *pendingAhead_;
    const int64_t resume = !ready_.empty() ? ready_.front().chunk.firstFrame
                           : ahead_        ? ahead_->nextFrame()
                                           : plan.firstFrame;
    stopAhead();
    clearQueue();
    for (Output& output : outputs_) {
        if (output.streamNumber != plan.streamNumber || !output.decoded()) continue;
        // The same decode on the reader's own decoder, its frames dropped up to where the workers got.
        if (plan.fromStart) {
            if (!output.audio->restartFromStart() || !file_->seekToPacket(0)) return E_UNEXPECTED;
        } else if (!output.audio->resetForSeek() || !file_->seekToPacket(plan.packet)) {
            return E_UNEXPECTED;
        }
        output.skipTo = std::max(output.skipTo, resume);
        ended_ = false;
        aheadRan_ = false;
        return S_OK;
    }
    return E_UNEXPECTED;
}

}  // namespace zem::wmf
