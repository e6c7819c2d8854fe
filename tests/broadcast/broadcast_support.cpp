/*
 * Drives the broadcast service through its COM interfaces for the tests and supplies the network
 * and thread probes around it. A test creates the service, makes a sink and advises it, then pumps
 * messages on its own thread while the sink's Invoke records requests and runs the test's handler.
 * The handler can answer with send, and snapshot, hostPort and writerTime read the service's
 * state. Helpers such as advise and hostPort check their HRESULTs with EXPECT_EQ, so a failure is
 * reported and the test goes on; send and unadvise return theirs for the test to judge.
 */
#include "broadcast_support.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

namespace zem::broadcast::test {

using namespace zem::atl;

ComPtr<IAudioBroadcastServiceWMA3> createService() {
    prepareHost();
    ComPtr<IAudioBroadcastServiceWMA3> service;
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"ZemAudioFileWMA3.AudioBroadcastServiceW", &clsid), S_OK);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioBroadcastServiceWMA3, service.put_void()),
              S_OK);
    return service;
}

std::string utf8(std::u16string_view text) { return Bstr::ToUtf8(text); }

std::u16string ascii16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

VARIANT i4(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// done is asked before each wait and not during one, so the condition it watches must come with a
// message, or the pump runs on to its end. An empty done runs for the full duration.
void pump(std::chrono::milliseconds duration, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        if (done && done()) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // The remaining time can be negative if the end passed after the loop test; unclamped, it
        // would turn into a huge unsigned timeout.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::max<int64_t>(left.count(), 0)), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

namespace {

// Returns a bound TCP socket that the caller must close, or -1 with nothing left open. Port 0 lets
// the system pick a free port.
int bindLoopback(int port, bool listening) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(fd, 4) != 0)) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Binds to port 0, asks which port the system gave and lets it go again. Nothing reserves the
// number afterwards, so use it soon.
int freePort() {
    const int fd = bindLoopback(0, false);
    EXPECT_GE(fd, 0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

PortHolder::PortHolder(int port) : fd_(bindLoopback(port, true)) { EXPECT_GE(fd_, 0) << "port " << port; }
PortHolder::~PortHolder() {
    if (fd_ >= 0) ::close(fd_);
}

int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

int threadCountWithin(int limit, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int count = threadCount();
    // Stops as soon as the count is within the limit, else at the deadline, and returns the last
    // count either way, so the caller still has to compare it.
    while (count > limit && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = threadCount();
    }
    return count;
}

// The sink takes calls through IDispatch: Invoke expects dispatch id 1, a method call and no
// arguments, then records the calling thread and time.
class RecordingSink : public ObjectRoot, public _IAudioBroadcastServiceWMA3Events {
public:
    static std::span<const InterfaceEntry> InterfaceTable() {
        static constexpr InterfaceEntry table[] = {
            InterfaceOf<RecordingSink, _IAudioBroadcastServiceWMA3Events>(),
            InterfaceOf<RecordingSink, IDispatch, _IAudioBroadcastServiceWMA3Events>(),
        };
        return table;
    }
    std::vector<Request> requests;
    std::function<void()> onRequest;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        EXPECT_EQ(id, 1);
        EXPECT_EQ(flags, DISPATCH_METHOD);
        EXPECT_TRUE(params && params->cArgs == 0);
        // Recorded before the handler runs, so a handler that looks at requests already finds its
        // own call there.
        requests.push_back({GetCurrentThreadId(), std::chrono::steady_clock::now()});
        if (onRequest) onRequest();
        return S_OK;
    }
};

const std::vector<Request>& SinkHandle::requests() const { return recorder->requests; }
void SinkHandle::setHandler(std::function<void()> onRequest) { recorder->onRequest = std::move(onRequest); }

SinkHandle makeSink() {
    ComObject<RecordingSink>* object = nullptr;
    EXPECT_EQ(CreateDirect(&object), S_OK);
    SinkHandle handle;
    handle.sink = ComPtr<IUnknown>(static_cast<_IAudioBroadcastServiceWMA3Events*>(object));
    // recorder is a plain pointer, so it may be used only while sink or another reference keeps
    // the object alive.
    handle.recorder = object;
    return handle;
}

namespace {

// Looks the connection point up afresh for each call, so advise and unadvise share nothing but the
// cookie.
ComPtr<IConnectionPoint> connectionPoint(IAudioBroadcastServiceWMA3* service) {
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(service->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(DIID__IAudioBroadcastServiceWMA3Events, point.put()), S_OK);
    return point;
}

}  // namespace

DWORD advise(IAudioBroadcastServiceWMA3* service, IUnknown* sink) {
    DWORD cookie = 0;
    EXPECT_EQ(connectionPoint(service)->Advise(sink, &cookie), S_OK);
    return cookie;
}

HRESULT unadvise(IAudioBroadcastServiceWMA3* service, DWORD cookie) {
    return connectionPoint(service)->Unadvise(cookie);
}

namespace {

// Takes the getter as a member pointer, so Samples and Duration share one path; both are read from
// the VARIANT's 64-bit llVal.
LONGLONG variantValue(IAudioInfo* info, HRESULT (STDMETHODCALLTYPE IAudioInfo::*get)(VARIANT*)) {
    Variant value;
    EXPECT_EQ((info->*get)(value.put()), S_OK);
    return value.get()->llVal;
}

}  // namespace

Snapshot snapshot(IAudioBroadcastServiceWMA3* service) {
    Snapshot s;
    EXPECT_EQ(service->get_Status(&s.status), S_OK);
    ComPtr<IAudioInfo> info;
    EXPECT_EQ(service->get_AudioInfo(info.put()), S_OK);
    info->get_SampleRate(&s.sampleRate);
    info->get_Channels(&s.channels);
    info->get_SampleSize(&s.sampleSize);
    info->get_FormatTag(&s.formatTag);
    info->get_BlockAlign(&s.blockAlign);
    info->get_Bitrate(&s.bitrate);
    s.samples = variantValue(info.get(), &IAudioInfo::get_Samples);
    s.duration = variantValue(info.get(), &IAudioInfo::get_Duration);
    return s;
}

std::u16string hostUrl(IAudioBroadcastServiceWMA3* service) {
    Bstr url;
    EXPECT_EQ(service->get_HostURL(url.put()), S_OK);
    return std::u16string(url.view());
}

LONG hostPort(IAudioBroadcastServiceWMA3* service) {
    LONG port = -1;
    EXPECT_EQ(service->get_HostPort(&port), S_OK);
    return port;
}

LONGLONG writerTime(IAudioBroadcastServiceWMA3* service) {
    Variant time;
    EXPECT_EQ(service->get_CurrentTime(time.put()), S_OK);
    return time.get()->llVal;
}

HRESULT send(IAudioBroadcastServiceWMA3* service, SAFEARRAY* array) {
    SafeArrayPtr owner(array);
    // The service gets its own pointer variable, so a call that changed it could not alter which
    // array owner holds.
    SAFEARRAY* passed = array;
    return service->SendAudioArray(&passed);
}

SAFEARRAY* inputArray(uint32_t frames) {
    return makeArray(WAVE_FORMAT_PCM, 2, 44100, 16, sinePcm(44100, 2, frames, 440.0, 0.3));
}

SAFEARRAY* rawArray(const std::vector<uint8_t>& bytes) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    // An empty vector gives a zero-length array and skips the copy, as its data pointer may be
    // null.
    if (!bytes.empty()) {
        void* data = nullptr;
        SafeArrayAccessData(array, &data);
        std::memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(array);
    }
    return array;
}

ComPtr<IAudioFormatWMA> broadcastFormat() { return stockFormat(u"Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR"); }

}  // namespace zem::broadcast::test
