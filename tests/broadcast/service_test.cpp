// The service object: its interfaces, the state after each operation, its host properties, the
// output format, late binding, and a host that lets go of a running broadcast.
#include <gtest/gtest.h>

#include <string>

#include "broadcast_support.h"
#include "common/errors.h"

namespace zem::broadcast::test {
namespace {

using atl::Bstr;
using atl::Variant;

// Drives a broadcast service through its COM interfaces and checks the results, properties and
// status it reports after each call. The fixture gives each of its tests a fresh service and a
// port number that nothing uses until Start receives it. Most tests then follow the order the
// service needs: SetFormat to load a profile, Start to open the port, the calls under test, and a
// snapshot to compare. The service keeps state from call to call, so the order within a test
// matters. The last test stands outside the fixture because it controls the service's lifetime
// itself and compares thread counts around it.
class Service : public ::testing::Test {
protected:
    // A fatal assertion here makes gtest skip the test body, so no test goes on to call through a
    // null service.
    void SetUp() override {
        service = createService();
        ASSERT_TRUE(service);
        port = freePort();
    }
    // Returns the result instead of asserting it, because some tests expect Start to fail. It
    // needs a SetFormat first, and the three format arguments do not decide the input format.
    HRESULT start() { return service->Start(port, 44100, 2, 16); }

    ComPtr<IAudioBroadcastServiceWMA3> service;
    int port = 0;
};

// The connection point is a separate object reached through its container, so asking the service
// itself for IConnectionPoint must fail. S_FALSE also counts as success in COM, which is why the
// error-info answers are compared exactly and not with SUCCEEDED.
TEST_F(Service, AnswersItsInterfacesAndRichErrorsOnItsOwnOnly) {
    struct Case {
        const IID* iid;
        HRESULT hr;
    } cases[] = {
        {&IID_IUnknown, S_OK},
        {&IID_IAudioBroadcastServiceWMA3, S_OK},
        {&IID_IDispatch, S_OK},
        {&IID_ISupportErrorInfo, S_OK},
        {&IID_IConnectionPointContainer, S_OK},
        {&IID_IObjectWithSite, S_OK},
        {&IID_IAudioFileWMA3, E_NOINTERFACE},
        {&IID_IConnectionPoint, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        ComPtr<IUnknown> itf;
        EXPECT_EQ(service->QueryInterface(*c.iid, itf.put_void()), c.hr) << c.iid->Data1;
    }
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(service.As(&support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IAudioBroadcastServiceWMA3), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST_F(Service, HasOneConnectionPointThatTakesOnlyEventSinks) {
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(service.As(&container), S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, point.put()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(DIID__IAudioBroadcastServiceWMA3Events, point.put()), S_OK);
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, DIID__IAudioBroadcastServiceWMA3Events));

    // A format object is no event sink.
    auto notASink = broadcastFormat();
    // Starts at a value other than the expected cookie, so the 1 checked below must have been
    // written by Advise.
    DWORD cookie = 99;
    EXPECT_EQ(point->Advise(notASink.get(), &cookie), CONNECT_E_CANNOTCONNECT);
    // Nothing is connected yet, and the first cookie handed out is 1, so 0 matches no connection.
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    auto sink = makeSink();
    ASSERT_EQ(point->Advise(sink.sink.get(), &cookie), S_OK);
    EXPECT_EQ(cookie, 1u);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    // The same cookie a second time must fail, which shows that the first Unadvise really removed
    // the connection.
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
}

// All steps act on one service, so each row's expected values are the outcome of every row above
// it. A row that is moved or inserted changes what the later ones should read.
TEST_F(Service, StatusAndRecordFollowEachOperation) {
    struct Step {
        const char* what;
        std::function<HRESULT()> run;
        HRESULT hr;
        SHORT status;
        LONG sampleRate, channels, sampleSize, formatTag, blockAlign, bitrate;
    };
    // The lambdas capture this by reference, so it has to outlive the loop that runs them.
    auto format = broadcastFormat();
    const Step steps[] = {
        {"fresh", [] { return S_OK; }, S_OK, 0, 0, 0, 0, 0, 0, 0},
        {"SetFormat", [&] { return service->SetFormat(format.get()); }, S_OK, 0, 44100, 2, 16, 0, 0, 128},
        // Start ends what ran before and clears the record: the bit rate is SetFormat's alone.
        {"Start", [&] { return start(); }, S_OK, 2, 44100, 2, 16, 354, 1, 0},
        {"SetFormat while broadcasting", [&] { return service->SetFormat(format.get()); }, ZEM_E_BUSY, 2, 44100, 2, 16,
         354, 1, 0},
        {"Restart", [&] { return service->Restart(); }, S_OK, 2, 44100, 2, 16, 354, 1, 0},
        {"Start again", [&] { return start(); }, S_OK, 2, 44100, 2, 16, 354, 1, 0},
        {"Stop", [&] { return service->Stop(); }, S_OK, 0, 0, 0, 0, 0, 0, 0},
        {"Stop when idle", [&] { return service->Stop(); }, S_OK, 0, 0, 0, 0, 0, 0, 0},
        {"Restart when idle", [&] { return service->Restart(); }, ZEM_E_INVALID_OPERATION, 0, 0, 0, 0, 0, 0, 0},
        {"SendAudioArray when idle", [&] { return send(service.get(), inputArray(4410)); }, ZEM_E_INVALID_OPERATION, 0,
         0, 0, 0, 0, 0, 0},
        {"SetFormat when idle again", [&] { return service->SetFormat(format.get()); }, S_OK, 0, 44100, 2, 16, 0, 0,
         128},
        {"Start without a new SetFormat", [&] { return start(); }, S_OK, 2, 44100, 2, 16, 354, 1, 0},
    };
    // Building the table called nothing; the operations happen here, in row order. The checks are
    // not fatal, so one wrong step can make the steps after it fail too: look at the first label
    // reported.
    for (const Step& step : steps) {
        EXPECT_EQ(step.run(), step.hr) << step.what;
        const Snapshot s = snapshot(service.get());
        EXPECT_EQ(s.status, step.status) << step.what;
        EXPECT_EQ(s.sampleRate, step.sampleRate) << step.what;
        EXPECT_EQ(s.channels, step.channels) << step.what;
        EXPECT_EQ(s.sampleSize, step.sampleSize) << step.what;
        EXPECT_EQ(s.formatTag, step.formatTag) << step.what;
        // A cleared record reads a block alignment of 1.
        EXPECT_EQ(s.blockAlign, step.blockAlign ? step.blockAlign : 1) << step.what;
        EXPECT_EQ(s.bitrate, step.bitrate) << step.what;
        // Stays 0 in every row, since the only array sent is refused while the service is idle.
        EXPECT_EQ(s.samples, 0) << step.what;
    }
}

TEST_F(Service, FailedStartLeavesTheServiceIdleWithThePortAskedFor) {
    ASSERT_EQ(service->SetFormat(broadcastFormat().get()), S_OK);
    // Declared as a local so that the port stays occupied until the end of the test, not just for
    // the Start call.
    PortHolder taken(port);
    EXPECT_EQ(start(), ZEM_E_CODEC);
    // Taken straight after the failure: COM keeps one error object per thread, and a later call
    // could replace or clear it.
    const ErrorObject error = takeErrorObject();
    EXPECT_EQ(error.description, u"ACM audio codec is not installed.");
    EXPECT_TRUE(IsEqualGUID(error.guid, IID_IAudioBroadcastServiceWMA3));
    EXPECT_EQ(error.source, u"ZemAudioFileWMA3.AudioBroadcastServic.1");
    EXPECT_EQ(snapshot(service.get()).status, 0);
    // The requested port is kept although Start failed, while the status goes back to 0.
    EXPECT_EQ(hostPort(service.get()), port);
    EXPECT_EQ(send(service.get(), inputArray(4410)), ZEM_E_INVALID_OPERATION);
}

// The port chosen in SetUp is not known to the service until Start, hence the 0 at first. Stop
// clears the audio record but leaves the URL and the port readable.
TEST_F(Service, HostUrlAndPortBeforeAndAfter) {
    EXPECT_EQ(hostUrl(service.get()), u"");
    EXPECT_EQ(hostPort(service.get()), 0);
    ASSERT_EQ(service->SetFormat(broadcastFormat().get()), S_OK);
    ASSERT_EQ(start(), S_OK);
    const std::u16string url = hostUrl(service.get());
    const std::u16string suffix = u":" + ascii16(std::to_string(port));
    EXPECT_EQ(url.substr(0, 7), u"http://") << utf8(url);
    // The size test must come first: for a URL shorter than the suffix the subtraction would wrap
    // around and compare would throw. Being strictly longer also means that something stands
    // before the port.
    EXPECT_TRUE(url.size() > suffix.size() && url.compare(url.size() - suffix.size(), suffix.size(), suffix) == 0)
        << utf8(url);
    EXPECT_EQ(hostPort(service.get()), port);
    ASSERT_EQ(service->Stop(), S_OK);
    EXPECT_EQ(hostUrl(service.get()), url);
    EXPECT_EQ(hostPort(service.get()), port);
}

TEST_F(Service, HostNameAndAddressNameThisMachine) {
    Bstr name, address;
    ASSERT_EQ(service->get_HostName(name.put()), S_OK);
    ASSERT_EQ(service->get_HostAddress(address.put()), S_OK);
    char expected[1024] = {};
    // Passing one byte less than the zeroed buffer holds keeps the name terminated even if it
    // fills the space.
    ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
    EXPECT_EQ(name.ToUtf8(), expected);
    // Dotted IPv4: four numbers of 0 to 255.
    int parts[4] = {-1, -1, -1, -1};
    char tail = 0;
    ASSERT_EQ(std::sscanf(address.ToUtf8().c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail),
              4)
        << address.ToUtf8();
    for (int part : parts) EXPECT_TRUE(part >= 0 && part <= 255) << address.ToUtf8();
}

TEST_F(Service, StartTakesTheInputFormatFromTheProfileNotFromItsArguments) {
    ASSERT_EQ(service->SetFormat(broadcastFormat().get()), S_OK);
    // All three format arguments differ from the profile's 44100 Hz, 2 channels and 16 bits, so
    // the snapshot shows which source was used.
    ASSERT_EQ(service->Start(port, 8000, 1, 8), S_OK);
    const Snapshot s = snapshot(service.get());
    EXPECT_EQ(s.sampleRate, 44100);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.sampleSize, 16);
    // Arrays in the profile's input format pass, not ones in the arguments' format.
    EXPECT_EQ(send(service.get(), inputArray(4410)), S_OK);
    // 4410 frames in and 4410 counted: the array was taken at the profile's rate, without a change
    // in the number of frames.
    EXPECT_EQ(snapshot(service.get()).samples, 4410);
}

TEST_F(Service, StartWithoutAProfileFailsAtTheInputSearch) {
    // The port is free here, so the missing profile is what makes Start fail. The code is the same
    // one a taken port gives, so the result alone does not tell the two apart.
    EXPECT_EQ(start(), ZEM_E_CODEC);
    EXPECT_EQ(snapshot(service.get()).status, 0);
}

TEST_F(Service, SetFormatRefusalsChangeNothing) {
    // A 22050 Hz profile, unlike the 44100 that start() passes, so that a surviving profile can be
    // told from the arguments.
    ASSERT_EQ(service->SetFormat(stockFormat(u"Windows Media Audio 2 32 kbps, 22 kHz, stereo CBR").get()), S_OK);
    const Snapshot before = snapshot(service.get());
    ASSERT_EQ(before.sampleRate, 22050);
    struct Case {
        const char* what;
        ComPtr<IAudioFormatWMA> format;
        HRESULT hr;
    } cases[] = {
        {"null", nullptr, S_OK},
        {"no profile chosen", makeFormat({-1, u"", false}), S_OK},
        {"profile text that does not load", makeFormat({3, u"<profile version=\"589824\">no", false}), ZEM_E_CODEC},
        {"no profile text", makeFormat({3, u"", false}), ZEM_E_CODEC},
    };
    // The first two rows return S_OK without loading anything, so the result cannot show whether
    // the profile changed; the comparison with the earlier snapshot does. No row should change the
    // state, so one snapshot serves them all.
    for (const Case& c : cases) {
        EXPECT_EQ(service->SetFormat(c.format.get()), c.hr) << c.what;
        const Snapshot after = snapshot(service.get());
        EXPECT_EQ(after.sampleRate, before.sampleRate) << c.what;
        EXPECT_EQ(after.bitrate, before.bitrate) << c.what;
    }
    // The profile that was loaded is still the writer's.
    ASSERT_EQ(start(), S_OK);
    // Start clears the record and fills it again, so this 22050 comes from the loaded profile and
    // is not left over from SetFormat.
    EXPECT_EQ(snapshot(service.get()).sampleRate, 22050);
}

TEST_F(Service, CurrentTimeIsTheWriterClockTypedByTheRangeMode) {
    ASSERT_EQ(service->SetFormat(broadcastFormat().get()), S_OK);
    ASSERT_EQ(start(), S_OK);
    pump(std::chrono::milliseconds(120));
    struct Case {
        LONG put, mode;
        VARTYPE type;
    } cases[] = {{1, 1, VT_I4}, {2, 2, VT_I8}, {0, 1, VT_I4}, {7, 2, VT_I8}};
    for (const Case& c : cases) {
        // Values outside 1 and 2 are accepted but pulled to the nearer end: 0 reads back as 1 and
        // 7 as 2.
        ASSERT_EQ(service->put_VariantTypeRangeMode(c.put), S_OK);
        LONG mode = 0;
        EXPECT_EQ(service->get_VariantTypeRangeMode(&mode), S_OK);
        EXPECT_EQ(mode, c.mode);
        Variant time;
        ASSERT_EQ(service->get_CurrentTime(time.put()), S_OK);
        EXPECT_EQ(time.get()->vt, c.type) << c.put;
        // 100 ns units: at least the 120 ms pumped, and not a minute.
        EXPECT_GE(time.get()->llVal, 1200000) << c.put;
        EXPECT_LT(time.get()->llVal, 600000000) << c.put;
        // The AudioInfo object follows the mode.
        ComPtr<IAudioInfo> info;
        // The service hands out the same AudioInfo object each time, so its Duration has to change
        // type along with the mode set in this pass.
        ASSERT_EQ(service->get_AudioInfo(info.put()), S_OK);
        Variant duration;
        ASSERT_EQ(info->get_Duration(duration.put()), S_OK);
        EXPECT_EQ(duration.get()->vt, c.type);
    }
}

TEST_F(Service, AudioInfoIsOneObjectAndAdditionalParametersChangeNothing) {
    ComPtr<IAudioInfo> first, second;
    ASSERT_EQ(service->get_AudioInfo(first.put()), S_OK);
    ASSERT_EQ(service->get_AudioInfo(second.put()), S_OK);
    // Both references are still held, so equal addresses can only mean one object.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(service->SetAdditionalParam(Bstr(u"HighQualityResampling").get(), i4(1)), S_OK);
    Variant result;
    EXPECT_EQ(service->GetAdditionalParam(Bstr(u"anything").get(), result.put()), S_OK);
    EXPECT_EQ(result.get()->vt, VT_EMPTY);
}

TEST_F(Service, EveryMemberIsReachableLateBound) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(service.As(&dispatch), S_OK);
    struct Member {
        const char16_t* name;
        DISPID id;
    } members[] = {
        {u"_OnTimer", 0},    {u"Start", 2},       {u"Stop", 3},         {u"Restart", 4},
        {u"SendAudioArray", 5}, {u"SetFormat", 7}, {u"CurrentTime", 20}, {u"HostURL", 24},
        {u"HostAddress", 25}, {u"HostName", 26},  {u"HostPort", 27},    {u"Status", 29},
        {u"AudioInfo", 30},  {u"VariantTypeRangeMode", 100}, {u"SetAdditionalParam", 180},
        {u"GetAdditionalParam", 181},
    };
    for (const Member& m : members) {
        LPOLESTR name = const_cast<LPOLESTR>(m.name);
        // Must not start at 0, because that is the real id of _OnTimer and a lookup that wrote
        // nothing would then pass.
        DISPID id = -1;
        EXPECT_EQ(dispatch->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK) << utf8(m.name);
        EXPECT_EQ(id, m.id) << utf8(m.name);
    }

    // The arguments are taken by value so that the array params points into lives until Invoke
    // returns. DISPPARAMS expects positional arguments last to first; the calls here pass at most
    // one, so a call with more would have to reverse them.
    auto invoke = [&](DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
        DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        DISPID put = DISPID_PROPERTYPUT;
        // Automation requires the new value of a property put to be a named argument with the id
        // DISPID_PROPERTYPUT.
        if (flags == DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &put;
            params.cNamedArgs = 1;
        }
        return dispatch->Invoke(id, GUID_NULL, 0, flags, &params, result, nullptr, nullptr);
    };
    // SetFormat with the format object, then Start with only the port: the defaults fill the rest.
    auto format = broadcastFormat();
    // A plain VARIANT that borrows the pointer without adding a reference: format must outlive the
    // call, and this must not be cleared with VariantClear.
    VARIANT formatArg;
    formatArg.vt = VT_DISPATCH;
    formatArg.pdispVal = format.get();
    EXPECT_EQ(invoke(7, DISPATCH_METHOD, {formatArg}, nullptr), S_OK);
    EXPECT_EQ(invoke(2, DISPATCH_METHOD, {i4(port)}, nullptr), S_OK);
    Variant status;
    EXPECT_EQ(invoke(29, DISPATCH_PROPERTYGET, {}, status.put()), S_OK);
    EXPECT_EQ(status.get()->vt, VT_I2);
    EXPECT_EQ(status.get()->iVal, 2);
    Variant portValue;
    EXPECT_EQ(invoke(27, DISPATCH_PROPERTYGET, {}, portValue.put()), S_OK);
    EXPECT_EQ(portValue.get()->lVal, port);
    // The default member runs _OnTimer.
    EXPECT_EQ(invoke(DISPID_VALUE, DISPATCH_METHOD, {}, nullptr), S_OK);
    // Mode 1 is what makes the time read next a VT_I4.
    EXPECT_EQ(invoke(100, DISPATCH_PROPERTYPUT, {i4(1)}, nullptr), S_OK);
    Variant time;
    EXPECT_EQ(invoke(20, DISPATCH_PROPERTYGET, {}, time.put()), S_OK);
    EXPECT_EQ(time.get()->vt, VT_I4);
    Variant url;
    EXPECT_EQ(invoke(24, DISPATCH_PROPERTYGET, {}, url.put()), S_OK);
    EXPECT_EQ(url.get()->vt, VT_BSTR);
    EXPECT_EQ(invoke(3, DISPATCH_METHOD, {}, nullptr), S_OK);
    EXPECT_EQ(snapshot(service.get()).status, 0);
}

TEST(ServiceRelease, AHostThatLetsGoOfARunningBroadcastFreesItsPortAndTimer) {
    prepareHost();
    // Counted after prepareHost, so that any threads it leaves running belong to the baseline.
    const int threadsBefore = threadCount();
    const int port = freePort();
    {
        // Stop is never called and the sink is never unadvised: leaving this block while
        // broadcasting is the case under test. Locals go in reverse order, so the sink's holder is
        // destroyed before the service pointer.
        auto service = createService();
        ASSERT_EQ(service->SetFormat(broadcastFormat().get()), S_OK);
        ASSERT_EQ(service->Start(port, 44100, 2, 16), S_OK);
        auto sink = makeSink();
        advise(service.get(), sink.sink.get());
        // Gives the timer time to ask for audio, so the release below meets a broadcast that is
        // really running.
        pump(std::chrono::milliseconds(300));
        EXPECT_GT(sink.requests().size(), 0u);
        EXPECT_GT(threadCount(), threadsBefore);
    }
    // The same port takes a new broadcast at once.
    const auto released = std::chrono::steady_clock::now();
    auto next = createService();
    ASSERT_EQ(next->SetFormat(broadcastFormat().get()), S_OK);
    EXPECT_EQ(next->Start(port, 44100, 2, 16), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(1));
    // This service is broadcasting too, so it has to go before the threads are counted.
    next.Reset();
    // Neither the timer thread nor the sink's is left.
    EXPECT_LE(threadCountWithin(threadsBefore), threadsBefore);
}

}  // namespace
}  // namespace zem::broadcast::test
