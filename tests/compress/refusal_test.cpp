// Arrays, array descriptors and targets the converter refuses: a failure
// HRESULT, no array, a reason in the error object, and a converter that goes
// on working.
#include <ostream>

#include "converter_host.h"
#include "test_arrays.h"

namespace zem::compress::test {
namespace {

using convert::test::arrayOf;
using convert::test::Header;
using convert::test::headerBytes;
using convert::test::kExtensible;
using convert::test::kPcm;
using convert::test::Sub;

// Takes its bytes by value, so the caller's array is left alone. A size below the header's length
// leaves the length fields inside it claiming more than is there.
std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// The count is in bytes, not frames, so a case can end in the middle of a frame. The fill is 0x11
// rather than zero, which keeps silence from passing for the original in a comparison.
std::vector<uint8_t> WithFrames(const Header& h, size_t bytes) {
    return arrayOf(h, std::vector<uint8_t>(bytes, 0x11));
}

struct RefusalCase {
    const char* name;
    std::vector<uint8_t> array;
};
// GoogleTest prints the parameter through this when a case fails; without it the report would dump
// the raw vector.
std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.name; }

// The fixture brings the converter and WithParamInterface only the parameter. TestWithParam would
// bring in a second ::testing::Test base.
class Refusals : public ConverterTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, GiveAFailureAndNoArray) {
    // The target has the layout of the good array below, so that array should pass through
    // unchanged.
    ASSERT_EQ(converter_->SetTargetFormat(44100, 2, 16, 0), S_OK);
    HRESULT hr = S_OK;
    Convert(GetParam().array, &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_FALSE(LastErrorDescription().empty());
    // The object is not left broken by what it refused.
    const auto good = WithFrames(Header{.channels = 2, .rate = 44100, .bits = 16}, 8);
    // Two frames of 4 bytes, already in the target format, must come back byte for byte, header
    // included.
    EXPECT_EQ(Convert(good, &hr), good);
    EXPECT_EQ(hr, S_OK);
}

// Apart from the empty and cut arrays, rows keep the rest consistent so that one fault decides.
// PartialFrame has 4-byte frames and 6 bytes, leaving 2 over; NineChannels has 36 bytes, two whole
// frames of 18; BlockAlignMismatch has 12 bytes, which both the true 4 and the claimed 6 divide.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        RefusalCase{"Empty", {}},
        RefusalCase{"TenBytes", Truncated(headerBytes(Header{}), 10)},
        RefusalCase{"HeaderCutAtSeventeen", Truncated(headerBytes(Header{}), 17)},
        RefusalCase{"CbSizeBeyondTheArray", Truncated(headerBytes(Header{.cbSize = 40}), 30)},
        RefusalCase{"ExtensibleCut", Truncated(headerBytes(Header{.tag = kExtensible}), 30)},
        RefusalCase{"ExtensibleWithShortCbSize", headerBytes(Header{.tag = kExtensible, .cbSize = 10})},
        RefusalCase{"PartialFrame", WithFrames(Header{.channels = 2, .bits = 16}, 6)},
        RefusalCase{"PartialFrameOf24Bits", WithFrames(Header{.channels = 1, .bits = 24}, 4)},
        RefusalCase{"UnknownTag", WithFrames(Header{.tag = 2}, 8)},
        RefusalCase{"UnknownSubFormat", WithFrames(Header{.tag = kExtensible, .sub = Sub::Other}, 8)},
        RefusalCase{"TwelveBits", WithFrames(Header{.channels = 1, .bits = 12, .blockAlign = 2}, 8)},
        RefusalCase{"NoChannels", WithFrames(Header{.channels = 0, .blockAlign = 0}, 0)},
        RefusalCase{"NineChannels", WithFrames(Header{.channels = 9}, 36)},
        RefusalCase{"RateBelowRange", WithFrames(Header{.rate = 7999}, 8)},
        RefusalCase{"RateAboveRange", WithFrames(Header{.rate = 192001}, 8)},
        RefusalCase{"BlockAlignMismatch", WithFrames(Header{.channels = 2, .bits = 16, .blockAlign = 6}, 12)}),
    [](const auto& info) { return std::string(info.param.name); });

// What the caller hands over is not an audio array at all.
TEST_F(ConverterTest, RefusesWhatIsNotAByteVector) {
    ASSERT_EQ(converter_->SetTargetFormat(44100, 2, 16, 0), S_OK);
    // Each bound is an element count and a lower bound: 4 by 8 bytes, the right element type in
    // the wrong number of dimensions. The array of longs is the reverse case.
    SAFEARRAYBOUND bounds[2] = {{4, 0}, {8, 0}};
    atl::SafeArrayPtr twoDimensions(SafeArrayCreate(VT_UI1, 2, bounds));
    atl::SafeArrayPtr longs(SafeArrayCreateVector(VT_I4, 0, 16));
    SAFEARRAY* none = nullptr;
    for (SAFEARRAY* array : {twoDimensions.get(), longs.get(), none}) {
        // A local copy is passed by address, so the smart pointers keep ownership of their arrays.
        SAFEARRAY* in = array;
        // A non-null marker that is never dereferenced. It makes the null check below prove that
        // the call cleared the output itself.
        SAFEARRAY* out = reinterpret_cast<SAFEARRAY*>(0x1);
        EXPECT_TRUE(FAILED(converter_->ConvertArray(&in, &out)));
        EXPECT_EQ(out, nullptr);
    }
    SAFEARRAY* out = nullptr;
    // Here the pointer to the array is null, unlike the loop's valid pointer to a null array, and
    // the exact code is required.
    EXPECT_EQ(converter_->ConvertArray(nullptr, &out), E_POINTER);
    SAFEARRAY* in = longs.get();
    // The longs were refused above for their type, yet E_POINTER is expected: a missing output
    // pointer takes precedence.
    EXPECT_EQ(converter_->ConvertArray(&in, nullptr), E_POINTER);
}

TEST_F(ConverterTest, RefusesToConvertBeforeATargetIsSet) {
    HRESULT hr = S_OK;
    // Eight bytes are two whole default frames, so only the missing target can be the reason.
    Convert(arrayOf(Header{}, std::vector<uint8_t>(8)), &hr);
    EXPECT_TRUE(FAILED(hr));
}

struct TargetCase {
    const char* name;
    LONG rate, channels, bits, mask;
};
std::ostream& operator<<(std::ostream& os, const TargetCase& c) { return os << c.name; }

class Targets : public ConverterTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(Targets, OutsideTheRangeAreRefusedAndTheOldOneStays) {
    const auto& c = GetParam();
    // This target differs from the rows below in rate, channels and bits, so a partly applied
    // refusal would change the output.
    ASSERT_EQ(converter_->SetTargetFormat(22050, 1, 8, 0), S_OK);
    EXPECT_EQ(converter_->SetTargetFormat(c.rate, c.channels, c.bits, c.mask), E_INVALIDARG);
    const auto out = Convert(arrayOf(Header{.channels = 2, .rate = 22050, .bits = 16}, std::vector<uint8_t>(40)));
    // The 40 input bytes are 10 stereo 16-bit frames. At an equal rate they become 10 mono samples
    // of one byte each behind the 18-byte header.
    ASSERT_EQ(out.size(), 18u + 10u) << "still 22050 Hz mono 8-bit";
}

INSTANTIATE_TEST_SUITE_P(Table, Targets,
                         ::testing::Values(TargetCase{"RateZero", 0, 2, 16, 0},
                                           TargetCase{"RateTooHigh", 384000, 2, 16, 0},
                                           TargetCase{"NoChannels", 44100, 0, 16, 0},
                                           TargetCase{"NineChannels", 44100, 9, 16, 0},
                                           TargetCase{"TwelveBits", 44100, 2, 12, 0},
                                           TargetCase{"NegativeBits", 44100, 2, -16, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zem::compress::test
