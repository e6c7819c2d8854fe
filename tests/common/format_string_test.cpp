/*
 * Builds the text description of an audio record for a table of field values and compares it with
 * the expected UTF-16 string. Each row runs as a test of its own: its fields are copied into a
 * record, BuildFormatString turns that into a BSTR, and the test frees the string after comparing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/format_string.h"

namespace {

struct FormatCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    double bitrate;
    LONG sampleRate;
    LONG channels;
    ULONG mask;
    LONG sampleSize;
    const char16_t* expected;
};

// A bitrate, sample rate or sample size of zero drops its part, while the channel part stays even
// for 0 channels. The bitrate is tested before it is truncated, so 0.4 still prints 0 kbps.
// Negative rates wrap to 32 unsigned bits, so -1.5 truncates to -1 and prints 4294967295.
const FormatCase kCases[] = {
    {"stereo", 128.0, 44100, 2, 0, 16, u"WMA: 128 kbps, 44100 Hz,  Stereo, 16 bits, "},
    {"mono_truncated_rate", 64.7, 22050, 1, 0, 8, u"WMA: 64 kbps, 22050 Hz,  Mono, 8 bits, "},
    {"dolby51", 128.0, 44100, 6, 0x3F, 16, u"WMA: 128 kbps, 44100 Hz,  Dolby 5.1, 16 bits, "},
    {"listed_speakers", 128.0, 44100, 6, 0x60F, 16,
     u"WMA: 128 kbps, 44100 Hz,  Channels 6 ( FL FC FR LFE SL SR ), 16 bits, "},
    {"stereo_ignores_mask", 128.0, 44100, 2, 0x3F, 16, u"WMA: 128 kbps, 44100 Hz,  Stereo, 16 bits, "},
    {"all_zero", 0.0, 0, 0, 0, 0, u"WMA:  Channels 0 ( ), "},
    {"small_bitrate_prints_zero", 0.4, 0, 1, 0, 0, u"WMA: 0 kbps,  Mono, "},
    {"dolby21", 0.0, 0, 3, 0xB, 0, u"WMA:  Dolby 2.1, "},
    {"dolby31", 0.0, 0, 4, 0xF, 0, u"WMA:  Dolby 3.1, "},
    {"dolby41", 0.0, 0, 5, 0x3B, 0, u"WMA:  Dolby 4.1, "},
    {"dolby71", 0.0, 0, 8, 0x63F, 0, u"WMA:  Dolby 7.1, "},
    {"quad4", 0.0, 0, 4, 0x33, 0, u"WMA:  Quadrophonic 4, "},
    {"dolby50", 0.0, 0, 5, 0x37, 0, u"WMA:  Dolby 5.0, "},
    {"quad6", 0.0, 0, 6, 0x633, 0, u"WMA:  Quadrophonic 6, "},
    {"unnamed_high_bits", 0.0, 0, 3, 0x40000 | 0x20000 | 0x1, 0, u"WMA:  Channels 3 ( FL TBR ), "},
    {"speaker_order", 0.0, 0, 18, 0x3FFFF, 0,
     u"WMA:  Channels 18 ( FL FC FR LFE BL BC BR SL SR FLC FRC TC TFL TFC TFR TBL TBC TBR ), "},
    {"negative_rate_prints_unsigned", 0.0, -1, 1, 0, 0, u"WMA: 4294967295 Hz,  Mono, "},
    {"negative_bitrate_prints_unsigned", -1.5, 0, 1, 0, 0, u"WMA: 4294967295 kbps,  Mono, "},
    {"nan_bitrate_counts_as_set", NAN, 0, 1, 0, 0, u"WMA: 2147483648 kbps,  Mono, "},
    {"negative_sample_size_signed", 0.0, 0, 1, 0, -8, u"WMA:  Mono, -8 bits, "},
};

class FormatStringTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatStringTest, BuildsTheDescription) {
    const FormatCase& c = GetParam();
    zem::AudioInfoRecord record;
    record.Bitrate = c.bitrate;
    record.SampleRate = c.sampleRate;
    record.Channels = c.channels;
    record.ChannelsMask = c.mask;
    record.SampleSize = c.sampleSize;
    BSTR text = nullptr;
    ASSERT_EQ(zem::BuildFormatString(record, &text), S_OK);
    // The length comes from the BSTR itself, so a stray null character inside the text fails the
    // comparison instead of cutting it short.
    EXPECT_EQ(std::u16string(text, SysStringLen(text)), std::u16string(c.expected));
    SysFreeString(text);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatStringTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
