// One audio stream of an opened file on its way to PCM: its decoder, where its
// output sits on the stream's frame timeline, and the format it is delivered in.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reader/audio_spread.h"
#include "reader/channel_fold.h"
#include "reader/restart_exactness.h"
#include "zem/asf/media_object.h"
#include "zem/asf/stream_properties.h"
#include "zem/codec/audio_decoder.h"

namespace zem::wmf {

// Decoded frames placed on the timeline of the decode from the stream's start.
struct DecodedChunk {
    zem::base::UninitialisedBytes pcm;
    int64_t firstFrame = 0;
    int64_t frames = 0;
    bool exactPosition = true;
};

class AudioStream {
public:
    // Fails when no decoder reads the stream's format.
    static std::unique_ptr<AudioStream> create(const zem::asf::StreamProperties& properties, uint64_t prerollMs,
                                               std::string& problem);

    uint8_t streamNumber() const { return streamNumber_; }
    uint32_t sampleRate() const { return decoded_.samplesPerSec; }
    // The decoder's PCM: every channel, 16 or 24 bits.
    const zem::base::WaveFormat& decodedFormat() const { return decoded_; }
    // What the caller receives: above two channels either discrete (extensible,
    // with the speaker mask) or folded down to stereo.
    zem::base::WaveFormat deliveredFormat(bool discrete) const;
    // Turns decoded frames into delivered ones (a copy unless folding).
    void toDelivered(bool discrete, zem::base::UninitialisedBytes& pcm) const;
    Restart restart() const { return restart_; }

    // A new decoder fed from the stream's first packet: positions are counted. The decoder is
    // made when the first media object comes, so that a file only opened never loads a codec.
    bool restartFromStart();
    // Before feeding from another place in the stream.
    bool resetForSeek();
    // The decoder has seen enough of the stream's start to place output after a reset.
    bool leadLearned() const { return productiveFromStart_ >= 3; }
    bool decodingFromStart() const { return fromStart_; }
    bool placedOnCodecFrames() const { return PlacedOnCodecFrames(stream_); }
    // The frame after the last one decoded.
    int64_t nextFrame() const { return nextFrame_; }

    // Feeds one media object of this stream; decoded output is appended to `ready`. False when
    // no decoder could be had (problem() says why).
    bool feed(const zem::asf::MediaObject& object, std::deque<DecodedChunk>& ready);
    // End of the data: what the decoder still holds.
    bool finish(std::deque<DecodedChunk>& ready);
    // The decoder has no room of its own for its next output; giveRoom() lends it some.
    bool wantsRoom() const { return scratch_.pcm.capacity() == 0; }
    void giveRoom(zem::base::UninitialisedBytes&& room) { scratch_.pcm = std::move(room); }
    const std::string& problem() const { return problem_; }

    uint64_t decodeErrors() const { return decodeErrors_; }
    // Frames lost to damaged data since the last restart: the time the media objects cover
    // against the frames decoded from them, in whole codec frames where they have a length.
    int64_t framesLost() const { return framesLost_; }

private:
    bool makeDecoder();
    bool ensureDecoder();
    void take(zem::codec::DecodedAudio& out, std::deque<DecodedChunk>& ready);

    uint8_t streamNumber_ = 0;
    uint64_t prerollMs_ = 0;
    zem::base::WaveFormat stream_;
    zem::base::WaveFormat decoded_;
    std::unique_ptr<zem::codec::AudioDecoder> decoder_;  // none until a media object needs one
    bool decoderFresh_ = false;                          // made, and fed nothing yet
    std::string problem_;
    std::optional<ChannelFold> fold_;
    std::optional<AudioSpreadUndo> spread_;
    std::vector<uint8_t> unspread_;
    Restart restart_ = Restart::Exact;
    bool fromStart_ = true;
    int productiveFromStart_ = 0;
    int64_t nextFrame_ = 0;
    uint64_t decodeErrors_ = 0;
    void countLoss(const zem::asf::MediaObject& object, int64_t ms);
    void forgetLoss();
    int64_t framesLost_ = 0;
    int64_t objectsInSpan_ = 0;   // media objects fed since the start or a restart
    bool damageSeen_ = false;
    int64_t spanStartMs_ = 0;     // time of the object the frames are counted from
    int64_t framesInSpan_ = 0;    // frames decoded from that object on
    zem::codec::DecodedAudio scratch_;
};

}  // namespace zem::wmf
