/*
 * Builds the ASF header for a stream the writer has planned, and supplies the creation time and
 * file ID that go into it. RenderWriterHeader fills the header objects one after another and
 * renders them to bytes. The plan and stream format decide which objects there are and how long
 * their texts get, while WriterHeaderValues fills only fields of fixed width. Rendering again with
 * the same plan, format and bitrate therefore gives the same size, which the file sink relies on
 * when it overwrites the first header.
 */
#include "writer/header.h"

#include <chrono>
#include <random>

#include "zem/asf/guids.h"
#include "zem/asf/header.h"
#include "zem/asf/utf16.h"

namespace zem::wmf {

namespace {

using namespace zem::asf;

// The terminator becomes part of the string because the names in an ASF codec list are stored with
// it and counted with it.
std::u16string Terminated(std::u16string_view text) { return std::u16string(text) + u'\0'; }

std::u16string CodecName(uint16_t tag) {
    switch (tag) {
    case zem::base::kTagWma1: return u"Windows Media Audio V1";
    case zem::base::kTagWma2: return u"Windows Media Audio V2";
    default: return u"PCM";
    }
}

// "128 kbps, 44 kHz, stereo", the way codec lists describe a setting.
std::u16string CodecDescription(const zem::base::WaveFormat& format, uint32_t bitrate) {
    std::string text;
    // PCM is described by its sample depth, other formats by bitrate rounded to the nearest kbps:
    // 128,016 gives "128 kbps".
    if (format.formatTag == zem::base::kTagPcm || format.formatTag == zem::base::kTagExtensible)
        text = std::to_string(format.bitsPerSample) + " bit";
    else
        text = std::to_string((bitrate + 500) / 1000) + " kbps";
    // The division cuts off the fraction, so 44,100 gives "44 kHz" and 22,050 gives "22 kHz".
    text += ", " + std::to_string(format.samplesPerSec / 1000) + " kHz, ";
    text += format.channels == 1 ? "mono" : format.channels == 2 ? "stereo" : std::to_string(format.channels) + " channels";
    return fromUtf8(text);
}

}  // namespace

uint64_t CurrentFileTime() {
    // 100-ns ticks between 1601-01-01 and the Unix epoch.
    constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // One microsecond is ten ticks, so a second after the Unix epoch adds 10,000,000.
    return kUnixEpochAsFileTime + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) * 10;
}

Guid NewFileId() {
    std::random_device entropy;
    std::array<uint8_t, 16> bytes{};
    // Four random 32-bit words fill the 16 bytes, each spread over four bytes from the lowest up.
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const uint32_t word = entropy();
        for (size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
    }
    // Only the upper half of the byte is replaced: 0xA7 becomes 0x47.
    bytes[7] = static_cast<uint8_t>((bytes[7] & 0x0F) | 0x40);  // version 4, stored little-endian in group 3
    // Sets the top two bits to binary 10, the standard UUID variant, and keeps the other six
    // random: 0xFF becomes 0xBF.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Guid::fromBytes(bytes);
}

std::vector<uint8_t> RenderWriterHeader(const WriterStreamPlan& plan, const zem::base::WaveFormat& streamFormat,
                                        uint32_t streamBitrate, const WriterHeaderValues& values) {
    Header header;

    FileProperties props;
    props.fileId = values.fileId;
    props.creationTime = values.creationTime;
    props.prerollMs = plan.prerollMs;
    // Both limits are equal because all packets have one size. FileSink refuses a header where
    // they differ.
    props.minPacketSize = props.maxPacketSize = values.packetSize;
    props.maxBitrate = streamBitrate;
    if (values.finished) {
        props.flags = FileProperties::kSeekableFlag;
        props.dataPacketsCount = values.packetCount;
        props.playDuration = values.playDuration;
        props.sendDuration = values.sendDuration;
    } else {
        // The counts and durations keep their defaults here; the broadcast flag tells readers not
        // to rely on them.
        props.flags = FileProperties::kBroadcastFlag;
    }
    header.objects.emplace_back(props);

    StreamProperties stream;
    stream.streamType = guids::kAudioMedia;
    stream.setStreamNumber(static_cast<uint8_t>(plan.streamNumber));
    stream.setWaveFormat(streamFormat);
    if (plan.passesPcmThrough()) {
        stream.errorCorrectionType = guids::kNoErrorCorrection;
    } else {
        stream.errorCorrectionType = guids::kAudioSpread;
        // A span of 1 means the audio is not interleaved across packets; the packet and chunk
        // lengths are then simply one block.
        stream.setAudioSpread({1, streamFormat.blockAlign, streamFormat.blockAlign, {0}});
    }
    header.objects.emplace_back(stream);

    HeaderExtension extension;
    Metadata metadata;
    // A Bool takes two bytes in this object, so the two zeros are a single false value.
    metadata.records.push_back({0, plan.streamNumber, u"IsVBR", AttributeType::Bool, {0, 0}});
    extension.objects.emplace_back(metadata);
    // Depends on the plan alone, so the first and the finished header either both have the list or
    // both lack it.
    if (!plan.languageTag.empty()) {
        LanguageList languages;
        languages.languages.push_back(fromUtf8(plan.languageTag));
        extension.objects.emplace_back(languages);
    }
    header.objects.emplace_back(extension);

    CodecList codecs;
    codecs.reserved = guids::kCodecListReserved;
    // The codec information is the format tag with its low byte first: 0x0161 is stored as 0x61,
    // 0x01.
    codecs.entries.push_back({CodecList::Audio, Terminated(CodecName(streamFormat.formatTag)),
                              Terminated(CodecDescription(streamFormat, streamBitrate)),
                              {static_cast<uint8_t>(streamFormat.formatTag), static_cast<uint8_t>(streamFormat.formatTag >> 8)}});
    header.objects.emplace_back(codecs);

    StreamBitrateProperties bitrates;
    bitrates.records.push_back({plan.streamNumber, streamBitrate});
    header.objects.emplace_back(bitrates);

    header.objects.emplace_back(Padding{std::vector<uint8_t>(kWriterHeaderPadding, 0)});
    return header.render();
}

}  // namespace zem::wmf
