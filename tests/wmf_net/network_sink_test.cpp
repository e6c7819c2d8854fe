// The network sink as the broadcast service drives it: Open on a port (0 picks
// one), the host URL by the two-call length protocol, the listener maximum, the
// protocol, the listeners for monitoring, Close freeing the port, and the
// writer's clock while a real-time sink is attached.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

#include <thread>

#include "listener_client.h"
#include "support.h"
#include "zem/asf/utf16.h"

using namespace std::chrono_literals;
using namespace writertest;
using nettest::ListenerClient;
using zem::atl::ComPtr;

namespace {

const char* const kDefaultProfile = "Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR";

std::u16string HostUrl(IWMWriterNetworkSink* sink) {
    DWORD length = 0;
    EXPECT_EQ(sink->GetHostURL(nullptr, &length), S_OK);
    std::u16string url(length, u'\0');
    EXPECT_EQ(sink->GetHostURL(url.data(), &length), S_OK);
    EXPECT_EQ(url.back(), u'\0');
    url.pop_back();
    return url;
}

// A writer with the sink attached, writing begun.
struct LiveWriter {
    ComPtr<IWMWriter> writer = Runtime::get().writer();
    ComPtr<IWMWriterAdvanced> advanced;
    explicit LiveWriter(IWMWriterNetworkSink* sink) {
        EXPECT_EQ(writer->QueryInterface(IID_IWMWriterAdvanced, advanced.put_void()), S_OK);
        EXPECT_EQ(writer->SetProfile(Runtime::get().stockProfile(kDefaultProfile).get()), S_OK);
        EXPECT_EQ(advanced->AddSink(sink), S_OK);
        EXPECT_EQ(writer->BeginWriting(), S_OK);
    }
};

TEST(NetworkSink, OpenPicksAPortAndTheUrlNamesTheBoundAddressAndPort) {
    auto sink = Runtime::get().networkSink();
    DWORD length = 0;
    EXPECT_EQ(sink->GetHostURL(nullptr, &length), NS_E_INVALID_REQUEST);  // not open
    DWORD port = 0;
    ASSERT_EQ(sink->Open(&port), S_OK);
    EXPECT_NE(port, 0u);
    // The tests bind the sink to 127.0.0.1 (ZEM_NET_BIND): a host name might resolve elsewhere.
    EXPECT_EQ(HostUrl(sink.get()), zem::asf::fromUtf8("http://127.0.0.1:" + std::to_string(port)));
    // A buffer one character short is refused and told the length.
    DWORD shortLength = 0;
    sink->GetHostURL(nullptr, &shortLength);
    std::u16string small(shortLength - 1, u'\0');
    DWORD given = shortLength - 1;
    EXPECT_NE(sink->GetHostURL(small.data(), &given), S_OK);
    EXPECT_EQ(given, shortLength);

    DWORD again = port;
    EXPECT_EQ(sink->Open(&again), NS_E_INVALID_REQUEST);
    auto other = Runtime::get().networkSink();
    DWORD taken = port;
    EXPECT_EQ(other->Open(&taken), HRESULT_FROM_WIN32(10048));

    // Close frees the port at once, with a listener that was connected.
    LiveWriter live(sink.get());
    ListenerClient listener(static_cast<uint16_t>(port));
    ASSERT_TRUE(listener.send(nettest::PlainRequest()));
    ASSERT_EQ(listener.readStatus(), 200);
    ASSERT_EQ(sink->Close(), S_OK);
    EXPECT_TRUE(listener.waitClosed(1000ms));
    EXPECT_EQ(other->Open(&taken), S_OK);
    EXPECT_EQ(taken, port);
    EXPECT_EQ(other->Close(), S_OK);
    EXPECT_EQ(live.writer->EndWriting(), S_OK);
}

TEST(NetworkSink, MaximumClientsProtocolAndListenersForMonitoring) {
    auto sink = Runtime::get().networkSink();
    DWORD maximum = 0;
    ASSERT_EQ(sink->GetMaximumClients(&maximum), S_OK);
    EXPECT_EQ(maximum, 5u);
    ASSERT_EQ(sink->SetMaximumClients(2), S_OK);
    ASSERT_EQ(sink->GetMaximumClients(&maximum), S_OK);
    EXPECT_EQ(maximum, 2u);
    WMT_NET_PROTOCOL protocol{};
    ASSERT_EQ(sink->GetNetworkProtocol(&protocol), S_OK);
    EXPECT_EQ(protocol, WMT_PROTOCOL_HTTP);
    BOOL realTime = FALSE;
    ASSERT_EQ(sink->IsRealTime(&realTime), S_OK);
    EXPECT_TRUE(realTime);

    DWORD port = 0;
    ASSERT_EQ(sink->Open(&port), S_OK);
    LiveWriter live(sink.get());
    ComPtr<IWMClientConnections> connections;
    ASSERT_EQ(sink->QueryInterface(IID_IWMClientConnections, connections.put_void()), S_OK);
    ListenerClient first(static_cast<uint16_t>(port)), second(static_cast<uint16_t>(port)), third(static_cast<uint16_t>(port));
    ASSERT_TRUE(first.send(nettest::PlainRequest()));
    ASSERT_EQ(first.readStatus(), 200);
    ASSERT_TRUE(second.send(nettest::PlayRequest()));
    ASSERT_EQ(second.readStatus(), 200);
    ASSERT_TRUE(third.send(nettest::PlainRequest()));
    EXPECT_EQ(third.readStatus(), 503);

    DWORD count = 0;
    ASSERT_EQ(connections->GetClientCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    for (DWORD i = 0; i < count; ++i) {
        WM_CLIENT_PROPERTIES properties{};
        ASSERT_EQ(connections->GetClientProperties(i, &properties), S_OK);
        EXPECT_EQ(properties.dwIPAddress, 0x7F000001u);
        EXPECT_NE(properties.dwPort, 0u);
        EXPECT_NE(properties.dwPort, port);
    }
    WM_CLIENT_PROPERTIES none{};
    EXPECT_EQ(connections->GetClientProperties(count, &none), E_INVALIDARG);

    // Disconnect ends the listeners and keeps the port.
    ASSERT_EQ(sink->Disconnect(), S_OK);
    EXPECT_TRUE(first.waitClosed(1000ms));
    EXPECT_TRUE(second.waitClosed(1000ms));
    ListenerClient after(static_cast<uint16_t>(port));
    ASSERT_TRUE(after.send(nettest::PlainRequest()));
    EXPECT_EQ(after.readStatus(), 200);
    EXPECT_EQ(live.writer->EndWriting(), S_OK);
    EXPECT_EQ(sink->Close(), S_OK);
}

TEST(NetworkSink, TheWritersClockRunsInRealTimeFromBeginWriting) {
    auto sink = Runtime::get().networkSink();
    DWORD port = 0;
    ASSERT_EQ(sink->Open(&port), S_OK);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const auto start = std::chrono::steady_clock::now();
        LiveWriter live(sink.get());
        std::this_thread::sleep_for(300ms);
        QWORD time = 0;
        ASSERT_EQ(live.advanced->GetWriterTime(&time), S_OK);
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_GE(time, 3'000'000u);
        EXPECT_LE(time, static_cast<QWORD>(elapsed.count()) * 10);
        EXPECT_EQ(live.writer->EndWriting(), S_OK);
        EXPECT_EQ(live.advanced->RemoveSink(sink.get()), S_OK);
    }
    EXPECT_EQ(sink->Close(), S_OK);
}

// The runtime's reason for the thread's latest refusal (the sink's module is loaded by now).
std::string RuntimeReason() {
    const char* bin = std::getenv("ZEMWMA_BIN");
    void* module = ::dlopen((std::string(bin ? bin : "bin") + "/wmvcore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module) return "(runtime not loaded)";
    auto reason = reinterpret_cast<const char* (*)()>(::dlsym(module, "ZemRuntimeLastReason"));
    std::string text = reason && reason() ? reason() : "";
    ::dlclose(module);
    return text;
}

// An address the sink cannot listen on fails Open, and the runtime's reason names that address
// and gives the system's words; the sink opens afterwards as usual.
TEST(NetworkSink, AnAddressItCannotListenOnIsRefusedWithTheAddressAndTheSystemsReason) {
    const struct {
        const char* bind;
        const char* reason;
    } cases[] = {
        {"203.0.113.77", "cannot listen on 203.0.113.77 port 0: Cannot assign requested address"},
        {"127.0.0.1,203.0.113.77", "cannot listen on 203.0.113.77 port 0: Cannot assign requested address"},
        {"banana", "cannot listen on banana port 0: not an IP address"},
    };
    const std::string kept = std::getenv("ZEM_NET_BIND") ? std::getenv("ZEM_NET_BIND") : "";
    auto sink = Runtime::get().networkSink();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bind);
        ::setenv("ZEM_NET_BIND", c.bind, 1);
        DWORD port = 0;
        EXPECT_EQ(sink->Open(&port), HRESULT_FROM_WIN32(10049));
        EXPECT_EQ(RuntimeReason(), c.reason);
    }
    ::setenv("ZEM_NET_BIND", kept.c_str(), 1);
    DWORD port = 0;
    EXPECT_EQ(sink->Open(&port), S_OK);
    EXPECT_EQ(RuntimeReason(), "");
    EXPECT_EQ(sink->Close(), S_OK);
}

}  // namespace
