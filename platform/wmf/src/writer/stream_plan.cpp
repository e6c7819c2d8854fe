#include "writer/stream_plan.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "zem/asf/utf16.h"
#include "zem/base/byte_reader.h"
#include "zem/base/speaker_mask.h"
#include "zem/base/wave_format.h"
#include "zem/profile/encoder_capability.h"
#include "zem/profile/media_types.h"

namespace zem::wmf {

namespace {

// The mask a PCM profile states in its own extensible format, if it does.
uint32_t StatedMask(const zem::profile::WaveFormat& format) {
    if (format.formatTag != zem::profile::kFormatTagExtensible || format.codecData.size() < 6) return 0;
    return zem::base::loadLe32(format.codecData.data() + 2);
}

}  // namespace

std::optional<WriterStreamPlan> PlanAudioStream(const zem::profile::Profile& profile) {
    const zem::profile::StreamConfig* stream = profile.firstAudioStream();
    if (!stream || !stream->waveFormat) return std::nullopt;
    const zem::profile::WaveFormat& wave = *stream->waveFormat;

    uint16_t tag = wave.formatTag;
    if (tag == zem::profile::kFormatTagExtensible) {
        // Only PCM travels in an extensible format here; its sub-format says so.
        if (wave.codecData.size() < 22) return std::nullopt;
        std::array<uint8_t, 16> subFormat{};
        std::copy_n(wave.codecData.begin() + 6, subFormat.size(), subFormat.begin());
        const auto subtype = zem::profile::formatTagOfSubtype(zem::base::Guid::fromBytes(subFormat));
        if (subtype != zem::profile::kFormatTagPcm) return std::nullopt;
        tag = zem::profile::kFormatTagPcm;
    }
    // PCM and WMA 9 Lossless take samples of the profile's depth, the other codecs 16-bit ones.
    const bool keepsDepth = tag == zem::profile::kFormatTagPcm || tag == zem::profile::kFormatTagWmaLossless;
    const uint16_t inputBits = keepsDepth ? wave.bitsPerSample : uint16_t{16};
    zem::profile::EncoderSettings asked{tag, wave.samplesPerSec, wave.channels, inputBits, stream->bitrate};
    uint32_t bitrate = stream->bitrate;
    if (!zem::profile::defaultEncoderCapability(asked)) {
        // A profile read from a file made by another encoder states measured rates (packet
        // overhead included, bytes per second rounded its own way): encode at the codec rate
        // nearest to what its wave format gives.
        if (tag == zem::profile::kFormatTagPcm) return std::nullopt;
        zem::profile::EncoderSettings measured = asked;
        measured.bitrate = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{wave.avgBytesPerSec} * 8, UINT32_MAX));
        const auto nearest = zem::profile::nearestDefaultSetting(measured);
        if (!nearest) return std::nullopt;
        bitrate = nearest->bitrate;
        asked.bitrate = bitrate;
    }

    WriterStreamPlan plan;
    plan.streamNumber = stream->number;
    plan.streamName = zem::asf::fromUtf8(stream->name);
    plan.inputName = zem::asf::fromUtf8(stream->inputName);
    plan.bitrate = bitrate;
    if (stream->bufferWindowMs >= 0) plan.prerollMs = static_cast<uint32_t>(stream->bufferWindowMs);
    plan.languageTag = stream->languageId;
    plan.encoder.formatTag = tag;
    plan.encoder.sampleRate = wave.samplesPerSec;
    plan.encoder.channels = wave.channels;
    plan.encoder.bitRate = bitrate;
    plan.inputBitsPerSample = inputBits;
    plan.encoder.bitsPerSample = inputBits;

    plan.channelMask = StatedMask(wave);
    // Labelled as the reader folds an unlabelled stream, not with the component's table.
    if (plan.channelMask == 0) plan.channelMask = zem::base::runtimeChannelMask(wave.channels);
    plan.inputFormat =
        zem::base::WaveFormat::pcm(wave.samplesPerSec, wave.channels, plan.inputBitsPerSample, plan.channelMask)
            .render();
    return plan;
}

}  // namespace zem::wmf
