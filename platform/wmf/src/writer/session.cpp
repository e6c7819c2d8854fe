#include "writer/session.h"

#include <algorithm>

#include "atl/hresult_propagation.h"
#include "wmf/wmsdk.h"
#include "zem/codec/codec_module.h"

namespace zem::wmf {

namespace {

constexpr uint32_t kMinPacketSize = 3200;
constexpr uint32_t kMaxPacketSize = 32000;

HRESULT FromCodec(const zem::codec::Error& error) {
    switch (error.kind) {
    case zem::codec::ErrorKind::InvalidArgument: return E_INVALIDARG;
    case zem::codec::ErrorKind::Unsupported: return NS_E_INVALID_OUTPUT_FORMAT;
    case zem::codec::ErrorKind::OutOfMemory: return E_OUTOFMEMORY;
    default: return E_FAIL;
    }
}

}  // namespace

HRESULT WriterSession::Create(const WriterStreamPlan& plan, PacketOut out, std::unique_ptr<WriterSession>& session) {
    session.reset();
    std::unique_ptr<WriterSession> made(new WriterSession(plan, std::move(out)));
    const uint16_t bytesPerSample = plan.inputBitsPerSample / 8;
    made->inputBlockAlign_ = uint32_t{bytesPerSample} * plan.encoder.channels;
    if (made->inputBlockAlign_ == 0) return E_INVALIDARG;

    if (plan.passesPcmThrough()) {
        made->streamFormat_ = zem::base::WaveFormat::pcm(plan.encoder.sampleRate, plan.encoder.channels,
                                                         plan.inputBitsPerSample, plan.channelMask);
        made->streamBitrate_ = made->streamFormat_.avgBytesPerSec * 8;
    } else {
        RETURN_IF_FAILED(made->openEncoder());
        made->streamFormat_ = made->encoder_->streamFormat();
        made->streamBitrate_ = made->encoder_->bitRate();
    }
    // Packets of about a twentieth of a second, within the sizes players expect.
    made->packetSize_ = std::clamp(made->streamBitrate_ / 8 / 20, kMinPacketSize, kMaxPacketSize);

    WriterSession* self = made.get();
    auto packetizer = zem::asf::Packetizer::create(
        {made->packetSize_, plan.prerollMs, true}, [self](std::vector<uint8_t>& packet, const zem::asf::PacketInfo& info) {
            const HRESULT hr = self->out_(packet, info.sendTimeMs);
            if (FAILED(hr) && SUCCEEDED(self->sinkFailure_)) self->sinkFailure_ = hr;
        });
    if (!packetizer) return E_INVALIDARG;
    made->packetizer_.emplace(std::move(*packetizer));
    session = std::move(made);
    return S_OK;
}

HRESULT WriterSession::openEncoder() {
    auto encoder = zem::codec::LoadEncoder(plan_.encoder);
    if (!encoder) return FromCodec(encoder.error());
    encoder_ = std::move(*encoder);
    encoderRunning_ = false;
    return S_OK;
}

HRESULT WriterSession::addObject(std::span<const uint8_t> bytes, uint64_t time, uint64_t duration) {
    const uint64_t ms = time / 10000;
    const uint64_t durationMs = (duration + 5000) / 10000;
    const uint64_t stored = ms + plan_.prerollMs;
    if (stored > UINT32_MAX) return E_INVALIDARG;
    zem::asf::MediaObjectInput object;
    object.streamNumber = static_cast<uint8_t>(plan_.streamNumber);
    object.presentationTimeMs = static_cast<uint32_t>(stored);
    object.durationMs = static_cast<uint32_t>(std::min<uint64_t>(durationMs, UINT32_MAX));
    object.keyframe = true;
    object.bytes = bytes;
    auto placed = packetizer_->add(object);
    if (!placed) return E_INVALIDARG;
    anyObject_ = true;
    return sinkFailure_;
}

void WriterSession::noteContent(uint64_t start, uint64_t end) {
    if (!anyContent_) {
        anyContent_ = true;
        contentStart_ = start;
        contentEnd_ = end;
        return;
    }
    contentStart_ = std::min(contentStart_, start);
    contentEnd_ = std::max(contentEnd_, end);
}

HRESULT WriterSession::write(std::span<const uint8_t> pcm, uint64_t stamp) {
    if (pcm.size() % inputBlockAlign_ != 0) return E_INVALIDARG;
    if (pcm.empty()) return S_OK;
    // The stream begins with its first sample, whatever that sample's stamp: a host that stamps each
    // block with the time its end reaches (as AudioFileWMA3 does) would otherwise write a file whose
    // audio starts one block late, which players that keep time then play late after silence.
    if (!anyStamp_) {
        anyStamp_ = true;
        stampOrigin_ = stamp;
    }
    // Objects go out in send order: no sample may be stamped before the first.
    if (stamp < stampOrigin_ && plan_.passesPcmThrough()) return NS_E_INVALID_REQUEST;
    const uint64_t time = stamp > stampOrigin_ ? stamp - stampOrigin_ : 0;
    const uint64_t frames = pcm.size() / inputBlockAlign_;
    const uint64_t rate = plan_.encoder.sampleRate;

    if (plan_.passesPcmThrough()) {
        // Objects go out in send order, so a sample may not be stamped before the one before it.
        if (anyObject_ && time < lastStamp_) return NS_E_INVALID_REQUEST;
        lastStamp_ = time;
        const uint64_t duration = frames * 10'000'000 / rate;
        // Stamps are whole milliseconds where hosts make them; the frames written since the first
        // stamp give the length to the 100 ns.
        if (!anyContent_) runOrigin_ = time;
        runFrames_ += frames;
        noteContent(time, time + duration);
        noteContent(runOrigin_, runOrigin_ + (runFrames_ * 10'000'000 + rate - 1) / rate);
        return addObject(pcm, time, duration);
    }

    if (!encoder_) RETURN_IF_FAILED(openEncoder());
    if (!encoderRunning_) {
        encoderRunning_ = true;
        runOrigin_ = time;
        runFrames_ = 0;
        // The codec's frames reach a little past the input at both ends, so a run that follows a
        // flushed one may have to start its packets after that one's last, to keep times rising.
        packetOrigin_ = std::max(time, packetsEnd_);
    }
    // The codec's own frames reach past the input (priming and padding); the presentation is the
    // input, to the last 100 ns that holds part of its last frame.
    runFrames_ += frames;
    noteContent(runOrigin_, runOrigin_ + (runFrames_ * 10'000'000 + rate - 1) / rate);
    encoded_.clear();
    auto pushed = encoder_->push(pcm, encoded_);
    if (!pushed) return FromCodec(pushed.error());
    return sendEncoded();
}

HRESULT WriterSession::sendEncoded() {
    const uint64_t rate = plan_.encoder.sampleRate;
    HRESULT first = S_OK;
    for (const auto& packet : encoded_) {
        const uint64_t time = packetOrigin_ + static_cast<uint64_t>(std::max<int64_t>(packet.time100ns, 0));
        const uint64_t duration = static_cast<uint64_t>(std::max<int64_t>(packet.durationSamples, 0)) * 10'000'000 / rate;
        packetsEnd_ = std::max(packetsEnd_, time + duration);
        const HRESULT hr = addObject(packet.data, time, duration);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    encoded_.clear();
    return first;
}

HRESULT WriterSession::flush() {
    HRESULT hr = S_OK;
    if (encoder_ && encoderRunning_) {
        encoded_.clear();
        auto flushed = encoder_->flush(encoded_);
        hr = flushed ? sendEncoded() : FromCodec(flushed.error());
        encoder_.reset();
        encoderRunning_ = false;
    }
    packetizer_->flush();
    RETURN_IF_FAILED(sinkFailure_);
    return hr;
}

uint64_t WriterSession::presentationLength() const { return anyContent_ ? contentEnd_ - contentStart_ : 0; }

}  // namespace zem::wmf
