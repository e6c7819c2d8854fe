#include "lossless_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <string>

#include "bit_writer.h"

namespace zem::codec::detail {

namespace {

// What the Windows encoder writes in the codec data of a 44.1 kHz stereo file: up to 16
// subframes a frame, a range-control byte in each frame, the version 3 release layout
// (an LPC flag in each subframe), the lowest flag as it sets it.
constexpr uint16_t kDecodeFlags = 0x01A1;
constexpr int kMaxSubframesLog2 = 4;
constexpr bool kRangeControlByte = true;
// Packet size of those files; the packet header's field for the bits that finish the
// previous packet's last frame is as wide as the size asks.
constexpr uint32_t kPacketBytes = 13375;
constexpr int kMaxChannels = 8;
constexpr int kMaxOrder = 256;
constexpr int kMaxAcOrder = 16;
constexpr int kFilterCount = 2;  // LMS filters per channel, the same throughout the stream
// Frames after a seekable one over which the candidate set-ups are compared: about what a
// packet holds, since the set-up lasts until the next packet's first frame.
constexpr size_t kLookahead = 7;
// Low bits of an adapted coefficient not sent when the filters are started from it.
constexpr int kCoefDroppedBits = 4;

int FloorLog2(uint32_t v) { return v == 0 ? 0 : 31 - __builtin_clz(v); }
int CeilLog2(uint32_t v) { return v <= 1 ? 0 : FloorLog2(v - 1) + 1; }
int Sign(int32_t v) { return (v > 0) - (v < 0); }
uint32_t ZigZag(int32_t v) { return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31); }

int FrameLengthBits(uint32_t rate) {
    if (rate <= 16000) return 9;
    if (rate <= 22050) return 10;
    if (rate <= 48000) return 11;
    if (rate <= 96000) return 12;
    return 13;
}

uint32_t DefaultMask(uint16_t channels) {
    switch (channels) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 3: return 0x7;
    case 4: return 0x33;
    case 5: return 0x37;
    case 6: return 0x3F;
    case 7: return 0x13F;
    case 8: return 0x63F;
    default: return 0;
    }
}

// One sign-sign LMS filter in the layout the decoder keeps: the history runs downwards
// through a window twice the order long and is moved up when it reaches the bottom.
struct Lms {
    int order = 16;
    int scaling = 12;
    int recent = 0;
    std::array<int16_t, kMaxOrder + 8> coefs{};
    std::array<int32_t, 2 * kMaxOrder + 8> prev{};
    // The same history for 16-bit streams, whose values fit: products of 16-bit
    // numbers are what vector units multiply fastest.
    std::array<int16_t, 2 * kMaxOrder + 8> prev16{};
    std::array<int16_t, 2 * kMaxOrder + 8> updates{};
    bool narrow = false;

    void clear() {
        coefs.fill(0);
        prev.fill(0);
        prev16.fill(0);
        updates.fill(0);
    }

    // The filter's error for `input`, the value it is to predict; then it learns from it.
    int32_t step(int32_t input, int32_t range) {
        uint32_t pred = (uint32_t{1} << scaling) >> 1;
        const int16_t* u = updates.data() + recent;
        int16_t* w = coefs.data();
        uint32_t dot = 0;
        if (narrow) {
            const int16_t* p = prev16.data() + recent;
            for (int j = 0; j < order; ++j) dot += static_cast<uint32_t>(w[j] * p[j]);
        } else {
            const int32_t* p = prev.data() + recent;
            for (int j = 0; j < order; ++j) dot += static_cast<uint32_t>(w[j]) * static_cast<uint32_t>(p[j]);
        }
        pred += dot;
        const int32_t residue =
            static_cast<int32_t>(static_cast<uint32_t>(input) - static_cast<uint32_t>(static_cast<int32_t>(pred) >> scaling));
        if (residue > 0)
            for (int j = 0; j < order; ++j) w[j] = static_cast<int16_t>(w[j] + u[j]);
        else if (residue < 0)
            for (int j = 0; j < order; ++j) w[j] = static_cast<int16_t>(w[j] - u[j]);
        learn(input, range);
        return residue;
    }

    void learn(int32_t input, int32_t range) {
        if (recent) {
            --recent;
        } else {
            if (narrow) std::memcpy(prev16.data() + order, prev16.data(), sizeof(int16_t) * static_cast<size_t>(order));
            else std::memcpy(prev.data() + order, prev.data(), sizeof(int32_t) * static_cast<size_t>(order));
            std::memcpy(updates.data() + order, updates.data(), sizeof(int16_t) * static_cast<size_t>(order));
            recent = order - 1;
        }
        const int32_t clipped = std::clamp(input, -range, range - 1);
        if (narrow) prev16[recent] = static_cast<int16_t>(clipped);
        else prev[recent] = clipped;
        updates[recent] = static_cast<int16_t>(Sign(input) * speed);
        updates[recent + (order >> 4)] = static_cast<int16_t>(updates[recent + (order >> 4)] >> 2);
        updates[recent + (order >> 3)] = static_cast<int16_t>(updates[recent + (order >> 3)] >> 1);
        // A decoder also clears the updates above the window here; nothing reads them before the
        // window comes down to the bottom and the copy above replaces them.
    }

    int speed = 0;  // set by the channel before each subframe
};

struct ChannelState {
    std::array<Lms, kFilterCount> lms;
    int updateSpeed = 0;
    uint32_t aveSum = 0;
    std::array<int32_t, kMaxAcOrder> acPrev{};
};

// The filters' set-up, chosen at each seekable frame.
struct Setup {
    int acOrder = 0;  // 0: no fixed filter
    int acScaling = 0;
    std::array<int16_t, kMaxAcOrder> acCoefs{};
    bool interChannel = false;
    std::array<int, kFilterCount> orders{};
    std::array<int, kFilterCount> scalings{};
    int movave = 5;
    // Coefficients sent for the filters to start from (the encoder's own, adapted ones): codes of
    // `codeBits` bits per channel and filter, as many as are sent.
    bool sendCoefs = false;
    std::array<int, kFilterCount> codeBits{};
    std::array<std::array<std::vector<uint32_t>, kFilterCount>, kMaxChannels> codes{};
};

// A sent coefficient as the decoder takes it: the code shifted to the top and back down
// without sign, cut to 16 bits. Only for scalings of 14 and more does that keep negative
// coefficients negative, so only those filters are sent anything but one zero.
constexpr int kMinSentScaling = 14;
int16_t SentCoef(uint32_t code, int bits, int scaling) {
    return static_cast<int16_t>(static_cast<uint16_t>((code << (32 - bits)) >> (30 - scaling)));
}

struct Candidate {
    int acOrder, acScaling, acCoef;
    std::array<int, kFilterCount> orders, scalings;
};

// The set-ups tried at each seekable frame, each with and without the mid/side split of a
// stereo pair, and started from zero or (the same set-up again) from the present coefficients.
// Chosen by measurement on music: long filters with coarse steps follow dense material,
// short ones with fine steps hold tonal material.
constexpr std::array<Candidate, 6> kCandidates = {{
    {1, 6, 61, {256, 16}, {13, 11}},
    {0, 0, 0, {256, 16}, {13, 11}},
    {0, 0, 0, {32, 16}, {12, 11}},
    {1, 6, 61, {32, 16}, {12, 11}},
    {1, 6, 61, {32, 16}, {15, 15}},
    {1, 6, 61, {16, 16}, {14, 14}},
}};

}  // namespace

struct LosslessEncoder::State {
    EncoderSettings settings;
    base::WaveFormat input;
    base::WaveFormat stream;
    int bits = 16;
    int channels = 2;
    uint32_t frameLen = 2048;
    int log2FrameSize = 17;
    size_t packetPayloadBits = 0;

    std::array<ChannelState, kMaxChannels> chan{};
    Setup setup;
    bool started = false;

    // Samples of the frame being filled, per channel.
    std::vector<std::vector<int32_t>> pending;  // the frame being made
    // Whole frames taken in and not yet made, oldest first; those after the first are the
    // look-ahead on which the set-ups of a seekable frame are compared.
    std::deque<std::vector<std::vector<int32_t>>> queued;
    std::vector<std::vector<int32_t>> filling;
    uint32_t fillingFrames = 0;
    int64_t framesCoded = 0;  // sample frames given to codec frames so far
    bool flushed = false;

    // The frame bits not yet sent, from packet `packetsSent` on.
    BitWriter bits_;
    uint64_t packetsSent = 0;
    struct FrameMark {
        uint64_t startBit;  // in the whole stream
        int64_t firstSample;
        uint32_t samples;
    };
    std::vector<FrameMark> marks;  // frames that begin in packets not yet sent
    bool trailerPending = false;
    uint64_t streamBits() const { return packetsSent * packetPayloadBits + bits_.bits(); }

    struct Snapshot {
        std::array<ChannelState, kMaxChannels> chan;
        Setup setup;
        bool started;
        int64_t framesCoded;
        BitWriter bits;
        std::vector<FrameMark> marks;
        bool trailerPending;
    };
    Snapshot snapshot() const { return {chan, setup, started, framesCoded, bits_, marks, trailerPending}; }
    void restore(const Snapshot& from) {
        chan = from.chan;
        setup = from.setup;
        started = from.started;
        framesCoded = from.framesCoded;
        bits_ = from.bits;
        marks = from.marks;
        trailerPending = from.trailerPending;
    }
    // With the last frame just made (its trailer bit still to come): whether the stream can end
    // there, with nothing after the frame in a packet that no frame begins in.
    bool endsCleanly() const {
        const uint64_t end = streamBits() + 1;
        const uint64_t finalPacket = (end - 1) / packetPayloadBits;
        if (marks.back().startBit / packetPayloadBits == finalPacket) return true;
        const uint64_t used = 6 + static_cast<uint64_t>(log2FrameSize) + (end - finalPacket * packetPayloadBits);
        return used % 8 == 0;
    }

    // Work buffers.
    std::vector<std::vector<int32_t>> work;

    // `padBits` 0..7 makes a seekable frame that sends its (zero) LMS coefficients, longer by that many bits.
    Status encodeFrame(uint32_t valid, int padBits = -1);
    void runFilters(const Setup& s, ChannelState* st, bool seekable, std::vector<std::vector<int32_t>>& v,
                    std::array<bool, kMaxChannels>& coded) const;
    uint64_t residueBits(const std::vector<int32_t>& r, int movave, bool seekable, bool interChannel,
                         uint32_t aveMean, uint32_t& aveSum) const;
    void writeResidues(BitWriter& w, const std::vector<int32_t>& r, int movave, bool seekable, bool interChannel,
                       uint32_t aveMean, uint32_t& aveSum) const;
    void writeSetup(BitWriter& w, const Setup& s, int padBits) const;
    // A seekable frame's reset of one channel's filters, to zero or to the coefficients sent.
    void resetChannel(ChannelState& ch, const Setup& s, int c) const {
        for (int f = 0; f < kFilterCount; ++f) {
            Lms& lms = ch.lms[f];
            lms.clear();
            lms.order = s.orders[f];
            lms.scaling = s.scalings[f];
            lms.recent = s.orders[f];
            lms.narrow = bits == 16;
            if (s.sendCoefs)
                for (size_t j = 0; j < s.codes[c][f].size(); ++j)
                    lms.coefs[j] = SentCoef(s.codes[c][f][j], s.codeBits[f], s.scalings[f]);
        }
        ch.aveSum = 0;
        ch.acPrev.fill(0);
    }
    // Codes for the filters' present coefficients, to the precision that pays.
    void warmStart(Setup& s) const {
        s.sendCoefs = true;
        for (int f = 0; f < kFilterCount; ++f) {
            const int scaling = s.scalings[f];
            const bool sent = scaling >= kMinSentScaling;
            const int drop = sent ? kCoefDroppedBits : 0;
            s.codeBits[f] = sent ? scaling + 2 - drop : 2;
            for (int c = 0; c < channels; ++c) {
                auto& codes = s.codes[c][f];
                codes.clear();
                if (sent) {
                    const auto& coefs = chan[c].lms[f].coefs;
                    const uint32_t mask = (uint32_t{1} << s.codeBits[f]) - 1;
                    for (int j = 0; j < s.orders[f]; ++j) {
                        const uint32_t u = static_cast<uint16_t>(coefs[static_cast<size_t>(j)]);
                        codes.push_back(((u + (uint32_t{1} << drop >> 1)) >> drop) & mask);
                    }
                    while (codes.size() > 1 && codes.back() == 0) codes.pop_back();
                } else {
                    codes.push_back(0);
                }
            }
        }
    }
    void sendPackets(std::vector<EncodedPacket>& out, bool final);
};

Result<std::unique_ptr<LosslessEncoder>> LosslessEncoder::create(const EncoderSettings& settings) {
    auto state = std::make_unique<State>();
    State& s = *state;
    s.settings = settings;
    if (settings.channels == 0 || settings.channels > kMaxChannels)
        return makeError(ErrorKind::Unsupported, "WMA 9 Lossless carries 1 to 8 channels");
    if (settings.bitsPerSample != 16 && settings.bitsPerSample != 24)
        return makeError(ErrorKind::Unsupported, "WMA 9 Lossless carries 16- or 24-bit samples");
    if (settings.sampleRate < 8000 || settings.sampleRate > 96000)
        return makeError(ErrorKind::Unsupported, "WMA 9 Lossless is made here at 8 to 96 kHz");
    s.bits = settings.bitsPerSample;
    s.channels = settings.channels;
    s.frameLen = uint32_t{1} << FrameLengthBits(settings.sampleRate);
    s.log2FrameSize = FloorLog2(kPacketBytes) + 4;
    s.packetPayloadBits = size_t{kPacketBytes} * 8 - 6 - static_cast<size_t>(s.log2FrameSize);
    const uint32_t mask = DefaultMask(settings.channels);
    s.input = base::WaveFormat::pcm(settings.sampleRate, settings.channels, settings.bitsPerSample, mask);

    s.stream.formatTag = base::kTagWmaLossless;
    s.stream.channels = settings.channels;
    s.stream.samplesPerSec = settings.sampleRate;
    // The Windows files state 1152 kbit/s for 44.1 kHz stereo 16-bit: that share of the PCM rate.
    const uint64_t pcmBytes = uint64_t{settings.sampleRate} * settings.channels * settings.bitsPerSample / 8;
    s.stream.avgBytesPerSec = static_cast<uint32_t>(pcmBytes * 144000 / 176400);
    s.stream.blockAlign = kPacketBytes;
    s.stream.bitsPerSample = settings.bitsPerSample;
    s.stream.channelMask = mask;
    std::vector<uint8_t> extra(18, 0);
    extra[0] = static_cast<uint8_t>(settings.bitsPerSample);
    extra[2] = static_cast<uint8_t>(mask);
    extra[3] = static_cast<uint8_t>(mask >> 8);
    extra[4] = static_cast<uint8_t>(mask >> 16);
    extra[5] = static_cast<uint8_t>(mask >> 24);
    extra[14] = static_cast<uint8_t>(kDecodeFlags);
    extra[15] = static_cast<uint8_t>(kDecodeFlags >> 8);
    s.stream.extraData = std::move(extra);

    s.pending.assign(s.channels, std::vector<int32_t>(s.frameLen, 0));
    s.filling = s.pending;
    s.work.assign(s.channels, std::vector<int32_t>(s.frameLen, 0));
    return std::unique_ptr<LosslessEncoder>(new LosslessEncoder(std::move(state)));
}

LosslessEncoder::LosslessEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
LosslessEncoder::~LosslessEncoder() = default;

const base::WaveFormat& LosslessEncoder::streamFormat() const { return state_->stream; }
const base::WaveFormat& LosslessEncoder::inputFormat() const { return state_->input; }
uint32_t LosslessEncoder::frameSize() const { return state_->frameLen; }
uint32_t LosslessEncoder::bitRate() const { return state_->stream.avgBytesPerSec * 8; }

// Runs the encoder's side of the filters over one subframe: `v` holds the samples and
// leaves with the residues; `st` advances as the decoder's state will.
void LosslessEncoder::State::runFilters(const Setup& s, ChannelState* st, bool seekable,
                                        std::vector<std::vector<int32_t>>& v,
                                        std::array<bool, kMaxChannels>& coded) const {
    const int len = static_cast<int>(frameLen);
    const int32_t range = int32_t{1} << (bits - 1);
    if (s.acOrder > 0) {
        for (int c = 0; c < channels; ++c) {
            int32_t* x = v[c].data();
            auto& prevValues = st[c].acPrev;
            // Every prediction is made from the input samples, as the decoder makes it from its output.
            std::vector<int32_t> in(x, x + len);
            for (int i = 0; i < len; ++i) {
                uint32_t pred = 0;
                for (int j = 0; j < s.acOrder; ++j) {
                    const int k = i - j - 1;
                    const int32_t past = k >= 0 ? in[static_cast<size_t>(k)] : prevValues[static_cast<size_t>(-k - 1)];
                    pred += static_cast<uint32_t>(s.acCoefs[j]) * static_cast<uint32_t>(past);
                }
                x[i] = static_cast<int32_t>(static_cast<uint32_t>(in[static_cast<size_t>(i)]) -
                                            static_cast<uint32_t>(static_cast<int32_t>(pred) >> s.acScaling));
            }
            for (int j = s.acOrder - 1; j >= 0; --j)
                prevValues[j] = len <= j ? prevValues[j - len] : in[static_cast<size_t>(len - j - 1)];
        }
    }
    if (s.interChannel && channels == 2) {
        int32_t* a = v[0].data();
        int32_t* b = v[1].data();
        for (int i = 0; i < len; ++i) {
            const uint32_t side = static_cast<uint32_t>(b[i]) - static_cast<uint32_t>(a[i]);
            const uint32_t mid = static_cast<uint32_t>(a[i]) + static_cast<uint32_t>(static_cast<int32_t>(side) >> 1);
            a[i] = static_cast<int32_t>(mid);
            b[i] = static_cast<int32_t>(side);
        }
    }
    for (int c = 0; c < channels; ++c) {
        int32_t* x = v[c].data();
        coded[c] = std::any_of(x, x + len, [](int32_t value) { return value != 0; });
        if (!coded[c]) continue;
        ChannelState& ch = st[c];
        const int target = seekable ? 16 : 8;
        if (ch.updateSpeed != target) {
            for (auto& f : ch.lms)
                for (int j = 0; j < f.order; ++j) {
                    int16_t& u = f.updates[static_cast<size_t>(f.recent + j)];
                    u = static_cast<int16_t>(seekable ? u * 2 : u / 2);
                }
            ch.updateSpeed = target;
        }
        for (auto& f : ch.lms) {
            f.speed = ch.updateSpeed;
            for (int i = 0; i < len; ++i) x[i] = f.step(x[i], range);
        }
    }
}

uint64_t LosslessEncoder::State::residueBits(const std::vector<int32_t>& r, int movave, bool seekable,
                                              bool interChannel, uint32_t aveMean, uint32_t& aveSum) const {
    uint64_t total = 1;  // no transient
    size_t i = 0;
    if (seekable) {
        total += static_cast<uint64_t>(bits) + static_cast<uint64_t>(bits + (interChannel ? 1 : 0));
        aveSum = aveMean << (movave + 1);
        i = 1;
    }
    for (; i < frameLen; ++i) {
        const uint32_t u = ZigZag(r[i]);
        const uint32_t mean = (aveSum + (uint32_t{1} << movave)) >> (movave + 1);
        const int k = mean <= 1 ? 0 : CeilLog2(mean);
        const uint32_t q = u >> k;
        if (q < 32) total += q + 1 + static_cast<uint64_t>(k);
        else total += 33 + 5 + static_cast<uint64_t>(std::max(1, FloorLog2(q - 32) + 1)) + static_cast<uint64_t>(k);
        aveSum = u + aveSum - (aveSum >> movave);
    }
    return total;
}

void LosslessEncoder::State::writeResidues(BitWriter& w, const std::vector<int32_t>& r, int movave, bool seekable,
                                           bool interChannel, uint32_t aveMean, uint32_t& aveSum) const {
    w.putBit(false);  // no transient
    size_t i = 0;
    if (seekable) {
        w.put(aveMean, bits);
        aveSum = aveMean << (movave + 1);
        w.put(static_cast<uint32_t>(r[0]), bits + (interChannel ? 1 : 0));
        i = 1;
    }
    for (; i < frameLen; ++i) {
        const uint32_t u = ZigZag(r[i]);
        const uint32_t mean = (aveSum + (uint32_t{1} << movave)) >> (movave + 1);
        const int k = mean <= 1 ? 0 : CeilLog2(mean);
        const uint32_t q = u >> k;
        if (q < 32) {
            w.putOnes(q);
            w.putBit(false);
        } else {
            w.putOnes(32);
            w.putBit(false);
            const uint32_t extra = q - 32;
            const int n = std::max(1, FloorLog2(extra) + 1);
            w.put(static_cast<uint32_t>(n - 1), 5);
            w.put(extra, n);
        }
        w.put(u, k);
        aveSum = u + aveSum - (aveSum >> movave);
    }
}

void LosslessEncoder::State::writeSetup(BitWriter& w, const Setup& s, int padBits) const {
    w.putBit(false);             // no arithmetic coding
    w.putBit(s.acOrder > 0);
    w.putBit(s.interChannel);
    w.putBit(false);             // no multi-channel LMS
    if (s.acOrder > 0) {
        w.put(static_cast<uint32_t>(s.acOrder - 1), 4);
        w.put(static_cast<uint32_t>(s.acScaling), 4);
        for (int j = 0; j < s.acOrder; ++j) w.put(static_cast<uint32_t>(s.acCoefs[j] - 1), s.acScaling);
    }
    // The filters start from zero; when padding, that is said by sending one zero coefficient
    // per filter, the first of them as wide as the padding asks.
    const bool send = padBits >= 0 || s.sendCoefs;
    w.putBit(send);
    for (int c = 0; c < channels; ++c) {
        w.put(kFilterCount - 1, 3);
        for (int f = 0; f < kFilterCount; ++f) w.put(static_cast<uint32_t>(s.orders[f] / 8 - 1), 7);
        for (int f = 0; f < kFilterCount; ++f) w.put(static_cast<uint32_t>(s.scalings[f]), 4);
        if (!send) continue;
        if (padBits < 0) {
            for (int f = 0; f < kFilterCount; ++f) {
                const auto& codes = s.codes[c][f];
                w.put(static_cast<uint32_t>(codes.size() - 1), CeilLog2(static_cast<uint32_t>(s.orders[f])));
                w.put(static_cast<uint32_t>(s.codeBits[f] - 2), CeilLog2(static_cast<uint32_t>(s.scalings[f] + 1)));
                for (uint32_t code : codes) w.put(code, s.codeBits[f]);
            }
            continue;
        }
        for (int f = 0; f < kFilterCount; ++f) {
            w.put(0, CeilLog2(static_cast<uint32_t>(s.orders[f])));  // one coefficient
            const int width = 2 + (c == 0 && f == 0 ? padBits : 0);
            w.put(static_cast<uint32_t>(width - 2), CeilLog2(static_cast<uint32_t>(s.scalings[f] + 1)));
            w.put(0, width);
        }
    }
    w.put(static_cast<uint32_t>(s.movave), 3);
    w.put(0, 8);  // quantizer step 1
}

namespace {

// A mean that starts the Rice parameter near where the residues will take it.
uint32_t StartMean(const std::vector<int32_t>& r, int bits) {
    uint64_t sum = 0;
    const size_t n = std::min<size_t>(r.size(), 32);
    for (size_t i = 1; i < n; ++i) sum += ZigZag(r[i]);
    const uint64_t mean = n > 1 ? sum / (n - 1) / 2 : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(mean, (uint64_t{1} << bits) - 1));
}

bool FitsSigned(int32_t v, int bits) {
    const int64_t lo = -(int64_t{1} << (bits - 1));
    const int64_t hi = (int64_t{1} << (bits - 1)) - 1;
    return v >= lo && v <= hi;
}

}  // namespace

Status LosslessEncoder::State::encodeFrame(uint32_t valid, int padBits) {
    const uint64_t start = streamBits() + (trailerPending ? 1 : 0);
    const uint64_t startPacket = start / packetPayloadBits;
    bool seekable = !started;
    if (trailerPending) {
        const uint64_t prevPacket = marks.empty() ? packetsSent - 1 : marks.back().startBit / packetPayloadBits;
        // The earlier frame's trailer says whether another frame begins in its packet.
        const bool morePackets = startPacket != prevPacket;
        bits_.putBit(!morePackets);
        trailerPending = false;
        seekable = morePackets;
    }
    if (padBits >= 0) seekable = true;
    started = true;
    marks.push_back({start, framesCoded, valid});
    framesCoded += valid;

    const int len = static_cast<int>(frameLen);
    uint64_t bestBits = std::numeric_limits<uint64_t>::max();
    uint64_t bestRank = std::numeric_limits<uint64_t>::max();
    Setup best = setup;
    std::array<ChannelState, kMaxChannels> bestState;
    std::vector<std::vector<int32_t>> bestResidues;
    std::array<bool, kMaxChannels> bestCoded{};
    std::array<uint32_t, kMaxChannels> bestMeans{};

    auto evaluate = [&](const Setup& candidate, bool chooseMovave, size_t lookahead) {
        std::array<ChannelState, kMaxChannels> st;
        for (int c = 0; c < channels; ++c) st[c] = chan[c];
        uint64_t setupBits = 0;
        if (seekable) {
            for (int c = 0; c < channels; ++c) {
                resetChannel(st[c], candidate, c);
                if (candidate.sendCoefs)
                    for (int f = 0; f < kFilterCount; ++f)
                        setupBits += static_cast<uint64_t>(CeilLog2(static_cast<uint32_t>(candidate.orders[f])) +
                                                           CeilLog2(static_cast<uint32_t>(candidate.scalings[f] + 1))) +
                                     candidate.codes[c][f].size() * static_cast<uint64_t>(candidate.codeBits[f]);
            }
        }
        for (int c = 0; c < channels; ++c) std::copy(pending[c].begin(), pending[c].end(), work[c].begin());
        std::array<bool, kMaxChannels> cd{};
        runFilters(candidate, st.data(), seekable, work, cd);
        Setup chosen = candidate;
        std::array<uint32_t, kMaxChannels> means{};
        for (int c = 0; c < channels; ++c) means[c] = seekable ? StartMean(work[c], bits) : 0;
        uint64_t total = 0;  // bits of this frame's residues
        uint64_t rank = 0;   // and of the look-ahead's too, by which set-ups are compared
        if (chooseMovave) {
            // The frames that follow, as this set-up would make them.
            std::vector<std::vector<std::vector<int32_t>>> later;
            std::vector<std::array<bool, kMaxChannels>> laterCoded;
            std::array<ChannelState, kMaxChannels> ahead = st;
            for (size_t k = 0; k < lookahead && k < queued.size(); ++k) {
                later.push_back(queued[k]);
                laterCoded.emplace_back();
                runFilters(candidate, ahead.data(), false, later.back(), laterCoded.back());
            }
            uint64_t bestMovave = std::numeric_limits<uint64_t>::max();
            for (int m = 0; m < 8; ++m) {
                uint64_t sum = 0, first = 0;
                for (int c = 0; c < channels; ++c) {
                    uint32_t aveSum = st[c].aveSum;
                    if (cd[c]) first += residueBits(work[c], m, seekable, candidate.interChannel, means[c], aveSum);
                    for (size_t k = 0; k < later.size(); ++k)
                        if (laterCoded[k][c]) sum += residueBits(later[k][c], m, false, candidate.interChannel, 0, aveSum);
                }
                sum += first;
                if (sum < bestMovave) {
                    bestMovave = sum;
                    chosen.movave = m;
                    total = first;
                }
            }
            rank = bestMovave;
        } else {
            for (int c = 0; c < channels; ++c) {
                uint32_t aveSum = st[c].aveSum;
                if (cd[c]) total += residueBits(work[c], chosen.movave, seekable, candidate.interChannel, means[c], aveSum);
            }
            rank = total;
        }
        if (seekable)
            for (int c = 0; c < channels; ++c)
                if (cd[c] && !FitsSigned(work[c][0], bits + (candidate.interChannel ? 1 : 0)))
                    total = rank = std::numeric_limits<uint64_t>::max() / 2;
        total += setupBits;
        rank += setupBits;
        if (rank < bestRank) {
            bestRank = rank;
            bestBits = total;
            best = chosen;
            bestState = st;
            bestResidues = work;
            bestCoded = cd;
            bestMeans = means;
        }
    };

    // The set-up lasts until the next packet's first frame. Measured on music: comparing over
    // seven frames chooses better than over the frames the packet will really hold.
    const size_t lookahead = kLookahead;
    if (seekable) {
        // Each set-up with the split a stereo pair has where there is one, then the best of them
        // without it, then the set-up in use started from its present coefficients.
        for (const Candidate& k : kCandidates) {
            Setup cand;
            cand.acOrder = k.acOrder;
            cand.acScaling = k.acScaling;
            cand.acCoefs[0] = static_cast<int16_t>(k.acCoef);
            cand.interChannel = channels == 2;
            cand.orders = k.orders;
            cand.scalings = k.scalings;
            evaluate(cand, true, lookahead);
        }
        if (channels == 2) {
            Setup other = best;
            other.interChannel = false;
            evaluate(other, true, lookahead);
        }
        if (padBits < 0 && marks.size() > 1 &&
            std::any_of(setup.scalings.begin(), setup.scalings.end(), [](int sc) { return sc >= kMinSentScaling; })) {
            Setup warm = setup;
            warmStart(warm);
            evaluate(warm, true, lookahead);
        }
    } else {
        evaluate(setup, false, 0);
    }

    const uint64_t rawBits = static_cast<uint64_t>(frameLen) * static_cast<uint64_t>(channels) * static_cast<uint64_t>(bits);
    const bool raw = bestBits >= rawBits;

    BitWriter& w = bits_;
    // Tile header: one subframe covering the frame in every channel.
    w.putBit(false);
    if (channels > 1)
        for (int c = 0; c < channels; ++c) w.putBit(true);
    w.put((uint32_t{1} << kMaxSubframesLog2) - 1, kMaxSubframesLog2);
    if (kRangeControlByte) w.put(0, 8);
    if (valid < frameLen) {
        w.putBit(true);
        w.putBit(false);
        w.putBit(true);
        w.put(frameLen - valid, FloorLog2(frameLen * 2));
    } else {
        w.putBit(false);
    }

    w.putBit(seekable);
    if (seekable) {
        setup = best;
        writeSetup(w, setup, padBits);
        // The decoder clears the filters and history here, whatever follows.
        for (int c = 0; c < channels; ++c) resetChannel(chan[c], setup, c);
    }
    w.putBit(raw);
    if (raw) {
        w.putBit(false);  // no padding bits
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < len; ++i) w.put(static_cast<uint32_t>(pending[c][i]), bits);
        return Done{};
    }
    for (int c = 0; c < channels; ++c) w.putBit(bestCoded[c]);
    w.putBit(false);  // no LPC
    w.putBit(false);  // no padding bits
    for (int c = 0; c < channels; ++c) {
        chan[c] = bestState[c];
        if (!bestCoded[c]) continue;
        uint32_t aveSum = chan[c].aveSum;
        writeResidues(w, bestResidues[c], setup.movave, seekable, setup.interChannel, bestMeans[c], aveSum);
        chan[c].aveSum = aveSum;
    }
    return Done{};
}

void LosslessEncoder::State::sendPackets(std::vector<EncodedPacket>& out, bool final) {
    const uint64_t total = streamBits();
    for (;;) {
        const uint64_t begin = packetsSent * packetPayloadBits;
        const uint64_t end = begin + packetPayloadBits;
        if (total < end && !(final && total > begin)) return;
        // The frame that runs into this packet from before, and the frames that begin in it.
        uint64_t carried = 0;
        size_t firstStarting = marks.size();
        for (size_t i = 0; i < marks.size(); ++i) {
            if (marks[i].startBit >= begin) {
                firstStarting = i;
                break;
            }
        }
        if (firstStarting > 0) {
            const uint64_t carriedEnd = firstStarting < marks.size() ? std::min(marks[firstStarting].startBit, end) : std::min(total, end);
            carried = carriedEnd - begin;
            if (firstStarting == marks.size() && total >= end) carried = packetPayloadBits;
        }
        int64_t pts = firstStarting < marks.size() ? marks[firstStarting].firstSample
                                                   : (marks.empty() ? framesCoded : marks.back().firstSample);
        int64_t duration = 0;
        bool anyStarts = false;
        size_t lastInPacket = firstStarting;
        for (size_t i = firstStarting; i < marks.size() && marks[i].startBit < end; ++i) {
            duration += marks[i].samples;
            anyStarts = true;
            lastInPacket = i + 1;
        }
        BitWriter packet;
        packet.put(static_cast<uint32_t>(packetsSent & 0xF), 4);
        packet.putBit(anyStarts);
        packet.putBit(false);
        packet.put(static_cast<uint32_t>(carried), log2FrameSize);
        const uint64_t have = std::min(total, end) - begin;
        packet.copyFrom(bits_, 0, static_cast<size_t>(have));
        std::vector<uint8_t> bytes = packet.finish();
        // The last packet ends with its bits (see endsCleanly); the others are filled out.
        if (!(final && total <= end)) bytes.resize(kPacketBytes, 0);
        EncodedPacket& p = out.emplace_back();
        p.data = std::move(bytes);
        p.ptsSamples = pts;
        p.durationSamples = duration;
        const int64_t rate = input.samplesPerSec;
        p.time100ns = pts / rate * 10'000'000 + pts % rate * 10'000'000 / rate;
        // Keep the frame that runs on into the next packet and those after it.
        if (anyStarts) {
            marks.erase(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(lastInPacket - 1));
        } else if (firstStarting > 1) {
            marks.erase(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(firstStarting - 1));
        }
        BitWriter rest;
        if (total > end) rest.copyFrom(bits_, static_cast<size_t>(have), static_cast<size_t>(total - end));
        bits_ = std::move(rest);
        ++packetsSent;
        if (total <= end) return;
    }
}

namespace {

int32_t LoadSample(const uint8_t* p, int bytes) {
    if (bytes == 2) return static_cast<int16_t>(p[0] | (p[1] << 8));
    const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    return static_cast<int32_t>(v << 8) >> 8;
}

}  // namespace

Status LosslessEncoder::push(std::span<const uint8_t> pcm, std::vector<EncodedPacket>& out) {
    State& s = *state_;
    if (s.flushed) return makeError(ErrorKind::InvalidArgument, "push after flush");
    const int bytes = s.bits / 8;
    const size_t frameBytes = static_cast<size_t>(bytes) * static_cast<size_t>(s.channels);
    if (pcm.size() % frameBytes != 0) return makeError(ErrorKind::InvalidArgument, "input ends inside a sample frame");
    const size_t frames = pcm.size() / frameBytes;
    const uint8_t* p = pcm.data();
    for (size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < s.channels; ++c, p += bytes) s.filling[c][s.fillingFrames] = LoadSample(p, bytes);
        if (++s.fillingFrames < s.frameLen) continue;
        s.queued.push_back(s.filling);
        s.fillingFrames = 0;
        // A frame is made once the look-ahead is there and the frame is not the last.
        if (s.queued.size() > kLookahead + 1) {
            s.pending = std::move(s.queued.front());
            s.queued.pop_front();
            if (Status st = s.encodeFrame(s.frameLen); !st) return st;
            s.trailerPending = true;
            s.sendPackets(out, false);
        }
    }
    return Done{};
}

Status LosslessEncoder::flush(std::vector<EncodedPacket>& out) {
    State& s = *state_;
    if (s.flushed) return Done{};
    s.flushed = true;
    uint32_t lastValid = s.frameLen;
    if (s.fillingFrames > 0) {
        for (int c = 0; c < s.channels; ++c) std::fill(s.filling[c].begin() + s.fillingFrames, s.filling[c].end(), 0);
        s.queued.push_back(s.filling);
        lastValid = s.fillingFrames;
        s.fillingFrames = 0;
    }
    while (s.queued.size() > 1) {
        s.pending = std::move(s.queued.front());
        s.queued.pop_front();
        if (Status st = s.encodeFrame(s.frameLen); !st) return st;
        s.trailerPending = true;
        s.sendPackets(out, false);
    }
    if (!s.queued.empty()) {
        s.pending = std::move(s.queued.front());
        s.queued.pop_front();
        // A decoder keeps what follows the last frame in its packet and, at the end of the stream,
        // reads it as one more frame: unless that packet has a frame of its own beginning in it,
        // the last frame has to end the packet's bytes exactly. It is made longer, bit by bit, until it does.
        const State::Snapshot before = s.snapshot();
        for (int pad = -1; pad < 8; ++pad) {
            if (pad >= 0) s.restore(before);
            if (Status st = s.encodeFrame(lastValid, pad); !st) return st;
            if (s.endsCleanly()) break;
        }
        s.trailerPending = true;
    }
    if (s.trailerPending) {
        s.bits_.putBit(false);  // the last frame
        s.trailerPending = false;
    }
    s.sendPackets(out, true);
    return Done{};
}

}  // namespace zem::codec::detail
