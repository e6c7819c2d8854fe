/*
 * Checks the conversion between GUIDs and their braced text in both directions. Formatting is
 * tested with a caller's buffer and with task memory, parsing with upper-case and lower-case
 * digits and with a table of malformed texts.
 */
#include "test_support.h"

#include <gtest/gtest.h>

using namespace ole_test;

namespace {

TEST(GuidText, FormatsUpperCaseWithBraces) {
    // 32 digits, 4 hyphens and 2 braces make 38 characters; the terminator makes 39, which is also
    // the returned count. One element less gives 0.
    OLECHAR buffer[39];
    ASSERT_EQ(StringFromGUID2(IID_IErrorInfo, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), u"{1CF2B120-547D-101B-8E65-08002B2BD119}");
    EXPECT_EQ(StringFromGUID2(IID_IErrorInfo, buffer, 38), 0);
}

TEST(GuidText, TaskMemoryTextRoundTrips) {
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(IID_IConnectionPoint, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{B196B286-BAB4-101A-B69C-00AA00341D07}");
    CLSID parsed{};
    EXPECT_EQ(CLSIDFromString(text, &parsed), S_OK);
    EXPECT_EQ(parsed, IID_IConnectionPoint);
    // The text was allocated for the caller and has to be freed before the pointer is used again.
    CoTaskMemFree(text);
    ASSERT_EQ(StringFromIID(IID_IUnknown, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{00000000-0000-0000-C000-000000000046}");
    CoTaskMemFree(text);
}

TEST(GuidText, AcceptsLowerCase) {
    IID parsed{};
    ASSERT_EQ(IIDFromString(u"{1cf2b120-547d-101b-8e65-08002b2bd119}", &parsed), S_OK);
    EXPECT_EQ(parsed, IID_IErrorInfo);
}

class MalformedGuidText : public testing::TestWithParam<const char16_t*> {};

TEST_P(MalformedGuidText, IsAClassStringError) {
    // Holds a known GUID beforehand, to show that a failed parse leaves the output untouched.
    CLSID parsed = IID_IDispatch;
    EXPECT_EQ(CLSIDFromString(GetParam(), &parsed), CO_E_CLASSSTRING);
    EXPECT_EQ(parsed, IID_IDispatch);
}

// Each text breaks one rule: empty or nearly so, no braces, a digit too few or too many, text
// after the brace, a missing hyphen, a digit that is not hexadecimal, a wrong separator, and a
// plain name.
INSTANTIATE_TEST_SUITE_P(GuidText, MalformedGuidText,
                         testing::Values(u"", u"{}", u"1CF2B120-547D-101B-8E65-08002B2BD119",
                                         u"{1CF2B120-547D-101B-8E65-08002B2BD11}",
                                         u"{1CF2B120-547D-101B-8E65-08002B2BD1199}",
                                         u"{1CF2B120-547D-101B-8E65-08002B2BD119}x",
                                         u"{1CF2B120-547D-101B-8E6508002B2BD119}",
                                         u"{1CF2B12G-547D-101B-8E65-08002B2BD119}",
                                         u"{1CF2B120_547D-101B-8E65-08002B2BD119}",
                                         u"ZemAudioFileWMA3.AudioFileWMA3"));

}  // namespace
