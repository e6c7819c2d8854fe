/*
 * Checks how audio arrays, a wave header followed by PCM bytes, are parsed, refused and written.
 * Tables of built headers go through parseAudioArray, and the refused ones also through a
 * Converter, which must report the same error. Rendering is tested in the other direction: a
 * target is set, its header is read field by field and then parsed again. The last tests cover the
 * target itself: a refused one leaves its predecessor in place, and converting or flushing without
 * one is an error. Each test that needs a Converter creates its own, so no state passes between
 * cases.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "convert/audio_array.h"
#include "convert/speaker_mask.h"
#include "test_arrays.h"

namespace zem::convert::test {
namespace {

// Unlike a bare pass or fail, each case names the exact error, so a change in the order of the
// checks can show up here.
struct RefusalCase {
    const char* name;
    std::vector<uint8_t> array;
    ConvertError expected;
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.name; }

// The count is in bytes, so a case can hold a partial frame or no audio at all.
std::vector<uint8_t> withPcm(const Header& h, size_t bytes) { return arrayOf(h, std::vector<uint8_t>(bytes, 0)); }

// Cuts the array without touching its length fields, so the header goes on claiming the bytes that
// were removed.
std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

std::vector<RefusalCase> refusalCases() {
    // Shared by the case that cuts an extensible header: with its 22 extension bytes it is 40
    // long, and 30 keeps the base header but not the whole extension.
    const Header ext{.tag = kExtensible, .channels = 2, .bits = 16, .mask = 0x3};
    // Many rows sit one step outside a limit: 17 bytes where the header needs 18, 19 where a
    // cbSize of 2 needs 20, a cbSize of 21 where 22 is the least, rates of 7999 and 192001. Other
    // fields are kept consistent so that they don't trigger an earlier error: Bits12 has 2
    // channels of 12 bits, hence a block of 3 bytes and 3 bytes of data.
    return {
        {"Empty", {}, ConvertError::ArrayTooShort},
        {"SeventeenBytes", truncated(headerBytes(Header{}), 17), ConvertError::ArrayTooShort},
        {"ExtensionPastEnd", truncated(headerBytes(ext), 30), ConvertError::ExtensionBeyondArray},
        {"PcmExtensionPastEnd", truncated(headerBytes(Header{.cbSize = 2}), 19), ConvertError::ExtensionBeyondArray},
        {"ExtensibleCbSize21", withPcm(Header{.tag = kExtensible, .cbSize = 21}, 4), ConvertError::ExtensibleTooShort},
        {"ExtensibleCbSize0", withPcm(Header{.tag = kExtensible, .cbSize = 0}, 4), ConvertError::ExtensibleTooShort},
        {"PartialFrame", withPcm(Header{}, 6), ConvertError::PartialFrame},
        {"PartialFrame24", withPcm(Header{.channels = 1, .bits = 24}, 4), ConvertError::PartialFrame},
        {"BlockAlignTooLarge", withPcm(Header{.blockAlign = 8}, 8), ConvertError::BlockAlignMismatch},
        {"BlockAlignZero", withPcm(Header{.blockAlign = 0}, 4), ConvertError::BlockAlignMismatch},
        {"TagAdpcm", withPcm(Header{.tag = 2}, 4), ConvertError::UnknownFormatTag},
        {"TagWma", withPcm(Header{.tag = 0x161}, 4), ConvertError::UnknownFormatTag},
        {"SubFormatAdpcm", withPcm(Header{.tag = kExtensible, .sub = Sub::Other}, 4), ConvertError::UnknownSubFormat},
        {"NoChannels", withPcm(Header{.channels = 0}, 0), ConvertError::ChannelsOutOfRange},
        {"NineChannels", withPcm(Header{.channels = 9}, 18), ConvertError::ChannelsOutOfRange},
        {"Rate7999", withPcm(Header{.rate = 7999}, 4), ConvertError::SampleRateOutOfRange},
        {"Rate192001", withPcm(Header{.rate = 192001}, 4), ConvertError::SampleRateOutOfRange},
        {"Bits12", withPcm(Header{.channels = 2, .bits = 12, .blockAlign = 3}, 3), ConvertError::UnsupportedBitsPerSample},
        {"Bits0", withPcm(Header{.bits = 0}, 0), ConvertError::UnsupportedBitsPerSample},
        {"Float16", withPcm(Header{.tag = kFloat, .bits = 16}, 4), ConvertError::UnsupportedBitsPerSample},
        {"Float64", withPcm(Header{.tag = kFloat, .bits = 64}, 16), ConvertError::UnsupportedBitsPerSample},
        {"ExtensibleFloat24", withPcm(Header{.tag = kExtensible, .bits = 24, .sub = Sub::Float}, 6),
         ConvertError::UnsupportedBitsPerSample},
        {"ValidBitsAboveContainer", withPcm(Header{.tag = kExtensible, .bits = 16, .validBits = 20}, 4),
         ConvertError::ValidBitsOutOfRange},
        {"FloatValidBits24", withPcm(Header{.tag = kExtensible, .bits = 32, .validBits = 24, .sub = Sub::Float}, 8),
         ConvertError::ValidBitsOutOfRange},
    };
}

class AudioArrayRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(AudioArrayRefusal, IsRefusedWithItsReason) {
    const auto& c = GetParam();
    // The description is printed on failure, since the bare enumerator value would say little.
    EXPECT_EQ(parseAudioArray(c.array).error, c.expected) << describe(parseAudioArray(c.array).error);
    // The converter refuses it the same way and produces nothing.
    Converter converter;
    // A valid target is needed first; without one the converter would answer TargetNotSet instead
    // of the array's own error.
    ASSERT_EQ(converter.setTargetFormat(target(44100, 2, 16)), ConvertError::None);
    const auto result = converter.convert(c.array);
    EXPECT_EQ(result.error, c.expected);
    EXPECT_TRUE(result.array.empty());
}

// The generator turns each name into part of the test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, AudioArrayRefusal, ::testing::ValuesIn(refusalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The header and byte count are the input; the remaining fields are what parsing must report. The
// mask is the resulting one, after any default has been filled in.
struct AcceptedCase {
    const char* name;
    Header header;
    size_t pcmBytes;
    SampleEncoding encoding;
    uint16_t validBits;
    uint32_t mask;
    // The 18 bytes of the base header plus cbSize: 20 for an extension of 2, 40 for 22, 44 for 26.
    size_t headerSize;
};

std::ostream& operator<<(std::ostream& os, const AcceptedCase& c) { return os << c.name; }

class AudioArrayAccepted : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AudioArrayAccepted, ParsesLayout) {
    const auto& c = GetParam();
    const auto bytes = withPcm(c.header, c.pcmBytes);
    const auto parsed = parseAudioArray(bytes);
    // Asserted, because the parsed layout is only worth comparing when there was no error.
    ASSERT_EQ(parsed.error, ConvertError::None) << describe(parsed.error);
    EXPECT_EQ(parsed.array.format.encoding, c.encoding);
    EXPECT_EQ(parsed.array.format.validBits, c.validBits);
    EXPECT_EQ(parsed.array.format.channelMask, c.mask);
    EXPECT_EQ(parsed.array.headerSize, c.headerSize);
    // Whatever follows the header and its extension is audio, and none at all is allowed, as the
    // header-only case shows.
    EXPECT_EQ(parsed.array.pcm.size(), c.pcmBytes);
}

// A mask is kept only if it names as many speakers as there are channels. 0x60F has six bits set
// and stays for 6 channels; 0x7 has three, so with 2 channels it gives way to the default 0x3, as
// a zero mask gives way to 0x3F for 6. Integer samples may use 24 valid bits of a 32-bit
// container, which the refusal table forbids for float. The rates 8000 and 192000 are the accepted
// ends of the range.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioArrayAccepted,
    ::testing::Values(
        AcceptedCase{"Pcm8Mono", {.channels = 1, .bits = 8}, 3, SampleEncoding::UnsignedInteger, 8, FrontCenter, 18},
        AcceptedCase{"Pcm16HeaderOnly", {}, 0, SampleEncoding::SignedInteger, 16, 0x3, 18},
        AcceptedCase{"PcmWithExtensionBytes", {.cbSize = 2}, 4, SampleEncoding::SignedInteger, 16, 0x3, 20},
        AcceptedCase{"Float", {.tag = kFloat, .bits = 32}, 8, SampleEncoding::Float, 32, 0x3, 18},
        AcceptedCase{"Extensible24In32", {.tag = kExtensible, .channels = 6, .bits = 32, .validBits = 24, .mask = 0x60F},
                     24, SampleEncoding::SignedInteger, 24, 0x60F, 40},
        AcceptedCase{"ExtensibleMaskZeroGetsDefault", {.tag = kExtensible, .channels = 6, .mask = 0}, 12,
                     SampleEncoding::SignedInteger, 16, 0x3F, 40},
        AcceptedCase{"ExtensibleMaskMisfitGetsDefault", {.tag = kExtensible, .channels = 2, .mask = 0x7}, 4,
                     SampleEncoding::SignedInteger, 16, 0x3, 40},
        AcceptedCase{"ExtensibleFloatLongerExtension",
                     {.tag = kExtensible, .channels = 8, .bits = 32, .cbSize = 26, .mask = 0x63F, .sub = Sub::Float},
                     32, SampleEncoding::Float, 32, 0x63F, 44},
        AcceptedCase{"Rate8000", {.rate = 8000}, 4, SampleEncoding::SignedInteger, 16, 0x3, 18},
        AcceptedCase{"Rate192000Eight", {.channels = 8, .rate = 192000}, 16, SampleEncoding::SignedInteger, 16, 0x63F,
                     18}),
    [](const auto& info) { return std::string(info.param.name); });

// Channels, bits and mask are what the target asks for; tag, cbSize and renderedMask are what the
// header must then contain.
struct RenderCase {
    const char* name;
    int32_t channels;
    int32_t bits;
    uint32_t mask;
    uint16_t tag;
    uint16_t cbSize;
    uint32_t renderedMask;  // extensible only
};

std::ostream& operator<<(std::ostream& os, const RenderCase& c) { return os << c.name; }

class WaveHeaderRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(WaveHeaderRender, ChoosesPlainOrExtensible) {
    const auto& c = GetParam();
    Converter converter;
    // The target must be set before targetFormat() is dereferenced below.
    ASSERT_EQ(converter.setTargetFormat(target(48000, c.channels, c.bits, c.mask)), ConvertError::None);
    const auto header = renderWaveHeader(*converter.targetFormat());
    // Asserted because the reads below reach into the header at fixed positions.
    ASSERT_EQ(header.size(), 18u + c.cbSize);
    // The index counts units of the given width, not bytes: a 16-bit index of 1 is byte 2, a
    // 32-bit index of 1 is byte 4. Values come back signed, so the mask restores a tag such as
    // 0xFFFE, which would otherwise read as negative.
    EXPECT_EQ(readInteger(header, 0, 16) & 0xFFFF, c.tag);
    EXPECT_EQ(readInteger(header, 1, 16), c.channels);
    EXPECT_EQ(readInteger(header, 1, 32), 48000);
    // Bytes per second: 48000 Hz with 2 channels of 24 bits gives 288000.
    EXPECT_EQ(readInteger(header, 2, 32), 48000 * c.channels * c.bits / 8);
    EXPECT_EQ(readInteger(header, 6, 16), c.channels * c.bits / 8);
    EXPECT_EQ(readInteger(header, 7, 16), c.bits);
    EXPECT_EQ(readInteger(header, 8, 16), c.cbSize);
    if (c.cbSize) {
        // In an extensible header this field holds the valid bits; a target always fills its
        // container, so both are equal.
        EXPECT_EQ(readInteger(header, 9, 16), c.bits);
        // The speaker mask starts at byte 20, after the base header and the valid bits. The cast
        // undoes the signed read.
        EXPECT_EQ(static_cast<uint32_t>(readInteger(std::span(header).subspan(20), 0, 32)), c.renderedMask);
    }
    // What the converter writes, it reads back as the same format.
    const auto parsed = parseAudioArray(header);
    ASSERT_EQ(parsed.error, ConvertError::None);
    // A plain header carries no speaker mask, so for mono with mask 0x1 this also requires the
    // parsed default to count as the same layout.
    EXPECT_TRUE(parsed.array.format.sameLayout(*converter.targetFormat()));
}

// The plain form is expected for one or two channels of 8 or 16 bits with an ordinary mask. More
// bits, more channels or an unusual stereo mask such as 0x5 call for the extensible form. Six
// channels with mask 0x3 get the default 0x3F, because two speakers can't describe six channels.
INSTANTIATE_TEST_SUITE_P(Table, WaveHeaderRender,
                         ::testing::Values(RenderCase{"Stereo16", 2, 16, 0, kPcm, 0, 0},
                                           RenderCase{"Stereo16Mask3", 2, 16, 0x3, kPcm, 0, 0},
                                           RenderCase{"Mono8", 1, 8, 0, kPcm, 0, 0},
                                           RenderCase{"Mono16MaskFrontLeft", 1, 16, 0x1, kPcm, 0, 0},
                                           RenderCase{"Stereo24", 2, 24, 0, kExtensible, 22, 0x3},
                                           RenderCase{"Mono32", 1, 32, 0, kExtensible, 22, 0x4},
                                           RenderCase{"StereoOddMask", 2, 16, 0x5, kExtensible, 22, 0x5},
                                           RenderCase{"FivePointOne", 6, 16, 0, kExtensible, 22, 0x3F},
                                           RenderCase{"SevenPointOneSides", 8, 24, 0x63F, kExtensible, 22, 0x63F},
                                           RenderCase{"MisfitMask", 6, 16, 0x3, kExtensible, 22, 0x3F}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TargetRefusalCase {
    const char* name;
    TargetFormat format;
    ConvertError expected;
};

std::ostream& operator<<(std::ostream& os, const TargetRefusalCase& c) { return os << c.name; }

class TargetFormatRefusal : public ::testing::TestWithParam<TargetRefusalCase> {};

// The first target must be accepted, since it is the one that has to survive the refusal.
TEST_P(TargetFormatRefusal, KeepsThePreviousTarget) {
    Converter converter;
    ASSERT_EQ(converter.setTargetFormat(target(44100, 2, 16)), ConvertError::None);
    EXPECT_EQ(converter.setTargetFormat(GetParam().format), GetParam().expected);
    EXPECT_EQ(converter.targetFormat()->sampleRate, 44100u);
}

// Each row breaks one field and keeps the others valid. The negative rate checks that a signed
// argument is refused rather than wrapped into a large unsigned one.
INSTANTIATE_TEST_SUITE_P(Table, TargetFormatRefusal,
                         ::testing::Values(TargetRefusalCase{"RateLow", target(7999, 2, 16), ConvertError::SampleRateOutOfRange},
                                           TargetRefusalCase{"RateNegative", target(-44100, 2, 16), ConvertError::SampleRateOutOfRange},
                                           TargetRefusalCase{"NoChannels", target(44100, 0, 16), ConvertError::ChannelsOutOfRange},
                                           TargetRefusalCase{"NineChannels", target(44100, 9, 16), ConvertError::ChannelsOutOfRange},
                                           TargetRefusalCase{"Bits20", target(44100, 2, 20), ConvertError::UnsupportedBitsPerSample}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Converter, RefusesArraysBeforeATargetIsSet) {
    Converter converter;
    // The array itself is valid, 10 stereo frames, so the missing target is the only thing to
    // report. Flushing without a target gives the same error rather than an empty success.
    EXPECT_EQ(converter.convert(sineArray(44100, 2, 10, 1000, 0.5)).error, ConvertError::TargetNotSet);
    EXPECT_EQ(converter.flush().error, ConvertError::TargetNotSet);
}

}  // namespace
}  // namespace zem::convert::test
