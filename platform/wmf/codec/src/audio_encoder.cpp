/*
 * Turns pushed PCM bytes into encoded packets along one of three routes: a separate lossless
 * encoder, plain PCM cut into equal blocks, or a libavcodec WMA encoder. The factory picks the
 * route from the format tag, and push and flush recognise it by which handle in the shared state
 * is set. On the libavcodec route, samples are converted into the planes of one reused frame, sent
 * once that frame is full, and the finished packets are drained at once into the caller's vector.
 * Flush ends the stream and sends out what is still buffered, so it has to follow the last push.
 */
#include "zem/codec/audio_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "av_handles.h"
#include "lossless_encoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace zem::codec {

using namespace detail;

namespace {

constexpr uint16_t kInputBits = 16;
// Upper limit for one passed-through PCM block, 1 MiB: for 16-bit stereo, at 4 bytes per sample
// frame, that is 262144 frames.
constexpr size_t kMaxPcmBlockBytes = 1u << 20;
constexpr int64_t kTicksPerSecond = 10'000'000;

Error avError(ErrorKind kind, const char* what, int code) {
    return makeError(kind, std::string(what) + ": " + avErrorText(code));
}

// The encoder's input is labelled with the codec library's own default layout, which it assumes anyway.
uint32_t defaultMask(uint16_t channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    // The mask member of the union has meaning only in native order. Stereo gives 0x3, front left
    // and front right; a channel count without a native default layout gives 0.
    const uint32_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<uint32_t>(layout.u.mask) : 0;
    av_channel_layout_uninit(&layout);
    return mask;
}

}  // namespace

// Everything one encoder owns. With `lossless` set, the other encoder handles stay empty; with
// `context` set, `frame`, `packet` and `resampler` are set too; with neither, PCM passes through
// `staging`. Between successful calls `filled` is below `frameSize` and `partial` is shorter than
// one sample frame, because a full block is sent as soon as it fills.
struct AudioEncoder::State {
    EncoderSettings settings;
    base::WaveFormat input;
    base::WaveFormat stream;
    std::unique_ptr<LosslessEncoder> lossless;  // WMA 9 Lossless, made here
    CodecContextPtr context;  // empty when PCM passes through or for WMA 9 Lossless
    FramePtr frame;
    PacketPtr packet;
    ResamplerPtr resampler;
    uint32_t frameSize = 0;
    // In sample frames: the codec's own priming plus `leadIn`. Stays 0 for PCM and for the
    // lossless route.
    uint32_t delay = 0;
    uint32_t leadIn = 0;           // frames of silence the codec gets before the first input frame
    bool inputStarted = false;     // the lead-in is staged
    uint32_t bitRate = 0;
    // PCM passed through: the bytes of the block being filled. For the codec the block is the
    // frame itself: the input is converted straight into its planes, `filled` frames so far, and
    // only a sample frame split between two pushes waits in `partial`.
    std::vector<uint8_t> staging;
    std::vector<uint8_t> partial;
    uint32_t filled = 0;
    // On the libavcodec route this also counts the silence before and after the input; for PCM it
    // counts the frames already emitted.
    int64_t samplesIn = 0;         // samples handed to the codec so far
    bool flushed = false;

    size_t blockBytes() const { return static_cast<size_t>(frameSize) * input.blockAlign; }
    Status startBlock();
    Status convertIn(const uint8_t* pcm, uint32_t frames, std::vector<EncodedPacket>& out);
    Status silenceIn(uint32_t frames, std::vector<EncodedPacket>& out);
    Status encodeBlock(std::vector<EncodedPacket>& out);
    Status receivePackets(std::vector<EncodedPacket>& out);
    void emitPcm(std::vector<EncodedPacket>& out);
};

Result<std::unique_ptr<AudioEncoder>> AudioEncoder::create(const EncoderSettings& settings) {
    auto state = std::make_unique<State>();
    State& s = *state;
    s.settings = settings;
    // Checked before the route is chosen, so the limits hold for all three. They also keep the
    // sample rate inside an int for the casts below and the channel count from being zero.
    if (settings.channels == 0 || settings.channels > 32 || settings.sampleRate == 0 || settings.sampleRate > 384000)
        return makeError(ErrorKind::InvalidArgument, "sample rate or channel count out of range");
    if (settings.formatTag == base::kTagWmaLossless) {
        auto made = LosslessEncoder::create(settings);
        if (!made) return made.error();
        s.lossless = std::move(*made);
        s.input = s.lossless->inputFormat();
        s.stream = s.lossless->streamFormat();
        s.frameSize = s.lossless->frameSize();
        s.bitRate = s.lossless->bitRate();
        return std::unique_ptr<AudioEncoder>(new AudioEncoder(std::move(state)));
    }
    // Placed after the lossless branch, which leaves the sample width to its own encoder.
    if (settings.bitsPerSample != kInputBits)
        return makeError(ErrorKind::Unsupported, "this encoder takes 16-bit samples");
    s.input = base::WaveFormat::pcm(settings.sampleRate, settings.channels, kInputBits, defaultMask(settings.channels));

    if (settings.formatTag == base::kTagPcm) {
        // A block of zero frames would keep the loop in push from ever consuming a byte, so it is
        // refused here.
        if (settings.pcmBlockFrames == 0 ||
            static_cast<size_t>(settings.pcmBlockFrames) * s.input.blockAlign > kMaxPcmBlockBytes)
            return makeError(ErrorKind::InvalidArgument, "PCM block size out of range");
        s.stream = s.input;
        s.frameSize = settings.pcmBlockFrames;
        s.bitRate = s.input.avgBytesPerSec * 8;
        s.staging.reserve(s.blockBytes());
        return std::unique_ptr<AudioEncoder>(new AudioEncoder(std::move(state)));
    }

    const char* name = settings.formatTag == base::kTagWma1 ? "wmav1" : settings.formatTag == base::kTagWma2 ? "wmav2" : nullptr;
    if (!name) return makeError(ErrorKind::Unsupported, "no encoder for wave format tag " + std::to_string(settings.formatTag));
    if (settings.bitRate == 0) return makeError(ErrorKind::InvalidArgument, "bit rate is zero");
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) return makeError(ErrorKind::Unsupported, std::string("libavcodec has no encoder ") + name);
    s.context.reset(avcodec_alloc_context3(codec));
    s.frame.reset(av_frame_alloc());
    s.packet.reset(av_packet_alloc());
    // One check serves all three allocations: on failure, those that succeeded are released
    // together with the state.
    if (!s.context || !s.frame || !s.packet) return makeError(ErrorKind::OutOfMemory, "cannot allocate encoder");
    AVCodecContext& c = *s.context;
    c.sample_rate = static_cast<int>(settings.sampleRate);
    av_channel_layout_default(&c.ch_layout, settings.channels);
    // Planar float is what the resampler is set up to produce, and silenceIn relies on it when it
    // writes zero bytes as silence.
    c.sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.bit_rate = settings.bitRate;
    // One tick per sample frame, which is why timestamps on frames and packets can be used
    // directly as sample counts.
    c.time_base = AVRational{1, static_cast<int>(settings.sampleRate)};
    if (const int rc = avcodec_open2(&c, codec, nullptr); rc < 0)
        return avError(ErrorKind::Unsupported, "encoder refuses the settings", rc);
    // The codec fills these in while opening. A frame size of zero would leave the block loops
    // without progress.
    if (c.frame_size <= 0 || c.block_align <= 0) return makeError(ErrorKind::Internal, "encoder reports no frame size");
    s.frameSize = static_cast<uint32_t>(c.frame_size);
    // Measured: libavcodec's decoder hands out nothing for the first two packets of a stream,
    // while the encoder primes only one frame (initial_padding); fed from frame 0, the decode
    // would begin one frame into the input, that frame lost. One frame of silence before the
    // input puts every input frame at its own place in the decode from the first packet.
    s.leadIn = s.frameSize;
    // With a frame size of 2048 and a padding of 2048, the delay is 4096 sample frames.
    s.delay = static_cast<uint32_t>(std::max(c.initial_padding, 0)) + s.leadIn;
    s.bitRate = static_cast<uint32_t>(c.bit_rate);

    // The fields libavformat's ASF muxer writes for this encoder, so both readers agree.
    s.stream.formatTag = settings.formatTag;
    s.stream.channels = settings.channels;
    s.stream.samplesPerSec = settings.sampleRate;
    s.stream.avgBytesPerSec = static_cast<uint32_t>(c.bit_rate / 8);
    s.stream.blockAlign = static_cast<uint16_t>(c.block_align);
    s.stream.bitsPerSample = kInputBits;
    s.stream.channelMask = s.input.channelMask;
    // Copied, since the context owns the original; a decoder needs these bytes along with the
    // stream format.
    if (c.extradata && c.extradata_size > 0) s.stream.extraData.assign(c.extradata, c.extradata + c.extradata_size);

    // av_frame_get_buffer sizes the planes from the sample count, format and layout, so these must
    // be set before it is called.
    s.frame->nb_samples = c.frame_size;
    s.frame->format = c.sample_fmt;
    s.frame->sample_rate = c.sample_rate;
    if (av_channel_layout_copy(&s.frame->ch_layout, &c.ch_layout) < 0 || av_frame_get_buffer(s.frame.get(), 0) < 0)
        return makeError(ErrorKind::OutOfMemory, "cannot allocate encoder frame");
    SwrContext* raw = nullptr;
    // Rate and layout are the same on both sides, so only the sample format changes, from
    // interleaved 16-bit to planar float. Without rate conversion no samples are held back, and
    // convertIn can insist on getting out as many as it put in.
    int rc = swr_alloc_set_opts2(&raw, &c.ch_layout, c.sample_fmt, c.sample_rate, &c.ch_layout, AV_SAMPLE_FMT_S16,
                                 c.sample_rate, 0, nullptr);
    s.resampler.reset(raw);
    if (rc < 0 || (rc = swr_init(s.resampler.get())) < 0)
        return avError(ErrorKind::Internal, "cannot set up sample conversion", rc);
    return std::unique_ptr<AudioEncoder>(new AudioEncoder(std::move(state)));
}

AudioEncoder::AudioEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because destroying the unique_ptr needs the complete State type.
AudioEncoder::~AudioEncoder() = default;

const base::WaveFormat& AudioEncoder::streamFormat() const { return state_->stream; }
const base::WaveFormat& AudioEncoder::inputFormat() const { return state_->input; }
uint32_t AudioEncoder::frameSize() const { return state_->frameSize; }
uint32_t AudioEncoder::delay() const { return state_->delay; }
uint32_t AudioEncoder::bitRate() const { return state_->bitRate; }

// Hands `staging` over as one packet, full from push or possibly shorter from flush. The time is
// computed from the running frame count, so rounding does not add up: at 44100 Hz with blocks of
// 1024 frames, the second packet starts at 1024 * 10000000 / 44100, rounded to 232200.
void AudioEncoder::State::emitPcm(std::vector<EncodedPacket>& out) {
    const int64_t frames = static_cast<int64_t>(staging.size() / input.blockAlign);
    EncodedPacket& p = out.emplace_back();
    p.data = std::move(staging);
    p.ptsSamples = samplesIn;
    p.durationSamples = frames;
    p.time100ns = av_rescale(samplesIn, kTicksPerSecond, input.samplesPerSec);
    samplesIn += frames;
    // The move gave the buffer away with its capacity, so an empty vector is set up and reserved
    // anew for the next block.
    staging = {};
    staging.reserve(blockBytes());
}

// Drains the codec until it has nothing more to give. EAGAIN means it wants another frame and
// AVERROR_EOF that the stream has ended; both are normal, and a call may well add no packet.
Status AudioEncoder::State::receivePackets(std::vector<EncodedPacket>& out) {
    for (;;) {
        const int rc = avcodec_receive_packet(context.get(), packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return Done{};
        if (rc < 0) return avError(ErrorKind::Internal, "encoder failed", rc);
        EncodedPacket& p = out.emplace_back();
        // The bytes are copied out because the packet is unreferenced and reused for the next
        // round.
        p.data.assign(packet->data, packet->data + packet->size);
        p.ptsSamples = packet->pts;
        p.durationSamples = packet->duration;
        // `ptsSamples` counts from the first input frame and can be negative during the lead-in.
        // Adding the delay shifts the time to start at zero: a first packet stamped -2048 - 2048
        // becomes 0 with a delay of 4096.
        p.time100ns = av_rescale(packet->pts + delay, kTicksPerSecond, input.samplesPerSec);
        av_packet_unref(packet.get());
    }
}

Status AudioEncoder::State::startBlock() {
    // A block already begun must keep its planes, and a writable frame is no longer shared with
    // the codec, so both are used as they are.
    if (filled > 0 || av_frame_is_writable(frame.get())) return Done{};
    // The codec still holds the last block: the frame gets planes of its own again, without the
    // copy of the old samples that making it writable would cost.
    av_frame_unref(frame.get());
    frame->nb_samples = static_cast<int>(frameSize);
    frame->format = context->sample_fmt;
    frame->sample_rate = context->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
        return makeError(ErrorKind::OutOfMemory, "cannot allocate encoder frame");
    return Done{};
}

// Spreads the input over as many blocks as it needs. With 3000 frames, a block size of 2048 and
// 500 already filled, the first pass takes 1548 and sends the block, and the second leaves 1452 in
// the next one.
Status AudioEncoder::State::convertIn(const uint8_t* pcm, uint32_t frames, std::vector<EncodedPacket>& out) {
    const int sampleBytes = av_get_bytes_per_sample(context->sample_fmt);
    while (frames > 0) {
        if (Status st = startBlock(); !st) return st;
        const uint32_t take = std::min(frames, frameSize - filled);
        std::array<uint8_t*, AV_NUM_DATA_POINTERS> planes{};
        const int channels = std::min(context->ch_layout.nb_channels, AV_NUM_DATA_POINTERS);
        for (int ch = 0; ch < channels; ++ch)
            planes[static_cast<size_t>(ch)] = frame->extended_data[ch] + static_cast<size_t>(filled) * static_cast<size_t>(sampleBytes);
        // Interleaved input is a single plane, so the address of `pcm` serves as the plane array.
        // The call does not move that pointer; the line after the check does.
        const int converted = swr_convert(resampler.get(), planes.data(), static_cast<int>(take), &pcm, static_cast<int>(take));
        if (converted != static_cast<int>(take)) return makeError(ErrorKind::Internal, "sample conversion failed");
        pcm += static_cast<size_t>(take) * input.blockAlign;
        frames -= take;
        filled += take;
        if (filled == frameSize)
            if (Status st = encodeBlock(out); !st) return st;
    }
    return Done{};
}

// Writes silence straight into the planes without the resampler, filling and sending blocks just
// as convertIn does.
Status AudioEncoder::State::silenceIn(uint32_t frames, std::vector<EncodedPacket>& out) {
    const int sampleBytes = av_get_bytes_per_sample(context->sample_fmt);
    while (frames > 0) {
        if (Status st = startBlock(); !st) return st;
        const uint32_t take = std::min(frames, frameSize - filled);
        // Planar float: a zero sample is all zero bits.
        for (int ch = 0; ch < context->ch_layout.nb_channels; ++ch)
            std::memset(frame->extended_data[ch] + static_cast<size_t>(filled) * static_cast<size_t>(sampleBytes), 0,
                        static_cast<size_t>(take) * static_cast<size_t>(sampleBytes));
        frames -= take;
        filled += take;
        if (filled == frameSize)
            if (Status st = encodeBlock(out); !st) return st;
    }
    return Done{};
}

Status AudioEncoder::State::encodeBlock(std::vector<EncodedPacket>& out) {
    if (filled == 0) return Done{};
    frame->nb_samples = static_cast<int>(filled);
    // The lead-in is stamped below zero so that input starts at 0: with 2048 frames of lead-in,
    // the first block gets -2048 and the second 0.
    frame->pts = samplesIn - leadIn;
    samplesIn += filled;
    filled = 0;
    // The codec has room for this frame because receivePackets emptied it after the one before;
    // EAGAIN here therefore counts as a failure.
    if (const int rc = avcodec_send_frame(context.get(), frame.get()); rc < 0)
        return avError(ErrorKind::Internal, "encoder refuses the samples", rc);
    return receivePackets(out);
}

// Accepts chunks of any length, even ones that split a sample frame, and appends finished packets
// to `out`, possibly none.
Status AudioEncoder::push(std::span<const uint8_t> pcm, std::vector<EncodedPacket>& out) {
    State& s = *state_;
    if (s.lossless) return s.lossless->push(pcm, out);
    if (s.flushed) return makeError(ErrorKind::InvalidArgument, "push after flush");
    if (!s.context) {
        const size_t block = s.blockBytes();
        while (!pcm.empty()) {
            // A full block is emitted at once, so `staging` is short of a block here and each pass
            // takes at least one byte.
            const size_t take = std::min(block - s.staging.size(), pcm.size());
            s.staging.insert(s.staging.end(), pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(take));
            pcm = pcm.subspan(take);
            if (s.staging.size() == block) s.emitPcm(out);
        }
        return Done{};
    }
    // Waits for the first real bytes, so an encoder that never gets input encodes no silence. The
    // lead-in is exactly one block, which leaves `filled` at 0 and the input starting on a block
    // boundary.
    if (!pcm.empty() && !s.inputStarted) {
        s.inputStarted = true;
        if (Status st = s.silenceIn(s.leadIn, out); !st) return st;
    }
    const size_t frameBytes = s.input.blockAlign;
    // For 16-bit stereo, a push of 6 bytes converts one frame and keeps 2 bytes; a following push
    // of 5 completes that frame with 2 and keeps 3.
    if (!s.partial.empty()) {
        // The rest of a sample frame that the last push split.
        const size_t take = std::min(frameBytes - s.partial.size(), pcm.size());
        s.partial.insert(s.partial.end(), pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(take));
        pcm = pcm.subspan(take);
        if (s.partial.size() < frameBytes) return Done{};
        if (Status st = s.convertIn(s.partial.data(), 1, out); !st) return st;
        s.partial.clear();
    }
    const size_t whole = pcm.size() / frameBytes;
    if (whole > 0)
        if (Status st = s.convertIn(pcm.data(), static_cast<uint32_t>(whole), out); !st) return st;
    const auto rest = pcm.subspan(whole * frameBytes);
    s.partial.assign(rest.begin(), rest.end());
    return Done{};
}

Status AudioEncoder::flush(std::vector<EncodedPacket>& out) {
    State& s = *state_;
    if (s.lossless) return s.lossless->flush(out);
    if (s.flushed) return Done{};
    // Set before the checks below, so push is refused even after a flush that failed, and a second
    // flush does nothing.
    s.flushed = true;
    // PCM leaves its remainder in `staging` and the libavcodec route in `partial`; the buffer of
    // the other route is empty, so one test covers both.
    if (s.staging.size() % s.input.blockAlign != 0 || !s.partial.empty())
        return makeError(ErrorKind::InvalidArgument, "input ends inside a sample frame");
    if (!s.context) {
        if (!s.staging.empty()) s.emitPcm(out);
        return Done{};
    }
    if (s.inputStarted) {
        // Whole frames of silence after the input: the decoder's last frame comes from the codec's
        // overlap alone, so the input has to end a frame before it to come back complete.
        if (s.filled > 0)
            if (Status st = s.silenceIn(s.frameSize - s.filled, out); !st) return st;
        // For 5000 input frames and a block of 2048, the last input block holds 904 frames and is
        // filled with 1144 of silence; this adds one more full block.
        if (Status st = s.silenceIn(s.frameSize, out); !st) return st;
    }
    // A null frame is libavcodec's signal for the end of input, after which the remaining packets
    // can be drained. AVERROR_EOF only says that it was already signalled.
    if (const int rc = avcodec_send_frame(s.context.get(), nullptr); rc < 0 && rc != AVERROR_EOF)
        return avError(ErrorKind::Internal, "encoder refuses the end of input", rc);
    return s.receivePackets(out);
}

}  // namespace zem::codec
