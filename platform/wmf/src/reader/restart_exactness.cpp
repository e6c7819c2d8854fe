#include "reader/restart_exactness.h"

namespace zem::wmf {

namespace {

// The decoder's own choice, from the stream's rate, channels and bit rate.
bool usesNoiseCoding(const zem::base::WaveFormat& stream) {
    const bool version2 = stream.formatTag == zem::base::kTagWma2;
    const int channels = stream.channels;
    const int rate = static_cast<int>(stream.samplesPerSec);
    if (channels <= 0 || rate <= 0) return true;
    int rateClass = rate;
    if (version2) {
        if (rate >= 44100) rateClass = 44100;
        else if (rate >= 22050) rateClass = 22050;
        else if (rate >= 16000) rateClass = 16000;
        else if (rate >= 11025) rateClass = 11025;
        else if (rate >= 8000) rateClass = 8000;
    }
    // Single precision, as the decoder computes it: the thresholds are compared in float.
    const float bitRate = static_cast<float>(int64_t{stream.avgBytesPerSec} * 8);
    const float bitsPerSample = bitRate / static_cast<float>(channels * rate);
    const float weighted = channels == 2 ? bitsPerSample * 1.6f : bitsPerSample;
    switch (rateClass) {
        case 44100: return !(weighted >= 0.61f);
        case 22050: return !(weighted >= 1.16f);
        case 8000: return !(bitsPerSample > 0.75f);
        default: return true;
    }
}

}  // namespace

Restart RestartOf(const zem::base::WaveFormat& stream) {
    const auto tag = stream.effectiveTag();
    if (!tag) return Restart::FromStartOnly;
    switch (*tag) {
        case zem::base::kTagWma1:
        case zem::base::kTagWma2:
            return usesNoiseCoding(stream) ? Restart::OtherNoise : Restart::Exact;
        case zem::base::kTagWmaPro:
        case zem::base::kTagWmaLossless:
        case zem::base::kTagPcm:
        case zem::base::kTagIeeeFloat:
        case 0x0002:  // MS ADPCM: every block starts from its own header
        case 0x0006:  // A-law and mu-law: sample by sample
        case 0x0007:
        case 0x0011:  // IMA ADPCM: every block starts from its own header
        case 0x0061:
        case 0x0062:
        case 0x0069:
            return Restart::Exact;
        default:
            // WMA Voice, and codecs whose state runs across packets (the MPEG audio
            // layers' bit reservoir and filter bank, AC-3's overlap): decoded from the start.
            return Restart::FromStartOnly;
    }
}

bool PlacedOnCodecFrames(const zem::base::WaveFormat& stream) {
    switch (stream.formatTag) {
        case zem::base::kTagWma1:
        case zem::base::kTagWma2: return true;
        case zem::base::kTagWmaPro:
        case zem::base::kTagWmaLossless: return stream.extraData.size() >= 16;  // where the flags are
        default: return false;
    }
}

}  // namespace zem::wmf
