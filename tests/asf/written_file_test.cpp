// A file made from scratch with the object classes and the packetizer, as the
// writer's file sink will make it, checked by ffprobe, ffmpeg and mutagen.
#include <gtest/gtest.h>

#include "support.h"
#include "zem/asf/attributes.h"
#include "zem/asf/file_reader.h"
#include "zem/asf/guids.h"
#include "zem/asf/header.h"
#include "zem/asf/packetizer.h"
#include "zem/asf/utf16.h"

using namespace zem::asf;

namespace {

constexpr uint32_t kPreroll = 3100;
constexpr uint32_t kPacketSize = 3200;

// Builds the header in a state that writeAsf completes: packet sizes, packet count, durations,
// flags and file size are left for it, while the file ID, preroll and bitrate are fixed here.
Header newHeader(const WaveFormat& format) {
    Header header;
    FileProperties props;
    props.fileId = *Guid::fromString("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}");
    props.prerollMs = kPreroll;
    props.maxBitrate = format.avgBytesPerSec * 8;
    header.objects.emplace_back(props);

    StreamProperties stream;
    stream.streamType = guids::kAudioMedia;
    stream.setStreamNumber(1);
    stream.setWaveFormat(format);
    stream.setAudioSpread({1, format.blockAlign, format.blockAlign, {0}});
    header.objects.emplace_back(stream);

    HeaderExtension extension;
    Metadata metadata;
    // The record's second number ties IsVBR to stream 1; the mutagen check reads that number back
    // through f['IsVBR'][0].stream.
    metadata.records.push_back({0, 1, u"IsVBR", AttributeType::Bool, {0, 0}});
    extension.objects.emplace_back(metadata);
    LanguageList languages;
    languages.languages.push_back(u"en-us");
    extension.objects.emplace_back(languages);
    header.objects.emplace_back(extension);

    ContentDescription description;
    description.setText(ContentDescription::Title, u"Made here");
    description.setText(ContentDescription::Author, u"The Author");
    header.objects.emplace_back(description);

    ExtendedContentDescription extended;
    extended.descriptors.push_back({u"WM/AlbumTitle", AttributeType::String, encodeTerminated(u"The Album")});
    // A DWord value is stored low byte first, so {7, 0, 0, 0} is track 7.
    extended.descriptors.push_back({u"WM/TrackNumber", AttributeType::DWord, {7, 0, 0, 0}});
    header.objects.emplace_back(extended);

    CodecList codecs;
    codecs.reserved = guids::kCodecListReserved;
    // The terminating NUL is added by hand because a std::u16string built from a literal leaves it
    // out.
    codecs.entries.push_back({CodecList::Audio, std::u16string(u"Windows Media Audio V8") + u'\0',
                              std::u16string(u"128 kbps, 44 kHz, stereo") + u'\0', {0x61, 0x01}});
    header.objects.emplace_back(codecs);

    StreamBitrateProperties bitrates;
    bitrates.records.push_back({1, format.avgBytesPerSec * 8});
    header.objects.emplace_back(bitrates);
    header.objects.emplace_back(Padding{std::vector<uint8_t>(64, 0)});
    return header;
}

// Repackages the compressed objects of an ffmpeg-made file under a new header, then compares
// source and result. No audio is re-encoded, so packet times and checksums must agree exactly.
TEST(WrittenFile, PeersReadWhatTheClassesWrite) {
    asftest::TempDir dir;
    auto source = dir / "source.wma";
    ASSERT_TRUE(asftest::makeWma(source, "wmav2", 44100, 2, 128000, 3.0));
    auto sourceReader = FileReader::open(source);
    ASSERT_TRUE(sourceReader);
    auto format = sourceReader->header().firstAudioStream()->waveFormat();
    ASSERT_TRUE(format);
    uint32_t sourcePreroll = static_cast<uint32_t>(sourceReader->header().fileProperties().prerollMs);

    std::vector<uint8_t> packets;
    uint64_t count = 0;
    // The packetizer hands over finished packets one by one; the callback joins them into one
    // buffer and counts them, because writeAsf needs both.
    auto packetizer = Packetizer::create({kPacketSize, kPreroll, true}, [&](std::span<const uint8_t> p, const PacketInfo&) {
        packets.insert(packets.end(), p.begin(), p.end());
        ++count;
    });
    ASSERT_TRUE(packetizer);
    while (auto object = sourceReader->next()) {
        MediaObjectInput in;
        in.streamNumber = 1;
        // The source's preroll is swapped for ours: with a source preroll of 1500, an object at
        // 1600 plays 100 ms in and is stored at 3200.
        in.presentationTimeMs = object->presentationTimeMs - sourcePreroll + kPreroll;
        in.bytes = object->bytes;
        ASSERT_TRUE(packetizer->add(in));
    }
    // Must come before writeAsf, so that data the packetizer still holds reaches packets and count
    // first.
    packetizer->flush();
    auto out = dir / "new.wma";
    // The end time includes the preroll, which writeAsf adds again for the play duration, so it is
    // taken off here.
    asftest::writeAsf(out, newHeader(*format), kPacketSize, packets, count, packetizer->endTimeMs() - kPreroll);

    // Our own reader takes it back without a warning.
    auto reader = FileReader::open(out);
    ASSERT_TRUE(reader) << reader.error().message;
    EXPECT_TRUE(reader->header().warnings.empty());

    std::string streams = asftest::runText("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format_tags "
                                       "-of default=nw=1 " + asftest::shellQuoted(out));
    EXPECT_NE(streams.find("codec_name=wmav2"), std::string::npos) << streams;
    EXPECT_NE(streams.find("sample_rate=44100"), std::string::npos);
    EXPECT_NE(streams.find("channels=2"), std::string::npos);
    EXPECT_NE(streams.find("TAG:title=Made here"), std::string::npos);
    EXPECT_NE(streams.find("TAG:artist=The Author"), std::string::npos);
    EXPECT_NE(streams.find("TAG:album=The Album"), std::string::npos);

    auto expected = asftest::probePackets(source);
    auto probed = asftest::probePackets(out);
    ASSERT_EQ(probed.size(), expected.size());
    for (size_t i = 0; i < probed.size(); ++i) {
        // The pts match even if the two prerolls differ, as ffprobe reports times with the preroll
        // removed.
        EXPECT_EQ(probed[i].pts, expected[i].pts);
        EXPECT_EQ(probed[i].crc, expected[i].crc);
    }
    int status = 0;
    // stderr is folded into the captured text, so an empty string means the whole file decoded
    // without one error message.
    auto complaints = asftest::runText("ffmpeg -nostdin -v error -i " + asftest::shellQuoted(out) + " -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(complaints, "");

    // The expected length of 3.0 checks the preroll handling: the stored play duration is about
    // 6.1 s, of which 3.1 s is preroll.
    auto tags = asftest::runText("/usr/bin/python3 -c \"import mutagen.asf,sys; f=mutagen.asf.ASF(sys.argv[1]); "
                             "print(f['Title'][0], '|', f['WM/AlbumTitle'][0], '|', int(f['WM/TrackNumber'][0]), '|', "
                             "f['IsVBR'][0].stream, '|', round(f.info.length, 1))\" " + asftest::shellQuoted(out) + " 2>&1");
    EXPECT_EQ(tags, "Made here | The Album | 7 | 1 | 3.0\n");
}

}  // namespace
