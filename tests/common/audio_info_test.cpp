/*
 * Checks that an audio info COM object reports its owner's record as it stands at the time of each
 * call. A test creates an owner, sets its type mode, fills the record directly and compares a
 * reading taken through the interface with a zero reading amended for the case. Mode 1 delivers
 * the four VARIANT properties as VT_I4 and mode 2 as VT_I8. Other tests cover lifetime, COM
 * identity, null results and string ownership. Wherever the object is requested from an owner,
 * Create has been called on that owner first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "audio_info_reading.h"
#include "common/audio_info_owner.h"

namespace {

using zem::AudioInfoOwner;
using zem::AudioInfoRecord;
using zem::atl::ComPtr;
using zem::test::AudioInfoReading;
using zem::test::ReadAudioInfo;
using zem::test::ZeroReading;

// A failed get is recorded but does not stop the test.
ComPtr<IAudioInfo> AudioInfoOf(const AudioInfoOwner& owner) {
    ComPtr<IAudioInfo> info;
    EXPECT_EQ(owner.GetAudioInfo(info.put()), S_OK);
    return info;
}

// If the read fails, r keeps its VT_EMPTY types, which match neither form of ZeroReading, so a
// comparison by the caller fails as well.
AudioInfoReading Read(IAudioInfo* info) {
    AudioInfoReading r;
    EXPECT_TRUE(ReadAudioInfo(info, &r));
    return r;
}

// fill edits the record and expect edits the zero reading, so a row states only what differs from
// a blank record.
struct PropertyCase {
    const char* what;
    std::function<void(AudioInfoRecord&)> fill;
    LONG mode;
    std::function<void(AudioInfoReading&)> expect;  // applied to ZeroReading(type of the mode)
};

// The figures agree with one another: 215000 ms at 44100 Hz is 9481500 samples, and at 4 bytes
// each that is 37926000 bytes.
void Stereo128(AudioInfoRecord& r) {
    r.SampleRate = 44100;
    r.Bitrate = 128.0;
    r.Channels = 2;
    r.ChannelsMask = 0x3;
    r.SampleSize = 16;
    r.FormatTag = 0x162;
    r.BlockAlign = 4;
    r.CompressRate = 1.0;
    r.Duration = 215000.0;
    r.Samples = 9481500;
    r.Size = 37926000;
    r.Position = 4096;
}

// Leaves the VARIANT types alone, so it can be applied to a zero reading of either mode.
void Stereo128Expected(AudioInfoReading& e) {
    e.sampleRate = 44100;
    e.bitrate = 128;
    e.channels = 2;
    e.channelsMask = 0x3;
    e.sampleSize = 16;
    e.formatTag = 0x162;
    e.blockAlign = 4;
    e.compressRate = 1.0;
    e.duration = 215000;
    e.samples = 9481500;
    e.size = 37926000;
    e.position = 4096;
    e.formatString = u"WMA: 128 kbps, 44100 Hz,  Stereo, 16 bits, ";
}

const PropertyCase kPropertyCases[] = {
    {"fresh owner", [](AudioInfoRecord&) {}, 2, [](AudioInfoReading&) {}},
    {"fresh owner in mode 1", [](AudioInfoRecord&) {}, 1, [](AudioInfoReading&) {}},
    {"every field of an open stream", Stereo128, 2, Stereo128Expected},
    {"bit rate and duration truncated toward zero",
     [](AudioInfoRecord& r) {
         // Rounding would give 128 and 60000 here. The format string must show the truncated rate
         // too.
         r.Bitrate = 127.999;
         r.Duration = 59999.9;
     },
     2,
     [](AudioInfoReading& e) {
         e.bitrate = 127;
         e.duration = 59999;
         e.formatString = u"WMA: 127 kbps,  Channels 0 ( ), ";
     }},
    {"negative duration truncated toward zero", [](AudioInfoRecord& r) { r.Duration = -0.9; }, 2,
     [](AudioInfoReading&) {}},
    {"block align below 1 answers 1", [](AudioInfoRecord& r) { r.BlockAlign = -7; }, 2, [](AudioInfoReading&) {}},
    {"compress rate below 1 answers 1", [](AudioInfoRecord& r) { r.CompressRate = 0.5; }, 2,
     [](AudioInfoReading&) {}},
    {"compress rate above 1 kept",
     [](AudioInfoRecord& r) {
         r.CompressRate = 11.025;
         r.BlockAlign = 1;
     },
     2, [](AudioInfoReading& e) { e.compressRate = 11.025; }},
    {"NaN compress rate passes through",
     [](AudioInfoRecord& r) { r.CompressRate = std::numeric_limits<double>::quiet_NaN(); }, 2,
     [](AudioInfoReading& e) { e.compressRate = std::numeric_limits<double>::quiet_NaN(); }},
    {"mask bits returned as they are",
     [](AudioInfoRecord& r) {
         r.Channels = 6;
         // The low six bits give the six speaker names in the text. The top bit adds no name but
         // must survive in the returned mask, which is negative as a LONG.
         r.ChannelsMask = 0x8000003F;
     },
     2,
     [](AudioInfoReading& e) {
         e.channels = 6;
         e.channelsMask = static_cast<LONG>(0x8000003F);
         e.formatString = u"WMA:  Channels 6 ( FL FC FR LFE BL BR ), ";
     }},
    {"64-bit values in mode 1 read as their low half",
     [](AudioInfoRecord& r) {
         // 0x100000005 is 4294967296 + 5, so its low half is 5, and 4294967301.0 is the same
         // number as a double. The low half of -1 has every bit set and still reads as -1.
         r.Samples = 0x100000005LL;
         r.Size = 0x100000005LL;
         r.Position = -1;
         r.Duration = 4294967301.0;
     },
     1,
     [](AudioInfoReading& e) {
         e.samples = e.size = e.duration = 5;
         e.position = -1;
     }},
    {"64-bit values in mode 2 read whole",
     [](AudioInfoRecord& r) {
         // The same record as in the row before, so the mode alone accounts for the different
         // answers.
         r.Samples = 0x100000005LL;
         r.Size = 0x100000005LL;
         r.Position = -1;
         r.Duration = 4294967301.0;
     },
     2,
     [](AudioInfoReading& e) {
         e.samples = e.size = e.duration = 0x100000005LL;
         e.position = -1;
     }},
};

class AudioInfoProperties : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(AudioInfoProperties, ReadTheOwnersRecord) {
    const PropertyCase& c = GetParam();
    AudioInfoOwner owner;
    ASSERT_EQ(owner.Create(), S_OK);
    ASSERT_EQ(owner.PutVariantTypeRangeMode(c.mode), S_OK);
    c.fill(owner.Record());
    // Starts from the types that belong to the mode; the case then changes only values.
    AudioInfoReading expected = ZeroReading(c.mode == 1 ? VT_I4 : VT_I8);
    c.expect(expected);
    EXPECT_EQ(Read(AudioInfoOf(owner).get()), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, AudioInfoProperties, ::testing::ValuesIn(kPropertyCases),
                         [](const auto& info) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // so two rows must not differ in punctuation alone. The cast keeps
                             // the argument of isalnum in range where char is signed.
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(AudioInfoObject, AReferenceKeptFromBeforeSeesLaterChangesAndModeChanges) {
    AudioInfoOwner owner;
    ASSERT_EQ(owner.Create(), S_OK);
    // Taken while the record is still blank and used for every read below, so values or a mode
    // copied when the object was made would show up as stale.
    ComPtr<IAudioInfo> early = AudioInfoOf(owner);
    EXPECT_EQ(Read(early.get()), ZeroReading(VT_I8));

    Stereo128(owner.Record());
    AudioInfoReading expected = ZeroReading(VT_I8);
    Stereo128Expected(expected);
    EXPECT_EQ(Read(early.get()), expected);

    ASSERT_EQ(owner.PutVariantTypeRangeMode(1), S_OK);
    VARIANT duration;
    VariantInit(&duration);
    ASSERT_EQ(early->get_Duration(&duration), S_OK);
    EXPECT_EQ(duration.vt, VT_I4);
    EXPECT_EQ(duration.lVal, 215000);
}

TEST(AudioInfoObject, OwnerModePutIsClampedAndFollowedByTheObject) {
    // Each pair is the value put and the value kept. Out-of-range values are pulled to the nearer
    // of 1 and 2, and the put still returns S_OK.
    const std::pair<LONG, LONG> cases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 2}, {0x7FFFFFFF, 2}};
    AudioInfoOwner owner;
    ASSERT_EQ(owner.Create(), S_OK);
    ComPtr<IAudioInfo> info = AudioInfoOf(owner);
    LONG stored = 0;
    ASSERT_EQ(owner.GetVariantTypeRangeMode(&stored), S_OK);
    // A new owner starts in mode 2, which is why a fresh object answers with VT_I8.
    EXPECT_EQ(stored, 2);
    for (auto [put, kept] : cases) {
        EXPECT_EQ(owner.PutVariantTypeRangeMode(put), S_OK);
        ASSERT_EQ(owner.GetVariantTypeRangeMode(&stored), S_OK);
        EXPECT_EQ(stored, kept) << put;
        VARIANT v;
        VariantInit(&v);
        // info was obtained before the loop, so the object has to follow each mode change without
        // being fetched again.
        ASSERT_EQ(info->get_Position(&v), S_OK);
        EXPECT_EQ(v.vt, kept == 1 ? VT_I4 : VT_I8) << put;
    }
}

TEST(AudioInfoObject, EveryGetOfTheOwnerGivesTheSameObject) {
    AudioInfoOwner owner;
    ASSERT_EQ(owner.Create(), S_OK);
    ComPtr<IUnknown> first, second;
    // COM promises a stable pointer per object only for IUnknown, so identity is compared through
    // that interface. Holding first keeps its address from being reused before second is fetched.
    ASSERT_EQ(AudioInfoOf(owner)->QueryInterface(IID_IUnknown, first.put_void()), S_OK);
    ASSERT_EQ(AudioInfoOf(owner)->QueryInterface(IID_IUnknown, second.put_void()), S_OK);
    EXPECT_EQ(first.get(), second.get());
}

TEST(AudioInfoObject, OutlivingItsOwnerAnswersZerosAndNeverReadsTheFreedRecord) {
    ComPtr<IAudioInfo> kept;
    {
        // On the heap, so that a read after the owner is gone is a use after free that ASan sees.
        auto owner = std::make_unique<AudioInfoOwner>();
        ASSERT_EQ(owner->Create(), S_OK);
        // Mode 1 is chosen because an object that never had an owner answers VT_I8; VT_I4 at the
        // end therefore shows that the mode outlived the owner.
        ASSERT_EQ(owner->PutVariantTypeRangeMode(1), S_OK);
        // Non-zero values give the final check its meaning: a leftover copy of the record would
        // answer 44100 where 0 is expected.
        Stereo128(owner->Record());
        kept = AudioInfoOf(*owner);
    }
    // The detached object keeps the last mode its owner gave it.
    EXPECT_EQ(Read(kept.get()), ZeroReading(VT_I4));
}

TEST(AudioInfoObject, UnattachedObjectAnswersZerosAsVtI8) {
    zem::AudioInfoObject* made = nullptr;
    ASSERT_EQ(zem::atl::CreateDirect(&made), S_OK);
    ComPtr<IAudioInfo> info(made);
    EXPECT_FALSE(made->IsAttached());
    // An owner stores only 1 or 2, so 0 marks an object that was never given a mode; its values
    // are still typed VT_I8.
    EXPECT_EQ(made->VariantTypeRangeMode(), 0);
    EXPECT_EQ(Read(info.get()), ZeroReading(VT_I8));
}

TEST(AudioInfoObject, PositionResultTouchesOnlyTypeAndValue) {
    AudioInfoOwner owner;
    ASSERT_EQ(owner.Create(), S_OK);
    owner.Record().Position = 0x100000005LL;
    ASSERT_EQ(owner.PutVariantTypeRangeMode(1), S_OK);
    VARIANT v;
    // The fill pattern makes untouched bytes visible. The reserved words must still hold it after
    // the call, so the getter may not clear the whole VARIANT.
    std::memset(&v, 0xAB, sizeof v);
    ASSERT_EQ(AudioInfoOf(owner)->get_Position(&v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 5);
    // All 64 bits are written even though the type says VT_I4; lVal overlays the low half, which
    // is the 5 seen above.
    EXPECT_EQ(v.llVal, 0x100000005LL);
    EXPECT_EQ(v.wReserved1, 0xABAB);
    EXPECT_EQ(v.wReserved2, 0xABAB);
    EXPECT_EQ(v.wReserved3, 0xABAB);
}

TEST(AudioInfoObject, InterfacesAnswered) {
    const struct {
        const char* what;
        const IID* iid;
        HRESULT hr;
    } cases[] = {
        {"IUnknown", &IID_IUnknown, S_OK},
        {"IAudioInfo", &IID_IAudioInfo, S_OK},
        {"IDispatch", &IID_IDispatch, S_OK},
        {"IObjectWithSite", &IID_IObjectWithSite, S_OK},
        {"ISupportErrorInfo", &IID_ISupportErrorInfo, E_NOINTERFACE},
        {"IClassFactory", &IID_IClassFactory, E_NOINTERFACE},
    };
    AudioInfoOwner owner;
    ASSERT_EQ(owner.Create(), S_OK);
    ComPtr<IAudioInfo> info = AudioInfoOf(owner);
    ComPtr<IUnknown> identity;
    // The reference pointer that every granted interface must lead back to.
    ASSERT_EQ(info->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    for (const auto& c : cases) {
        ComPtr<IUnknown> got;
        EXPECT_EQ(info->QueryInterface(*c.iid, got.put_void()), c.hr) << c.what;
        // got starts empty for each row, so this shows that a refusal hands out no pointer.
        if (FAILED(c.hr)) {
            EXPECT_EQ(got.get(), nullptr) << c.what;
            continue;
        }
        ComPtr<IUnknown> back;
        ASSERT_EQ(got->QueryInterface(IID_IUnknown, back.put_void()), S_OK);
        // An interface served by some separate object would give a different IUnknown here.
        EXPECT_EQ(back.get(), identity.get()) << c.what;
    }
}

TEST(AudioInfoObject, NullResultPointersAreRefused) {
    AudioInfoOwner owner;
    ASSERT_EQ(owner.Create(), S_OK);
    ComPtr<IAudioInfo> info = AudioInfoOf(owner);
    using LongGet = HRESULT (IAudioInfo::*)(LONG*);
    using VariantGet = HRESULT (IAudioInfo::*)(VARIANT*);
    // Getters with the same signature share a loop through member pointers; the two with other
    // result types are called one by one below.
    for (LongGet get : {&IAudioInfo::get_SampleRate, &IAudioInfo::get_Bitrate, &IAudioInfo::get_Channels,
                        &IAudioInfo::get_SampleSize, &IAudioInfo::get_FormatTag, &IAudioInfo::get_BlockAlign,
                        &IAudioInfo::get_ChannelsMask})
        EXPECT_EQ((info.get()->*get)(nullptr), E_POINTER);
    for (VariantGet get :
         {&IAudioInfo::get_Duration, &IAudioInfo::get_Samples, &IAudioInfo::get_Size, &IAudioInfo::get_Position})
        EXPECT_EQ((info.get()->*get)(nullptr), E_POINTER);
    EXPECT_EQ(info->get_FormatString(nullptr), E_POINTER);
    EXPECT_EQ(info->get_CompressRate(nullptr), E_POINTER);
    EXPECT_EQ(owner.GetAudioInfo(nullptr), E_POINTER);
    EXPECT_EQ(owner.GetVariantTypeRangeMode(nullptr), E_POINTER);
}

TEST(AudioInfoObject, FormatStringIsAFreshCopyEveryTime) {
    AudioInfoOwner owner;
    ASSERT_EQ(owner.Create(), S_OK);
    Stereo128(owner.Record());
    ComPtr<IAudioInfo> info = AudioInfoOf(owner);
    BSTR first = nullptr, second = nullptr;
    ASSERT_EQ(info->get_FormatString(&first), S_OK);
    ASSERT_EQ(info->get_FormatString(&second), S_OK);
    // The caller frees each string, so both calls returning one buffer would mean a double free
    // below.
    EXPECT_NE(first, second);
    EXPECT_EQ(SysStringByteLen(first), SysStringByteLen(second));
    EXPECT_EQ(std::u16string(first, SysStringLen(first)), u"WMA: 128 kbps, 44100 Hz,  Stereo, 16 bits, ");
    SysFreeString(first);
    SysFreeString(second);
}

TEST(AudioInfoObject, ObjectsHoldTheModuleLockForTheirLife) {
    // Later counts are compared with this one, since other objects in the process may hold the
    // lock already.
    const LONG before = zem::atl::ThisModule().LockCount();
    ComPtr<IAudioInfo> kept;
    {
        AudioInfoOwner owner;
        ASSERT_EQ(owner.Create(), S_OK);
        // Create brings the count up by exactly one.
        EXPECT_EQ(zem::atl::ThisModule().LockCount(), before + 1);
        kept = AudioInfoOf(owner);
    }
    // The owner is gone, but kept still refers to the object, so the count falls only once Reset
    // drops that last reference.
    EXPECT_EQ(zem::atl::ThisModule().LockCount(), before + 1);
    kept.Reset();
    EXPECT_EQ(zem::atl::ThisModule().LockCount(), before);
}

TEST(AudioInfoOwner, StreamNameIsOwnedByTheRecord) {
    AudioInfoOwner owner;
    // The test frees neither string, because each call passes ownership on. No Create is needed to
    // use the record.
    owner.SetStreamName(SysAllocString(u"Audio Stream"));
    owner.SetStreamName(SysAllocString(u"Second"));  // the first is freed here (ASan watches)
    EXPECT_EQ(std::u16string(owner.Record().StreamName), u"Second");
}

}  // namespace
