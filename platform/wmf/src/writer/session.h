// One run of writing, from BeginWriting to EndWriting: the audio stream's encoder
// and the packetizer behind it. PCM samples go in with their time stamps; data
// packets come out to the callback as soon as they are full.
//
// Time stamps are taken as given. A PCM stream is written as it is, one media
// object per sample at the sample's time. A compressed stream is continuous
// audio: its codec frames are timed from the first sample's stamp by the number
// of frames encoded, since the codec cuts the audio at its own frame boundaries.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "ole/ole.h"
#include "writer/stream_plan.h"
#include "zem/asf/packetizer.h"
#include "zem/codec/audio_encoder.h"

namespace zem::wmf {

class WriterSession {
public:
    // Returns S_OK or the first failure of a sink. The callback may take the packet's bytes
    // (move them out); the session reuses whatever it leaves.
    using PacketOut = std::function<HRESULT(std::vector<uint8_t>& packet, uint32_t sendTimeMs)>;

    static HRESULT Create(const WriterStreamPlan& plan, PacketOut out, std::unique_ptr<WriterSession>& session);

    const zem::base::WaveFormat& streamFormat() const { return streamFormat_; }
    uint32_t streamBitrate() const { return streamBitrate_; }
    uint32_t packetSize() const { return packetSize_; }

    // Whole frames of the input's PCM, stamped in 100-ns units.
    HRESULT write(std::span<const uint8_t> pcm, uint64_t time);
    // Encodes what the codec holds back and sends the partly filled packet; later
    // samples start a new run of the codec at their own stamp.
    HRESULT flush();

    uint64_t packetCount() const { return packetizer_->packetsWritten(); }
    // Length of the presentation, from the first input frame's stamp to the end of the last one, in
    // 100-ns units: what was written, not the codec's priming and padding around it.
    uint64_t presentationLength() const;
    uint64_t sendDuration() const { return packetizer_->sendEndTimeMs() * 10000; }

private:
    WriterSession(const WriterStreamPlan& plan, PacketOut out) : plan_(plan), out_(std::move(out)) {}
    HRESULT openEncoder();
    HRESULT addObject(std::span<const uint8_t> bytes, uint64_t time, uint64_t duration);
    HRESULT sendEncoded();
    void noteContent(uint64_t start, uint64_t end);

    WriterStreamPlan plan_;
    PacketOut out_;
    std::unique_ptr<zem::codec::AudioEncoder> encoder_;
    std::optional<zem::asf::Packetizer> packetizer_;
    zem::base::WaveFormat streamFormat_;
    uint32_t streamBitrate_ = 0;
    uint32_t packetSize_ = 0;
    uint32_t inputBlockAlign_ = 0;
    std::vector<zem::codec::EncodedPacket> encoded_;
    bool encoderRunning_ = false;  // the codec has taken samples since it was opened
    uint64_t runOrigin_ = 0;       // stamp of the first sample of the codec's run (of PCM: of the first sample)
    uint64_t runFrames_ = 0;       // input frames since then
    uint64_t packetOrigin_ = 0;    // time of the first packet of the codec's run
    uint64_t packetsEnd_ = 0;      // end of the last codec packet
    uint64_t lastStamp_ = 0;
    bool anyStamp_ = false;        // a sample has been written in this session
    uint64_t stampOrigin_ = 0;     // the first sample's stamp, which becomes the stream's time 0
    bool anyObject_ = false;
    bool anyContent_ = false;
    uint64_t contentStart_ = 0;    // 100-ns units
    uint64_t contentEnd_ = 0;
    HRESULT sinkFailure_ = S_OK;
};

}  // namespace zem::wmf
