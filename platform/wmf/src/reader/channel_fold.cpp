/*
 * Turns interleaved PCM of several channels into stereo by a weighted sum per side. The
 * constructor works out one left and one right weight per channel from the speaker mask, and
 * fold() then only reads those tables, so nothing carries over between calls and a stream may be
 * cut at any frame boundary. Samples pass through float and are rounded back to their own size.
 */
#include "reader/channel_fold.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "zem/base/speaker_mask.h"

namespace zem::wmf {

namespace {

constexpr float kMinus3dB = 0.70710678f;


struct Weights {
    float left;
    float right;
};

// The fold of one speaker position (a mask bit).
Weights weightsOf(uint32_t bit) {
    switch (bit) {
        case 0x1: return {1, 0};                  // front left
        case 0x2: return {0, 1};                  // front right
        case 0x4: return {kMinus3dB, kMinus3dB};  // front centre
        case 0x8: return {0, 0};                  // low frequency
        case 0x10: return {kMinus3dB, 0};         // back left
        case 0x20: return {0, kMinus3dB};         // back right
        case 0x40: return {1, 0};                 // front left of centre
        case 0x80: return {0, 1};                 // front right of centre
        case 0x100: return {0.5f, 0.5f};          // back centre
        case 0x200: return {kMinus3dB, 0};        // side left
        case 0x400: return {0, kMinus3dB};        // side right
        default: return {0.5f, 0.5f};             // top and others: both sides
    }
}

int32_t readSample(const uint8_t* p, uint16_t bytes) {
    if (bytes == 2) {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    // Any size but 2 is read as three little-endian bytes. Shifting up and back down copies bit 23
    // into the top byte: FF FF FF becomes 0xFFFFFF00, then -1.
    const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    return static_cast<int32_t>(v << 8) >> 8;
}

void writeSample(uint8_t* p, uint16_t bytes, float value) {
    const float top = bytes == 2 ? 32767.0f : 8388607.0f;
    const float bottom = bytes == 2 ? -32768.0f : -8388608.0f;
    // Clamping comes before the conversion, so float rounding in the sums cannot wrap a full-scale
    // sample to the opposite sign.
    const int32_t v = static_cast<int32_t>(std::lrintf(std::clamp(value, bottom, top)));
    if (bytes == 2) {
        const int16_t s = static_cast<int16_t>(v);
        std::memcpy(p, &s, 2);
        return;
    }
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}

}  // namespace

ChannelFold::ChannelFold(uint16_t channels, uint32_t mask, uint16_t bitsPerSample)
    : channels_(channels), bytesPerSample_(static_cast<uint16_t>(bitsPerSample / 8)) {
    if (std::popcount(mask) != channels) mask = zem::base::runtimeChannelMask(channels);
    // Channels left without a mask bit keep this even share on both sides.
    left_.assign(channels, 0.5f);
    right_.assign(channels, 0.5f);
    uint32_t remaining = mask;
    for (uint16_t c = 0; c < channels && remaining; ++c) {
        // Isolates the lowest set bit, so channel order follows mask-bit order: 0x3F gives 0x1,
        // 0x2, 0x4 and so on.
        const uint32_t bit = remaining & (~remaining + 1);
        remaining &= remaining - 1;
        const Weights w = weightsOf(bit);
        left_[c] = w.left;
        right_[c] = w.right;
    }
    float leftSum = 0, rightSum = 0;
    for (uint16_t c = 0; c < channels; ++c) {
        leftSum += left_[c];
        rightSum += right_[c];
    }
    // Each side's weights now add up to 1. For mask 0x3F the left sum is 2.414, leaving front left
    // 0.414 and centre and back left 0.293 each. A side with no speakers stays silent, avoiding a
    // division by zero.
    for (uint16_t c = 0; c < channels; ++c) {
        if (leftSum > 0) left_[c] /= leftSum;
        if (rightSum > 0) right_[c] /= rightSum;
    }
}

void ChannelFold::fold(std::span<const uint8_t> in, zem::base::UninitialisedBytes& out) const {
    const size_t inFrame = size_t{channels_} * bytesPerSample_;
    const size_t outFrame = size_t{2} * bytesPerSample_;
    // An incomplete frame at the end is dropped.
    const size_t frames = inFrame ? in.size() / inFrame : 0;
    // `out` must not be the buffer behind `in`, since resizing may move or cut it before it is
    // read.
    out.resize(frames * outFrame);
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t* src = in.data() + f * inFrame;
        float l = 0, r = 0;
        for (uint16_t c = 0; c < channels_; ++c) {
            const float s = static_cast<float>(readSample(src + c * bytesPerSample_, bytesPerSample_));
            l += s * left_[c];
            r += s * right_[c];
        }
        writeSample(out.data() + f * outFrame, bytesPerSample_, l);
        writeSample(out.data() + f * outFrame + bytesPerSample_, bytesPerSample_, r);
    }
}

}  // namespace zem::wmf
