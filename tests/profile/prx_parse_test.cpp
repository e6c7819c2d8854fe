// Profiles that must be read, and what the model must say about them.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "prx_texts.h"
#include "zem/profile/prx.h"

namespace zem::profile::test {
namespace {

// `text` owns its characters, because most rows build theirs by joining or replacing, and one ends
// in NUL characters that have to be counted.
struct AcceptedCase {
    const char* label;
    std::string text;
    std::function<Profile()> expected;
};

// The inner video header is there to be passed over: the expected model in the row that uses this
// text holds the stream's own attributes and the media type's, and no wave format.
const std::string kVideoStream =
    R"(<streamconfig majortype="{73646976-0000-0010-8000-00AA00389B71}" streamnumber="2" bitrate="300000">
         <wmmediatype subtype="{33564D57-0000-0010-8000-00AA00389B71}" bfixedsizesamples="0"
                      btemporalcompression="1" lsamplesize="0">
           <videoinfoheader dwbitrate="300000"><bitmapinfoheader biwidth="320"/></videoinfoheader>
         </wmmediatype>
       </streamconfig>)";

// Builds the whole table on each call. Most rows replace one piece of kWma2Text. Where that piece
// is not found, the text becomes a message that is not XML, so the row fails to parse instead of
// quietly testing the unchanged profile.
std::vector<AcceptedCase> acceptedCases() {
    return {
        {"stock layout", std::string(kWma2Text), wma2Profile},
        {"declaration, comments and a byte order mark",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- saved -->\n" + std::string(kWma2Text) + "\n<!-- end -->",
         wma2Profile},
        {"trailing NULs of a counted buffer", std::string(kWma2Text) + std::string(3, '\0'), wma2Profile},
        {"names in another case",
         R"(<PROFILE VERSION="589824" NAME="WMA 2 128" Description="Test profile">
              <StreamConfig MajorType="{73647561-0000-0010-8000-00AA00389B71}" StreamNumber="1"
                            StreamName="Audio Stream" InputName="Audio" BitRate="128000" BufferWindow="3000"
                            RFC1766LangID="en-us">
                <WMMediaType SubType="{00000161-0000-0010-8000-00AA00389B71}" bFixedSizeSamples="1"
                             bTemporalCompression="0" lSampleSize="743">
                  <WAVEFORMATEX WFORMATTAG="353" NCHANNELS="2" NSAMPLESPERSEC="44100" NAVGBYTESPERSEC="16000"
                                NBLOCKALIGN="743" WBITSPERSAMPLE="16" CODECDATA="00000000010000000000"/>
                </WMMediaType>
              </StreamConfig>
            </PROFILE>)",
         wma2Profile},
        {"GUIDs without braces, lower case",
         wma2TextWith("{00000161-0000-0010-8000-00AA00389B71}", "00000161-0000-0010-8000-00aa00389b71"), wma2Profile},
        {"optional attributes left out",
         wma2TextWith(R"(bufferwindow="3000" reliabletransport="0")", ""),
         [] {
             // The row removes reliabletransport as well. It needs no line here, because its value
             // when absent is false, which wma2Profile() already has.
             Profile p = wma2Profile();
             p.streams[0].bufferWindowMs = kBufferWindowDefault;
             return p;
         }},
        {"writer's default buffer window and reliable transport",
         wma2TextWith(R"(bufferwindow="3000" reliabletransport="0")", R"(bufferwindow="-1" reliabletransport="1")"),
         [] {
             Profile p = wma2Profile();
             p.streams[0].bufferWindowMs = -1;
             p.streams[0].reliableTransport = true;
             return p;
         }},
        {"no codec data", wma2TextWith(R"(codecdata="00000000010000000000")", ""),
         [] {
             // Without the attribute the wave format is still there, with empty codec data.
             Profile p = wma2Profile();
             p.streams[0].waveFormat->codecData.clear();
             return p;
         }},
        {"elements the model does not keep are skipped",
         wma2TextWith("</profile>", R"(<streamprioritization><stream number="1" mandatory="0"/></streamprioritization>
            <bandwidthsharing type="{AF6060AA-5197-11D2-B6AF-00C04FD908E9}"/></profile>)"),
         wma2Profile},
        {"a video stream before the audio",
         wma2TextWith("<streamconfig", kVideoStream + "<streamconfig"),
         [] {
             // Streams keep the order of the text and are not sorted by number: stream 2 is
             // expected before stream 1.
             Profile p = wma2Profile();
             StreamConfig video;
             video.number = 2;
             video.bitrate = 300000;
             video.majorType = kMajorTypeVideo;
             // The first three groups of the GUID text become numbers, and its last two groups,
             // 8000 and 00AA00389B71, become the eight bytes in the order written.
             video.subtype = zem::base::Guid{0x33564D57, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
             video.temporalCompression = true;
             p.streams.insert(p.streams.begin(), video);
             return p;
         }},
        {"escaped characters and non-ASCII names",
         wma2TextWith(R"(name="WMA 2 128")", R"(name="Rock &amp; Roll &lt;96&gt; &#x1D11E; Müller")"),
         [] {
             Profile p = wma2Profile();
             // The character reference lies above U+FFFF and becomes four UTF-8 bytes. In C++ a
             // hex escape runs on while hex digits follow; here a space and an l end the two
             // escapes.
             p.name = "Rock & Roll <96> \xF0\x9D\x84\x9E M\xC3\xBCller";
             return p;
         }},
    };
}

// The parameter is a row number, which the test looks up in a table of its own.
class AcceptedProfile : public ::testing::TestWithParam<size_t> {};

TEST_P(AcceptedProfile, ReadsEveryField) {
    // A copy, because the vector is a temporary: a reference to its element would dangle after
    // this line.
    const AcceptedCase c = acceptedCases()[GetParam()];
    // The view takes the string's full length, so the row with trailing NULs really hands them to
    // the parser.
    const auto parsed = parseProfile(std::string_view(c.text));
    ASSERT_TRUE(parsed.ok()) << c.label << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, c.expected()) << c.label;
}

// The end of the range is exclusive and comes from the table, so a new row is run without a change
// here.
INSTANTIATE_TEST_SUITE_P(Table, AcceptedProfile, ::testing::Range<size_t>(0, acceptedCases().size()));

// The figures agree with each other: 6 channels of 2 bytes make a block of 12, 44100 blocks make
// 529200 bytes a second, and 8 times that is the bit rate of 4233600.
TEST(AcceptedProfile, ExtensibleSixChannelPcm) {
    // WAVEFORMATEXTENSIBLE tail: 16 valid bits, mask 0x3F, PCM sub-format GUID.
    const std::string text = R"(<profile version="589824" name="5.1">
      <streamconfig majortype="{73647561-0000-0010-8000-00AA00389B71}" streamnumber="1" bitrate="4233600">
        <wmmediatype subtype="{00000001-0000-0010-8000-00AA00389B71}" bfixedsizesamples="1"
                     btemporalcompression="0" lsamplesize="12">
          <waveformatex wFormatTag="65534" nChannels="6" nSamplesPerSec="44100" nAvgBytesPerSec="529200"
                        nBlockAlign="12" wBitsPerSample="16"
                        codecdata="10003F0000000100000000001000800000AA00389B71"/>
        </wmmediatype>
      </streamconfig>
    </profile>)";
    const auto parsed = parseProfile(std::string_view(text));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    const WaveFormat& format = *parsed->streams[0].waveFormat;
    EXPECT_EQ(format.formatTag, kFormatTagExtensible);
    EXPECT_EQ(format.channels, 6);
    // 22 bytes are 2 of valid bits, 4 of channel mask and 16 of GUID, which puts the lowest byte
    // of the mask at index 2. The size is asserted first so that the index is in range.
    ASSERT_EQ(format.codecData.size(), 22u);
    EXPECT_EQ(format.codecData[2], 0x3F);  // dwChannelMask, little-endian
    // The text has neither storageformat nor description, so these two are the values used in
    // their absence.
    EXPECT_EQ(parsed->storageFormat, kStorageFormatXml);
    EXPECT_EQ(parsed->description, "");
}

// The audio stream is moved to second place and renumbered to 2, since the script stream takes
// number 1. Taking the first stream whatever its kind would return number 1.
TEST(AcceptedProfile, FirstAudioStreamSkipsOtherKinds) {
    Profile p = wma2Profile();
    p.streams[0].number = 2;
    p.streams.insert(p.streams.begin(), scriptStream(1));
    ASSERT_TRUE(validateProfile(p).ok());
    ASSERT_NE(p.firstAudioStream(), nullptr);
    EXPECT_EQ(p.firstAudioStream()->number, 2);
}

}  // namespace
}  // namespace zem::profile::test
