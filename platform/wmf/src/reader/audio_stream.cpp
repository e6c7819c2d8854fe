#include "reader/audio_stream.h"

#include "zem/codec/codec_module.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace zem::wmf {

std::unique_ptr<AudioStream> AudioStream::create(const zem::asf::StreamProperties& properties, uint64_t prerollMs,
                                                 std::string& problem) {
    auto format = properties.waveFormat();
    if (!format) {
        problem = "the audio stream carries no usable wave format";
        return nullptr;
    }
    std::unique_ptr<AudioStream> stream(new AudioStream);
    stream->streamNumber_ = properties.streamNumber();
    stream->prerollMs_ = prerollMs;
    stream->stream_ = *format;
    if (auto known = zem::codec::AudioDecoder::outputFormatFor(*format)) {
        // The decoder, and the codec libraries with it, wait for the first media object.
        stream->decoded_ = *known;
    } else {
        auto decoder = zem::codec::LoadDecoder(*format);
        if (!decoder) {
            problem = decoder.error().message;
            return nullptr;
        }
        stream->decoder_ = std::move(decoder.value());
        stream->decoded_ = stream->decoder_->outputFormat();
    }
    stream->restart_ = RestartOf(*format);
    stream->spread_ = AudioSpreadUndo::of(properties);
    if (stream->decoded_.channels > 2)
        stream->fold_.emplace(stream->decoded_.channels, stream->decoded_.channelMask, stream->decoded_.bitsPerSample);
    return stream;
}

zem::base::WaveFormat AudioStream::deliveredFormat(bool discrete) const {
    if (discrete || !fold_) return decoded_;
    return zem::base::WaveFormat::pcm(decoded_.samplesPerSec, 2, decoded_.bitsPerSample, 0x3);
}

void AudioStream::toDelivered(bool discrete, zem::base::UninitialisedBytes& pcm) const {
    if (discrete || !fold_) return;
    zem::base::UninitialisedBytes folded;
    fold_->fold(pcm, folded);
    pcm.swap(folded);
}

bool AudioStream::makeDecoder() {
    auto decoder = zem::codec::LoadDecoder(stream_);
    if (!decoder) {
        problem_ = decoder.error().message;
        return false;
    }
    if (decoder.value()->outputFormat() != decoded_) {
        problem_ = "the decoder's output differs from the format the stream announced";
        return false;
    }
    decoder_ = std::move(decoder.value());
    decoderFresh_ = true;
    return true;
}

void AudioStream::forgetLoss() {
    framesLost_ = 0;
    objectsInSpan_ = 0;
    framesInSpan_ = 0;
    damageSeen_ = false;
}

void AudioStream::countLoss(const zem::asf::MediaObject& object, int64_t ms) {
    // Frames decoded from the third object on are weighed against the time the objects cover:
    // the first ones yield less while the decoder fills its delay, and the difference then
    // stays within a codec frame, unless damaged data took objects away.
    damageSeen_ = damageSeen_ || object.afterDamage;
    if (++objectsInSpan_ == 3) {
        spanStartMs_ = ms;
        framesInSpan_ = 0;
        return;
    }
    if (objectsInSpan_ < 3 || !damageSeen_) return;
    int64_t lost = (ms - spanStartMs_) * static_cast<int64_t>(sampleRate()) / 1000 - framesInSpan_;
    const uint32_t frame = decoder_ ? decoder_->codecFrameLength() : 0;
    if (frame > 0) lost = (lost + frame / 2) / frame * frame;
    else if (lost < static_cast<int64_t>(sampleRate() / 500)) lost = 0;
    framesLost_ = std::max<int64_t>(lost, 0);
}

bool AudioStream::restartFromStart() {
    forgetLoss();
    // A decoder that has decoded nothing is as good as a new one; otherwise the next media
    // object gets a new one.
    if (!decoderFresh_) decoder_.reset();
    fromStart_ = true;
    productiveFromStart_ = 0;
    nextFrame_ = 0;
    return true;
}

bool AudioStream::resetForSeek() {
    fromStart_ = false;
    forgetLoss();
    if (!decoder_ && !makeDecoder()) return false;
    decoderFresh_ = false;
    return decoder_->reset().ok();
}

bool AudioStream::ensureDecoder() {
    if (!decoder_ && !makeDecoder()) return false;
    decoderFresh_ = false;
    return true;
}

void AudioStream::take(zem::codec::DecodedAudio& out, std::deque<DecodedChunk>& ready) {
    if (out.frames <= 0) return;
    if (fromStart_) ++productiveFromStart_;
    nextFrame_ = out.firstFrame + out.frames;
    DecodedChunk chunk;
    chunk.pcm.swap(out.pcm);
    chunk.firstFrame = out.firstFrame;
    chunk.frames = out.frames;
    chunk.exactPosition = out.exactPosition;
    ready.push_back(std::move(chunk));
}

bool AudioStream::feed(const zem::asf::MediaObject& object, std::deque<DecodedChunk>& ready) {
    // The decoder takes times as the command line's demuxer gives them: preroll removed.
    // Times of damaged files can be anything; no real stream runs for 20 days, and
    // keeping within that keeps the decoder's frame arithmetic far from overflowing.
    constexpr int64_t kLimitMs = 20LL * 24 * 3600 * 1000;
    const int64_t preroll = static_cast<int64_t>(std::min<uint64_t>(prerollMs_, uint64_t{UINT32_MAX}));
    const int64_t ms = std::clamp(int64_t{object.presentationTimeMs} - preroll, -kLimitMs, kLimitMs);
    const int64_t time100ns = ms * 10000;
    // A damaged object yields what it can; the decoder stays usable for the next.
    if (!ensureDecoder()) return false;
    std::span<const uint8_t> bytes = object.bytes;
    if (spread_) {
        unspread_ = object.bytes;
        if (spread_->apply(unspread_)) bytes = unspread_;
    }
    countLoss(object, ms);
    if (!decoder_->decode(bytes, time100ns, scratch_)) ++decodeErrors_;
    if (objectsInSpan_ >= 3) framesInSpan_ += scratch_.frames;
    take(scratch_, ready);
    return true;
}

bool AudioStream::finish(std::deque<DecodedChunk>& ready) {
    if (!decoder_) return problem_.empty();  // nothing was fed since the last restart
    if (!decoder_->flush(scratch_)) ++decodeErrors_;
    take(scratch_, ready);
    return true;
}

}  // namespace zem::wmf
