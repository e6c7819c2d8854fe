#include "zem/codec/audio_decoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "av_handles.h"
#include "codec_table.h"
#include "frame_timeline.h"
#include "log_sink.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace zem::codec {

using namespace detail;

namespace {

// A speaker mask names at most 32 positions; no WMA codec comes near it.
constexpr uint16_t kMaxChannels = 32;

Error avError(ErrorKind kind, const char* what, int code) {
    return makeError(kind, std::string(what) + ": " + avErrorText(code));
}

// A layout without a native mask gets the default one for its channel count, so two channels give
// the stereo mask 0x3. The result is 0 when that default has no mask either.
uint32_t maskOf(const AVChannelLayout& layout) {
    if (layout.order == AV_CHANNEL_ORDER_NATIVE) return static_cast<uint32_t>(layout.u.mask);
    AVChannelLayout fallback{};
    av_channel_layout_default(&fallback, layout.nb_channels);
    const uint32_t mask = fallback.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<uint32_t>(fallback.u.mask) : 0;
    av_channel_layout_uninit(&fallback);
    return mask;
}

// Where a packet's output begins, for the codecs whose packets carry frames that run on into
// the next packet (WMA Pro and Lossless). Each packet starts with a sequence number, two flag
// bits and the length in bits of the frame that began in the previous packet and ends in this
// one; its time is the time of the first frame that begins in it. Measured with libavcodec:
//  - WMA Pro hands out a frame once its last bit has come: a packet's output begins with the
//    frame carried over from the previous packet, when there is one (a frame before its time),
//    and otherwise with the packet's own first frame.
//  - WMA Lossless hands out a packet's frames with the next packet: a packet's output is the
//    frames that began in the previous packet, and begins at that packet's time.
// Taking the packet's own time for every packet, as for the other codecs, lands a frame off
// where packets differ in whether a frame carries over (Pro), or in length (Lossless).
class PacketAnchor {
public:
    explicit PacketAnchor(const base::WaveFormat& stream) {
        const auto tag = stream.effectiveTag();
        kind_ = !tag ? Kind::OwnTime
                : *tag == base::kTagWmaPro ? Kind::CarriedFrame
                : *tag == base::kTagWmaLossless ? Kind::PreviousPacket
                                          : Kind::OwnTime;
        if (stream.blockAlign == 0) kind_ = Kind::OwnTime;
        int log2 = 0;
        while ((uint32_t{2} << log2) <= stream.blockAlign) ++log2;
        carriedBits_ = log2 + 4;
        if (carriedBits_ > 25) kind_ = Kind::OwnTime;
        frameLength_ = wmaFrameLength(stream);
    }

    struct Anchor {
        int64_t time100ns;
        int64_t earlierFrames;
    };
    Anchor of(std::span<const uint8_t> packet, int64_t time100ns) {
        Anchor anchor{time100ns, 0};
        if (kind_ == Kind::CarriedFrame && packet.size() >= 4) {
            const uint32_t head = (uint32_t{packet[0]} << 24) | (uint32_t{packet[1]} << 16) |
                                  (uint32_t{packet[2]} << 8) | packet[3];
            const uint32_t carried = (head << 6) >> (32 - carriedBits_);
            if (carried > 0) anchor.earlierFrames = frameLength_;
        } else if (kind_ == Kind::PreviousPacket && previous_) {
            anchor.time100ns = *previous_;
        }
        previous_ = time100ns;
        return anchor;
    }
    void reset() { previous_.reset(); }

private:
    enum class Kind { OwnTime, CarriedFrame, PreviousPacket };
    Kind kind_ = Kind::OwnTime;
    int carriedBits_ = 0;
    int64_t frameLength_ = 0;
    std::optional<int64_t> previous_;
};

}  // namespace

struct AudioDecoder::State {
    const AVCodec* codec = nullptr;
    base::WaveFormat stream;
    CodecContextPtr context;
    PacketPtr packet;
    FramePtr frame;
    BufferPtr packetBuffer;
    ResamplerPtr resampler;
    // What the resampler was set up for; a decoder that changes its sample format
    // mid-stream gets a new one.
    int resamplerFormat = AV_SAMPLE_FMT_NONE;
    base::WaveFormat output;
    bool wide = false;  // 24-bit output
    uint32_t frameLength = 0;
    FrameTimeline timeline;
    std::optional<PacketAnchor> anchors;
    base::UninitialisedBytes pending;               // converted frames not yet handed out (grown unzeroed)
    int64_t pendingFrames = 0;
    std::vector<int32_t> wideScratch;
    bool draining = false;  // end of stream: frames may be cut short

    State(uint32_t rate, uint32_t frameLengthHint) : timeline(rate, frameLengthHint) {}

    Status openContext();
    Status prepareResampler(const AVFrame& f);
    Status appendFrame(const AVFrame& f);
    Status drain(bool& anyError, std::string& message);
    void handOut(const FrameTimeline::Placement& at, DecodedAudio& out);
};

Result<std::unique_ptr<AudioDecoder>> AudioDecoder::create(const base::WaveFormat& stream, uint16_t maxOutputBits) {
    InstallLogSink();
    const auto codecId = decoderFor(stream);
    const uint16_t tag = stream.effectiveTag().value_or(stream.formatTag);
    if (!codecId)
        return makeError(ErrorKind::Unsupported,
                         "no decoder for the audio format " + formatTagName(tag) +
                             (tag == base::kTagPcm || tag == base::kTagIeeeFloat
                                  ? " with " + std::to_string(stream.bitsPerSample) + "-bit samples"
                                  : std::string()));
    if (stream.channels == 0 || stream.channels > kMaxChannels)
        return makeError(ErrorKind::InvalidArgument, "channel count out of range");
    if (stream.samplesPerSec == 0 || stream.samplesPerSec > 384000)
        return makeError(ErrorKind::InvalidArgument, "sample rate out of range");
    const AVCodec* codec = avcodec_find_decoder(*codecId);
    if (!codec)
        return makeError(ErrorKind::Unsupported, "libavcodec is built without a decoder for the audio format " +
                                                     formatTagName(tag));

    auto state = std::make_unique<State>(stream.samplesPerSec, wmaFrameLength(stream));
    state->codec = codec;
    state->stream = stream;
    state->anchors.emplace(stream);
    state->packet.reset(av_packet_alloc());
    state->frame.reset(av_frame_alloc());
    if (!state->packet || !state->frame) return makeError(ErrorKind::OutOfMemory, "cannot allocate decoder");
    if (Status opened = state->openContext(); !opened)
        return makeError(opened.error().kind,
                         "the decoder of the audio format " + formatTagName(tag) + ": " + opened.error().message);
    const AVCodecContext& c = *state->context;
    state->wide = stream.bitsPerSample > 16 && maxOutputBits > 16;
    state->frameLength = wmaFrameLength(stream);
    state->output = base::WaveFormat::pcm(static_cast<uint32_t>(c.sample_rate), static_cast<uint16_t>(c.ch_layout.nb_channels),
                                    state->wide ? 24 : 16, maskOf(c.ch_layout));
    return std::unique_ptr<AudioDecoder>(new AudioDecoder(std::move(state)));
}

AudioDecoder::AudioDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioDecoder::~AudioDecoder() = default;

const base::WaveFormat& AudioDecoder::outputFormat() const { return state_->output; }
uint32_t AudioDecoder::codecFrameLength() const { return state_->frameLength; }

Status AudioDecoder::State::openContext() {
    CodecContextPtr fresh(avcodec_alloc_context3(codec));
    if (!fresh) return makeError(ErrorKind::OutOfMemory, "cannot allocate decoder");
    // The same parameters the ASF demuxer of libavformat derives from the wave format.
    AVCodecContext& c = *fresh;
    c.sample_rate = static_cast<int>(stream.samplesPerSec);
    const int maskChannels = __builtin_popcount(stream.channelMask);
    if (stream.formatTag == base::kTagExtensible && stream.channelMask != 0 && maskChannels == stream.channels) {
        av_channel_layout_from_mask(&c.ch_layout, stream.channelMask);
    } else {
        c.ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        c.ch_layout.nb_channels = stream.channels;
    }
    c.bit_rate = static_cast<int64_t>(stream.avgBytesPerSec) * 8;
    c.block_align = stream.blockAlign;
    c.bits_per_coded_sample = stream.bitsPerSample;
    c.pkt_timebase = AVRational{1, 10'000'000};
    // An extensible format's own extension is not codec data.
    const size_t skip = stream.formatTag == base::kTagExtensible ? base::kExtensibleExtensionSize : 0;
    if (stream.extraData.size() > skip) {
        const size_t size = stream.extraData.size() - skip;
        c.extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!c.extradata) return makeError(ErrorKind::OutOfMemory, "cannot allocate codec extra data");
        std::memcpy(c.extradata, stream.extraData.data() + skip, size);
        c.extradata_size = static_cast<int>(size);
    }
    if (const int rc = avcodec_open2(&c, codec, nullptr); rc < 0)
        return avError(ErrorKind::Unsupported, "decoder refuses the stream format", rc);
    if (c.sample_rate <= 0 || c.ch_layout.nb_channels <= 0 || c.ch_layout.nb_channels > kMaxChannels)
        return makeError(ErrorKind::Unsupported, "decoder reports an unusable output shape");
    context = std::move(fresh);
    return Done{};
}

Status AudioDecoder::State::prepareResampler(const AVFrame& f) {
    if (resampler && resamplerFormat == f.format) return Done{};
    // Same layout on both sides: the command line converts the sample format only.
    AVChannelLayout layout{};
    if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, f.ch_layout.nb_channels);
    else if (av_channel_layout_copy(&layout, &f.ch_layout) < 0)
        return makeError(ErrorKind::OutOfMemory, "cannot copy channel layout");
    SwrContext* raw = nullptr;
    const AVSampleFormat target = wide ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
    int rc = swr_alloc_set_opts2(&raw, &layout, target, f.sample_rate, &layout,
                                 static_cast<AVSampleFormat>(f.format), f.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    ResamplerPtr fresh(raw);
    if (rc < 0) return avError(ErrorKind::Internal, "cannot set up sample conversion", rc);
    if (wide) av_opt_set_int(fresh.get(), "output_sample_bits", 24, 0);
    if ((rc = swr_init(fresh.get())) < 0) return avError(ErrorKind::Internal, "cannot set up sample conversion", rc);
    resampler = std::move(fresh);
    resamplerFormat = f.format;
    return Done{};
}

// Converts one decoded frame to the end of `pending`. Room for the full frame is made first and
// then trimmed to what the conversion really wrote. Input and output rates are equal, so the
// output needs no more room than the frame's own sample count.
Status AudioDecoder::State::appendFrame(const AVFrame& f) {
    if (f.nb_samples <= 0) return Done{};
    if (auto ready = prepareResampler(f); !ready) return ready;
    const size_t frameBytes = output.blockAlign;
    const size_t offset = pending.size();
    const size_t samples = static_cast<size_t>(f.nb_samples);
    pending.resize(offset + samples * frameBytes);
    int converted;
    if (!wide) {
        // Taken after the resize, which may move the buffer.
        uint8_t* dst = pending.data() + offset;
        converted = swr_convert(resampler.get(), &dst, f.nb_samples, const_cast<const uint8_t**>(f.extended_data),
                                f.nb_samples);
    } else {
        wideScratch.resize(samples * output.channels);
        uint8_t* dst = reinterpret_cast<uint8_t*>(wideScratch.data());
        converted = swr_convert(resampler.get(), &dst, f.nb_samples, const_cast<const uint8_t**>(f.extended_data),
                                f.nb_samples);
        // Packed 24-bit keeps the top three bytes, as the s24le writer of the command line does.
        uint8_t* out = pending.data() + offset;
        // A negative result is an error code; clamping it to 0 keeps the cast from turning it into
        // a huge count. The error itself is handled below.
        const size_t count = static_cast<size_t>(std::max(converted, 0)) * output.channels;
        for (size_t i = 0; i < count; ++i) {
            // Little-endian, with the lowest byte dropped: 0x12345678 is stored as 56 34 12.
            const uint32_t v = static_cast<uint32_t>(wideScratch[i]);
            out[3 * i] = static_cast<uint8_t>(v >> 8);
            out[3 * i + 1] = static_cast<uint8_t>(v >> 16);
            out[3 * i + 2] = static_cast<uint8_t>(v >> 24);
        }
    }
    if (converted < 0) {
        // Takes back the room made above, so the buffer again matches pendingFrames.
        pending.resize(offset);
        return avError(ErrorKind::Internal, "sample conversion failed", converted);
    }
    pending.resize(offset + static_cast<size_t>(converted) * frameBytes);
    pendingFrames += converted;
    // Frames from the final drain are left out, so a short last one is not taken for the codec's
    // frame length.
    if (!draining) timeline.observeFrameLength(converted);
    return Done{};
}

Status AudioDecoder::State::drain(bool& anyError, std::string& message) {
    for (;;) {
        const int rc = avcodec_receive_frame(context.get(), frame.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return Done{};
        if (rc < 0) {
            // The decoder has dropped the bad piece and goes on with the rest.
            anyError = true;
            message = avErrorText(rc);
            continue;
        }
        // MPEG audio may switch between mono and stereo, or change its rate, from one frame to the
        // next: such a frame does not fit the stream's output and is dropped like a damaged one.
        if (frame->ch_layout.nb_channels != output.channels ||
            frame->sample_rate != static_cast<int>(output.samplesPerSec)) {
            av_frame_unref(frame.get());
            anyError = true;
            message = "a frame changes the stream's rate or channel count";
            continue;
        }
        Status appended = appendFrame(*frame);
        av_frame_unref(frame.get());
        if (!appended) return appended;
    }
}

void AudioDecoder::State::handOut(const FrameTimeline::Placement& at, DecodedAudio& out) {
    // Swapping avoids a copy and gives `pending` the caller's old storage to reuse. The callers
    // have cleared `out` first.
    out.pcm.swap(pending);
    out.frames = pendingFrames;
    out.firstFrame = at.firstFrame;
    out.exactPosition = at.exact;
    pending.clear();
    pendingFrames = 0;
}

Status AudioDecoder::decode(std::span<const uint8_t> mediaObject, int64_t presentationTime100ns, DecodedAudio& out) {
    State& s = *state_;
    out.clear();
    if (mediaObject.empty()) return makeError(ErrorKind::InvalidArgument, "empty media object");
    if (mediaObject.size() > kMaxPacketBytes) return makeError(ErrorKind::InvalidArgument, "media object too large");

    // One packet buffer for the whole stream: the decoder lets go of it once consumed.
    const size_t need = mediaObject.size() + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!s.packetBuffer || !av_buffer_is_writable(s.packetBuffer.get()) ||
        static_cast<size_t>(s.packetBuffer->size) < need) {
        s.packetBuffer.reset(av_buffer_alloc(std::max(need, size_t{4096})));
        if (!s.packetBuffer) return makeError(ErrorKind::OutOfMemory, "cannot allocate packet buffer");
    }
    std::memcpy(s.packetBuffer->data, mediaObject.data(), mediaObject.size());
    std::memset(s.packetBuffer->data + mediaObject.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    AVPacket& p = *s.packet;
    p.buf = av_buffer_ref(s.packetBuffer.get());
    if (!p.buf) return makeError(ErrorKind::OutOfMemory, "cannot reference packet buffer");
    p.data = s.packetBuffer->data;
    p.size = static_cast<int>(mediaObject.size());
    p.pts = presentationTime100ns;
    p.dts = presentationTime100ns;
    const int sent = avcodec_send_packet(s.context.get(), &p);
    av_packet_unref(&p);

    const int64_t before = s.pendingFrames;
    bool anyError = sent < 0;
    std::string message = sent < 0 ? avErrorText(sent) : std::string();
    if (Status drained = s.drain(anyError, message); !drained) return drained;

    const PacketAnchor::Anchor anchor = s.anchors->of(mediaObject, presentationTime100ns);
    if (auto at = s.timeline.placePacket(anchor.time100ns, anchor.earlierFrames, s.pendingFrames - before,
                                         s.pendingFrames))
        s.handOut(*at, out);
    if (anyError) return makeError(ErrorKind::CorruptData, "cannot decode media object: " + message);
    return Done{};
}

Status AudioDecoder::flush(DecodedAudio& out) {
    State& s = *state_;
    out.clear();
    // A null packet tells libavcodec that the input has ended, so it releases the frames it was
    // keeping back.
    const int sent = avcodec_send_packet(s.context.get(), nullptr);
    // AVERROR_EOF means the decoder was already told of the end, so a repeated flush is not an
    // error.
    bool anyError = sent < 0 && sent != AVERROR_EOF;
    std::string message = anyError ? avErrorText(sent) : std::string();
    s.draining = true;
    Status drained = s.drain(anyError, message);
    // Cleared before any return, so a failed drain does not stop later packets from reporting
    // their frame length.
    s.draining = false;
    if (!drained) return drained;
    if (auto at = s.timeline.placeTail(s.pendingFrames))
        s.handOut(*at, out);
    else {
        s.pending.clear();
        s.pendingFrames = 0;
    }
    if (anyError) return makeError(ErrorKind::CorruptData, "cannot decode the end of the stream: " + message);
    return Done{};
}

Status AudioDecoder::reset() {
    State& s = *state_;
    s.pending.clear();
    s.pendingFrames = 0;
    s.timeline.reset();
    s.anchors->reset();
    // A fresh decoder rather than avcodec_flush_buffers: a flushed one keeps history
    // (the noise generator, and more once drained to the end) that makes its output
    // depend on what was decoded before the seek.
    if (Status opened = s.openContext(); !opened) {
        avcodec_flush_buffers(s.context.get());
        return opened;
    }
    return Done{};
}

}  // namespace zem::codec
