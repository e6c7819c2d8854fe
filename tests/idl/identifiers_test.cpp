// Identifiers and registration facts from the generated header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZemAudioFileWMA3.h"

namespace {

// Pairs an identifier with its spelling, so that a failed comparison can say which two collided.
struct NamedGuid {
    const char* name;
    const GUID* guid;
};

// The distinctness test sees only what is listed here, so a new identifier needs a row of its own.
const NamedGuid kAll[] = {
    {"LIBID_ZemAudioFileWMA3Lib", &LIBID_ZemAudioFileWMA3Lib},
    {"CLSID_AudioFileWMA3", &CLSID_AudioFileWMA3},
    {"CLSID_AudioFileWMAInformation3", &CLSID_AudioFileWMAInformation3},
    {"CLSID_AudioBroadcastServiceWMA3", &CLSID_AudioBroadcastServiceWMA3},
    {"CLSID_AudioInfo", &CLSID_AudioInfo},
    {"IID_IAudioFileWMA3", &IID_IAudioFileWMA3},
    {"IID_IAudioInfo", &IID_IAudioInfo},
    {"IID_IAudioFormatWMA", &IID_IAudioFormatWMA},
    {"IID_IAudioFormat", &IID_IAudioFormat},
    {"IID_IAudioBroadcastServiceWMA3", &IID_IAudioBroadcastServiceWMA3},
    {"IID_IAudioFileWMAInformation3", &IID_IAudioFileWMAInformation3},
    {"DIID__IAudioBroadcastServiceWMA3Events", &DIID__IAudioBroadcastServiceWMA3Events},
    // The component's identifiers must not collide with the standard ones either.
    {"GUID_NULL", &GUID_NULL},
    {"IID_IUnknown", &IID_IUnknown},
    {"IID_IDispatch", &IID_IDispatch},
    {"IID_IClassFactory", &IID_IClassFactory},
    {"IID_ISupportErrorInfo", &IID_ISupportErrorInfo},
    {"IID_IConnectionPointContainer", &IID_IConnectionPointContainer},
};

TEST(Identifiers, AreAllDistinct) {
    for (size_t i = 0; i < std::size(kAll); ++i) {
        // Starting at i + 1 compares each pair once and never an entry with itself; 18 entries
        // make 153 comparisons.
        for (size_t j = i + 1; j < std::size(kAll); ++j) {
            EXPECT_NE(*kAll[i].guid, *kAll[j].guid) << kAll[i].name << " == " << kAll[j].name;
        }
    }
}

TEST(Identifiers, EachInterfaceNamesItsOwnIid) {
    // These compare addresses, not values: iid has to refer to the named constant itself, and a
    // separate copy with equal bytes would fail.
    EXPECT_EQ(&IAudioFileWMA3::iid, &IID_IAudioFileWMA3);
    EXPECT_EQ(&IAudioInfo::iid, &IID_IAudioInfo);
    EXPECT_EQ(&IAudioFormatWMA::iid, &IID_IAudioFormatWMA);
    EXPECT_EQ(&IAudioFormat::iid, &IID_IAudioFormat);
    EXPECT_EQ(&IAudioBroadcastServiceWMA3::iid, &IID_IAudioBroadcastServiceWMA3);
    EXPECT_EQ(&IAudioFileWMAInformation3::iid, &IID_IAudioFileWMAInformation3);
    EXPECT_EQ(&_IAudioBroadcastServiceWMA3Events::iid, &DIID__IAudioBroadcastServiceWMA3Events);
}

// Turns null into an empty string, so a missing text shows up as a failed comparison instead of a
// null dereference.
std::u16string text(const OLECHAR* s) { return s ? std::u16string(s) : std::u16string(); }

// A null defaultSource means that the class is expected to have no event interface.
struct CoclassExpectation {
    const CLSID* clsid;
    const char16_t* name;
    const char16_t* description;
    const IID* defaultInterface;
    const IID* defaultSource;
};

// In library order, which is also the order the type library lists them.
const CoclassExpectation kCoclasses[] = {
    {&CLSID_AudioFileWMA3, u"AudioFileWMA3", u"AudioFileWMA3 Class", &IID_IAudioFileWMA3, nullptr},
    {&CLSID_AudioBroadcastServiceWMA3, u"AudioBroadcastServiceWMA3", u"AudioBroadcastServiceWMA3 Class",
     &IID_IAudioBroadcastServiceWMA3, &DIID__IAudioBroadcastServiceWMA3Events},
    {&CLSID_AudioFileWMAInformation3, u"AudioFileWMAInformation3", u"AudioFileWMAInformation3 Class",
     &IID_IAudioFileWMAInformation3, nullptr},
    {&CLSID_AudioInfo, u"AudioInfo", u"AudioInfo Class", &IID_IAudioInfo, nullptr},
};

TEST(RegistrationFacts, ListEveryCoclassWithItsInterfaces) {
    namespace lib = ZemAudioFileWMA3Lib;
    // Fatal, because the loop indexes both tables with the same i and would otherwise run past the
    // shorter one. It also catches a coclass that was added to only one of them.
    ASSERT_EQ(std::size(lib::coclasses), std::size(kCoclasses));
    for (size_t i = 0; i < std::size(kCoclasses); ++i) {
        const auto& fact = lib::coclasses[i];
        const auto& want = kCoclasses[i];
        // Adds the row number to each failure in this pass, since the messages alone do not tell
        // which coclass was being compared.
        SCOPED_TRACE(i);
        // The pointers are followed here, so equal values are enough, unlike in the address checks
        // on iid.
        EXPECT_EQ(*fact.clsid, *want.clsid);
        EXPECT_EQ(text(fact.name), want.name);
        EXPECT_EQ(text(fact.description), want.description);
        EXPECT_EQ(*fact.defaultInterface, *want.defaultInterface);
        // The source is checked both ways: where one is expected, null is ruled out before it is
        // followed, and where none is expected, a stray one fails.
        if (want.defaultSource) {
            ASSERT_NE(fact.defaultSource, nullptr);
            EXPECT_EQ(*fact.defaultSource, *want.defaultSource);
        } else {
            EXPECT_EQ(fact.defaultSource, nullptr);
        }
    }
}

TEST(RegistrationFacts, DescribeTheLibrary) {
    namespace lib = ZemAudioFileWMA3Lib;
    EXPECT_EQ(lib::libid, LIBID_ZemAudioFileWMA3Lib);
    EXPECT_EQ(lib::versionMajor, 1);
    EXPECT_EQ(lib::versionMinor, 0);
    EXPECT_EQ(text(lib::helpString), u"ZemAudioFileWMA 3.0 Type Library");
    std::vector<std::u16string> names;
    // Gathering the names first lets one comparison check their number, order and spelling. The
    // event interface belongs to this list as well.
    for (const auto& fact : lib::interfaces) names.push_back(text(fact.name));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"IAudioFileWMA3", u"IAudioInfo", u"IAudioFormatWMA",
                                                   u"IAudioFormat", u"_IAudioBroadcastServiceWMA3Events",
                                                   u"IAudioBroadcastServiceWMA3", u"IAudioFileWMAInformation3"}));
}

}  // namespace
