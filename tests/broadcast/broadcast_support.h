// What the broadcast tests share: the service made as a host makes it, the host's message pump,
// an event sink whose answer a test chooses, free loopback ports, and readings of the service.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support.h"  // the file object's test support: registry, commands, error objects
#include "writing_support.h"

namespace zem::broadcast::test {

using namespace zem::file::test;

ComPtr<IAudioBroadcastServiceWMA3> createService();

std::string utf8(std::u16string_view text);
std::u16string ascii16(const std::string& text);
// A VT_I4 argument.
VARIANT i4(LONG value);

// Dispatches this thread's messages for `duration` (or until `done` answers true).
void pump(std::chrono::milliseconds duration, const std::function<bool()>& done = {});

// A port on 127.0.0.1 that nothing listens on at this moment.
int freePort();
// A socket that holds `port` on 127.0.0.1 (listening) for its life.
class PortHolder {
public:
    explicit PortHolder(int port);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

private:
    int fd_ = -1;
};

// Threads of this process.
int threadCount();
// Threads of this process once at most `limit` are left, or after `wait`: a thread that was
// joined can still be listed for a moment after the join returned.
int threadCountWithin(int limit, std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

// An event sink: each RequestOnLoadAudioArray is recorded and handed to `onRequest`.
struct Request {
    DWORD threadId = 0;
    std::chrono::steady_clock::time_point when;
};
class RecordingSink;
struct SinkHandle {
    ComPtr<IUnknown> sink;
    RecordingSink* recorder = nullptr;
    const std::vector<Request>& requests() const;
    void setHandler(std::function<void()> onRequest);
};
SinkHandle makeSink();
// Advise on the service's one connection point; the cookie.
DWORD advise(IAudioBroadcastServiceWMA3* service, IUnknown* sink);
HRESULT unadvise(IAudioBroadcastServiceWMA3* service, DWORD cookie);

// The AudioInfo values of the service.
struct Snapshot {
    SHORT status = -1;
    LONG sampleRate = 0, channels = 0, sampleSize = 0, formatTag = 0, blockAlign = 0, bitrate = 0;
    LONGLONG samples = 0, duration = 0;
};
Snapshot snapshot(IAudioBroadcastServiceWMA3* service);

std::u16string hostUrl(IAudioBroadcastServiceWMA3* service);
LONG hostPort(IAudioBroadcastServiceWMA3* service);
// CurrentTime in 100 ns.
LONGLONG writerTime(IAudioBroadcastServiceWMA3* service);

// SendAudioArray with an array that the call does not take.
HRESULT send(IAudioBroadcastServiceWMA3* service, SAFEARRAY* array);
// 16-bit PCM in the stock profile's input format (44100 Hz stereo), `frames` of a sine.
SAFEARRAY* inputArray(uint32_t frames);
// An array from raw bytes.
SAFEARRAY* rawArray(const std::vector<uint8_t>& bytes);

// The stock profile the tests broadcast with (44100 Hz stereo input).
ComPtr<IAudioFormatWMA> broadcastFormat();

}  // namespace zem::broadcast::test
