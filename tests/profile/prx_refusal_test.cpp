// Malformed profiles: each is refused with a message that names the fault.
#include <string>

#include <gtest/gtest.h>

#include "prx_texts.h"
#include "zem/profile/prx.h"

namespace zem::profile::test {
namespace {

// Feeds damaged profile texts to the parser and checks that each is refused for the expected
// reason. Most rows replace one piece of the WMA 2 sample; others damage a rendered PCM profile,
// generate streams or spell out a short text. The groups go from broken XML and encoding through
// numbers, GUIDs and structure to values that contradict each other. The parameterized test looks
// up a row by index, parses its text and searches the error message for the row's fragment, so a
// refusal for another reason fails as well.
struct RefusedCase {
    const char* label;
    // Owns its bytes together with their length, because one row has a NUL in the middle.
    std::string text;
    const char* messagePart;
};

// Makes a profile of `count` audio streams numbered from 1, each without a media type. One stream
// is therefore refused for the missing <wmmediatype>. With 64, the limit of 63 has to be reported
// first, although the streams lack media types too and the last number is itself out of range.
std::string streams(int count) {
    std::string text = R"(<profile version="1">)";
    for (int i = 1; i <= count; ++i)
        text += R"(<streamconfig majortype="{73647561-0000-0010-8000-00AA00389B71}" streamnumber=")" +
                std::to_string(i) + R"(" bitrate="1"/>)";
    return text + "</profile>";
}

// Several rows sit right at a limit. Version 4294967296 is one more than 32 bits hold, and buffer
// window 2147483648 one more than a signed 32-bit number holds. 65538 channels would become a
// plausible 2 if cut to 16 bits, so the range must be checked before narrowing. Stream number 64,
// 9 channels, 999 Hz, 384001 Hz and 65 bits per sample are each one step outside what is allowed.
std::vector<RefusedCase> refusedCases() {
    const std::string base(kWma2Text);
    // Taken from the renderer, so the PCM rows rely on it writing attributes exactly as searched
    // for, such as nBlockAlign="4". Each row breaks one relation: 2 channels * 16 bits / 8 gives a
    // block of 4, so 6 is wrong, and 44100 * 4 gives 176400 bytes per second, so 176000 is wrong.
    const std::string pcm = renderProfile(pcmProfile());
    // Some rows need a closer look. The NUL row passes length 12 (5 + 1 + 6), as the string would
    // otherwise end at the NUL. The bad UTF-8 rows are a lead byte without its continuation, a
    // two-byte form of a one-byte character, and an encoded surrogate. The misplaced dash keeps
    // the GUID's length, so counting characters isn't enough. The doubled attribute differs in
    // case from the first, and since names match in any case it still counts as a repeat. The
    // repeated stream is cut from the sample itself.
    return {
        // Not XML, or not a profile.
        {"empty text", "", "no profile element"},
        {"only a comment", "<!-- nothing -->", "no profile element"},
        {"truncated", base.substr(0, base.size() / 2), "not well-formed XML"},
        {"mismatched end tag", wma2TextWith("</wmmediatype>", "</wmmediatyp>"), "not well-formed XML"},
        {"unquoted attribute", wma2TextWith(R"(version="589824")", "version=589824"), "not well-formed XML"},
        {"another root element", "<profiles/>", "root element is <profiles>"},
        {"two root elements", base + base, "more than one root element"},
        {"text after the root", base + "junk", "character data outside"},
        {"NUL inside", wma2TextWith("Audio Stream", std::string("Audio\0Stream", 12)), "NUL character"},
        {"invalid UTF-8", wma2TextWith("Test profile", "Test \xC3\x28 profile"), "not valid UTF-8"},
        {"overlong UTF-8", wma2TextWith("Test profile", "Test \xC0\xAF profile"), "not valid UTF-8"},
        {"UTF-8 surrogate", wma2TextWith("Test profile", "Test \xED\xA0\x80 profile"), "not valid UTF-8"},
        {"too large", base + std::string(kMaxProfileTextBytes, ' '), "at most"},
        // Numbers.
        {"version missing", wma2TextWith(R"(version="589824")", ""), "'version' is missing"},
        {"version not a number", wma2TextWith(R"(version="589824")", R"(version="9.0")"), "version '9.0'"},
        {"version negative", wma2TextWith(R"(version="589824")", R"(version="-1")"), "version '-1'"},
        {"version too large", wma2TextWith(R"(version="589824")", R"(version="4294967296")"), "0 to 4294967295"},
        {"number with a space", wma2TextWith(R"(bitrate="128000")", R"(bitrate=" 128000")"), "bitrate ' 128000'"},
        {"number with a plus", wma2TextWith(R"(bitrate="128000")", R"(bitrate="+128000")"), "bitrate '+128000'"},
        {"hex number", wma2TextWith(R"(wFormatTag="353")", R"(wFormatTag="0x161")"), "wFormatTag '0x161'"},
        {"bit rate missing", wma2TextWith(R"(bitrate="128000")", ""), "'bitrate' is missing"},
        {"bit rate zero", wma2TextWith(R"(bitrate="128000")", R"(bitrate="0")"), "bitrate is 0"},
        {"stream number missing", wma2TextWith(R"(streamnumber="1")", ""), "'streamnumber' is missing"},
        {"stream number zero", wma2TextWith(R"(streamnumber="1")", R"(streamnumber="0")"), "streamnumber 0 is out"},
        {"stream number 64", wma2TextWith(R"(streamnumber="1")", R"(streamnumber="64")"), "streamnumber 64 is out"},
        {"buffer window below -1", wma2TextWith(R"(bufferwindow="3000")", R"(bufferwindow="-2")"), "below -1"},
        {"buffer window past 32 bits", wma2TextWith(R"(bufferwindow="3000")", R"(bufferwindow="2147483648")"),
         "bufferwindow '2147483648'"},
        {"flag not 0 or 1", wma2TextWith(R"(reliabletransport="0")", R"(reliabletransport="true")"), "not 0 or 1"},
        {"sample size missing", wma2TextWith(R"(lsamplesize="743")", ""), "'lsamplesize' is missing"},
        {"fixed-size flag missing", wma2TextWith(R"(bfixedsizesamples="1")", ""), "'bfixedsizesamples' is missing"},
        {"channels zero", wma2TextWith(R"(nChannels="2")", R"(nChannels="0")"), "nChannels 0 is out of range"},
        {"channels nine", wma2TextWith(R"(nChannels="2")", R"(nChannels="9")"), "nChannels 9 is out of range"},
        {"channels past 16 bits", wma2TextWith(R"(nChannels="2")", R"(nChannels="65538")"), "0 to 65535"},
        {"rate too low", wma2TextWith(R"(nSamplesPerSec="44100")", R"(nSamplesPerSec="999")"), "nSamplesPerSec 999"},
        {"rate too high", wma2TextWith(R"(nSamplesPerSec="44100")", R"(nSamplesPerSec="384001")"),
         "nSamplesPerSec 384001"},
        {"rate missing", wma2TextWith(R"(nSamplesPerSec="44100")", ""), "'nSamplesPerSec' is missing"},
        {"bytes per second zero", wma2TextWith(R"(nAvgBytesPerSec="16000")", R"(nAvgBytesPerSec="0")"),
         "nAvgBytesPerSec is 0"},
        {"block align zero", wma2TextWith(R"(nBlockAlign="743")", R"(nBlockAlign="0")"), "nBlockAlign is 0"},
        {"bits per sample 65", wma2TextWith(R"(wBitsPerSample="16")", R"(wBitsPerSample="65")"), "wBitsPerSample 65"},
        // GUIDs and hex.
        {"major type missing", wma2TextWith(R"(majortype="{73647561-0000-0010-8000-00AA00389B71}")", ""),
         "'majortype' is missing"},
        {"GUID too short", wma2TextWith("{73647561-0000-0010-8000-00AA00389B71}", "{73647561-0000-0010-8000-00AA00389B7}"),
         "is not a GUID"},
        {"GUID with a bad digit", wma2TextWith("{00000161-0000", "{0000016G-0000"), "is not a GUID"},
        {"GUID dashes misplaced", wma2TextWith("{00000161-0000-0010", "{0000016-10000-0010"), "is not a GUID"},
        {"codec data odd length", wma2TextWith("00000000010000000000", "000"), "even number of hex digits"},
        {"codec data not hex", wma2TextWith("00000000010000000000", "00ZZ"), "even number of hex digits"},
        // Structure.
        {"no streams", R"(<profile version="589824"/>)", "no audio stream"},
        {"only a script stream",
         R"(<profile version="1"><streamconfig majortype="{73636D64-0000-0010-8000-00AA00389B71}" streamnumber="1"
              bitrate="1"><wmmediatype subtype="{82F38A70-C29F-11D1-97AD-00A0C95EA850}" bfixedsizesamples="0"
              btemporalcompression="0" lsamplesize="0"/></streamconfig></profile>)",
         "no audio stream"},
        {"media type missing", streams(1), "<wmmediatype> is missing"},
        {"two media types", wma2TextWith("</streamconfig>", R"(<wmmediatype/></streamconfig>)"),
         "more than one <wmmediatype>"},
        {"audio without a wave format", wma2TextWith("<waveformatex", "<notwaveformatex"), "has no <waveformatex>"},
        {"two wave formats", wma2TextWith("</wmmediatype>", "<waveformatex/></wmmediatype>"),
         "more than one <waveformatex>"},
        {"wave format in a script stream",
         wma2TextWith("{73647561-0000-0010-8000-00AA00389B71}", "{73636D64-0000-0010-8000-00AA00389B71}"),
         "not audio"},
        {"stream number used twice",
         wma2TextWith("</profile>", std::string(kWma2Text.substr(kWma2Text.find("<streamconfig"),
                                                                 kWma2Text.find("</profile>") -
                                                                     kWma2Text.find("<streamconfig"))) +
                                        "</profile>"),
         "stream number 1 is used twice"},
        {"64 streams", streams(64), "at most 63"},
        {"attribute named twice", wma2TextWith(R"(bitrate="128000")", R"(bitrate="128000" BitRate="64000")"),
         "'BitRate' appears more than once"},
        // Consistency.
        {"subtype names another codec", wma2TextWith("{00000161-", "{00000160-"), "is WMA 1 but wFormatTag 353"},
        {"PCM with 12 bits", replaceFirst(pcm, R"(wBitsPerSample="16")", R"(wBitsPerSample="12")"),
         "PCM wBitsPerSample 12"},
        {"PCM block align not channels times bytes", replaceFirst(pcm, R"(nBlockAlign="4")", R"(nBlockAlign="6")"),
         "PCM nBlockAlign 6 should be 4"},
        {"PCM bytes per second not rate times block", replaceFirst(pcm, R"(nAvgBytesPerSec="176400")",
                                                                    R"(nAvgBytesPerSec="176000")"),
         "PCM nAvgBytesPerSec 176000 should be 176400"},
        {"extensible without its tail", wma2TextWith(R"(wFormatTag="353")", R"(wFormatTag="65534")"),
         "needs 22 bytes of codecdata"},
    };
}

// Takes an index, not a row, so the table is built when it is needed.
class RefusedProfile : public ::testing::TestWithParam<size_t> {};

TEST_P(RefusedProfile, SaysWhy) {
    // Copied out because the table is a temporary that ends with this statement.
    const RefusedCase c = refusedCases()[GetParam()];
    // Parsing by view passes the full length on, so the text after an embedded NUL isn't cut off.
    const auto parsed = parseProfile(std::string_view(c.text));
    // Stops here if the text was accepted, since there would be no error message to read below.
    ASSERT_FALSE(parsed.ok()) << c.label << " was accepted";
    // Every row has a fragment; a null one, which means acceptance in the capability table, isn't
    // handled here.
    EXPECT_NE(parsed.error().message.find(c.messagePart), std::string::npos)
        << c.label << ": message was \"" << parsed.error().message << "\"";
}

// Sized from the table, so added rows run by themselves.
INSTANTIATE_TEST_SUITE_P(Table, RefusedProfile, ::testing::Range<size_t>(0, refusedCases().size()));

}  // namespace
}  // namespace zem::profile::test
