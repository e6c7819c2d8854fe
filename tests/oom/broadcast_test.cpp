// The broadcast service's methods that allocate, made to fail at each of their allocations in turn.
#include <gtest/gtest.h>

#include "broadcast_support.h"
#include "common/errors.h"
#include "sweep.h"

namespace zem::broadcast::test {
namespace {

using atl::Bstr;
using atl::SafeArrayPtr;
using oom::run;
using oom::Sweep;

class BroadcastOutOfMemory : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prepareHost(); }

    ComPtr<IAudioBroadcastServiceWMA3> service_;
    ComPtr<IAudioFormatWMA> format_;
};

// What the service says when a step of the runtime's fails, whatever the reason.
const std::set<HRESULT> kRuntimeFailures = {ZEM_E_CODEC, ZEM_E_UNEXPECTED};

TEST_F(BroadcastOutOfMemory, Creating) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"ZemAudioFileWMA3.AudioBroadcastServiceW", &clsid), S_OK);
    run({"CoCreateInstance", [] {},
         [&] {
             return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioBroadcastServiceWMA3,
                                     service_.put_void());
         },
         // Without its runtime objects, converter or AudioInfo object the service says it cannot work here.
         {zem::ZEM_E_NOT_INSTALLED, zem::ZEM_E_CODEC, CLASS_E_CLASSNOTAVAILABLE, REGDB_E_CLASSNOTREG},
         [&] { service_ = nullptr; }});
}

TEST_F(BroadcastOutOfMemory, ChoosingTheFormatAndStarting) {
    auto made = [&] {
        service_ = createService();
        format_ = broadcastFormat();
    };
    auto gone = [&] {
        service_ = nullptr;
        format_ = nullptr;
    };
    Sweep setFormat{"SetFormat", made, [&] { return service_->SetFormat(format_.get()); }, kRuntimeFailures, gone};
    // What the format object cannot answer (its own allocation failing) keeps the value before: the
    // profile it did hand over is the one the service starts with.
    setFormat.earned = [&] {
        ASSERT_EQ(service_->Start(freePort(), 44100, 2, 16), S_OK);
        EXPECT_EQ(snapshot(service_.get()).status, 2);
        EXPECT_EQ(service_->Stop(), S_OK);
    };
    run(setFormat);

    auto formatted = [&] {
        made();
        ASSERT_EQ(service_->SetFormat(format_.get()), S_OK);
    };
    Sweep start{"Start", formatted, [&] { return service_->Start(freePort(), 44100, 2, 16); }, kRuntimeFailures, gone};
    // Start does not look at what the timer's marshalling and thread answer: without them the
    // broadcast still runs and takes audio, only the host is not asked for it.
    start.earned = [&] {
        EXPECT_EQ(snapshot(service_.get()).status, 2);
        EXPECT_FALSE(hostUrl(service_.get()).empty());
        EXPECT_EQ(send(service_.get(), inputArray(441)), S_OK);
    };
    run(start);
}

TEST_F(BroadcastOutOfMemory, SendingAudioAndReadingTheService) {
    auto started = [&] {
        service_ = createService();
        ASSERT_EQ(service_->SetFormat(broadcastFormat().get()), S_OK);
        ASSERT_EQ(service_->Start(freePort(), 44100, 2, 16), S_OK);
    };
    auto gone = [&] { service_ = nullptr; };
    SafeArrayPtr direct(inputArray(4410));
    SafeArrayPtr converted(makeArray(WAVE_FORMAT_PCM, 1, 22050, 16, sinePcm(22050, 1, 2205, 440, 0.5)));
    const struct {
        const char* what;
        SAFEARRAY* array;
    } arrays[] = {{"SendAudioArray", direct.get()}, {"SendAudioArray through the converter", converted.get()}};
    for (const auto& a : arrays) {
        run({a.what, started,
             [&] {
                 SAFEARRAY* passed = a.array;
                 return service_->SendAudioArray(&passed);
             },
             kRuntimeFailures, gone});
    }
    using Text = HRESULT (STDMETHODCALLTYPE IAudioBroadcastServiceWMA3::*)(BSTR*);
    const struct {
        const char* what;
        Text getter;
    } texts[] = {{"get_HostURL", &IAudioBroadcastServiceWMA3::get_HostURL},
                 {"get_HostName", &IAudioBroadcastServiceWMA3::get_HostName},
                 {"get_HostAddress", &IAudioBroadcastServiceWMA3::get_HostAddress}};
    for (const auto& t : texts) {
        run({t.what, started,
             [&] {
                 Bstr text;
                 return (service_.get()->*t.getter)(text.put());
             },
             {}, gone});
    }
    run({"Restart", started, [&] { return service_->Restart(); }, kRuntimeFailures, gone});
}

}  // namespace
}  // namespace zem::broadcast::test
