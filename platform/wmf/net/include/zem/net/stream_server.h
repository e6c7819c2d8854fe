// The server behind the writer's network sink: listens on one TCP port, answers
// each request by its protocol (the framed streaming protocol or plain HTTP) and
// paces the live stream to every listener by the stream's clock.
//
// The stream comes in from the writer's thread: a header begins a stream (its
// clock starts then), packets follow with their send times, and the end of a
// stream lets everything still held go out at once. Packets are released to the
// listeners when the clock reaches their send time; a listener that joins gets
// the header and the packets of the last burst window at once, then the live
// ones. All network work runs on one I/O thread, started by open and joined by
// close; no thread per listener.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace zem::net {

struct ServerLimits {
    std::chrono::milliseconds requestTimeout{10000};  // a request head must be complete by then
    std::chrono::milliseconds maxLag{4000};           // a listener that has not taken a packet released that long ago is dropped
    uint32_t extraPending = 16;                       // connections beyond the listeners, still sending their request
    std::chrono::milliseconds maxAhead{60000};        // packets held beyond the clock, at most
    size_t maxHeldBytes = 64u << 20;
    int sendBuffer = 16 * 1024;                       // kernel send buffer per listener, so that a stall shows soon
};

struct ListenerInfo {
    std::string address;  // textual
    uint32_t ipv4 = 0;    // host order; 0 for an IPv6 peer
    uint16_t port = 0;
    bool framed = false;
};

class StreamServer {
public:
    explicit StreamServer(ServerLimits limits = {});
    ~StreamServer();
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    // Listens on `bindAddress` (empty: every interface) and `port` (0: any free
    // port, written back). Fails if already open or if the address cannot be bound.
    std::error_code open(const std::string& bindAddress, uint16_t& port);
    // Ends every connection (framed listeners get the end of the stream) and
    // frees the port before returning; the I/O thread is gone afterwards.
    void close();
    // Ends every connection, keeps listening.
    void disconnect();
    bool isOpen() const;
    uint16_t port() const;

    void setMaximumListeners(uint32_t maximum);
    uint32_t maximumListeners() const;
    std::vector<ListenerInfo> listeners() const;
    size_t listenerCount() const;

    // From the writer. `asfHeader` is the header object with the data object's
    // start; `burstWindowMs` how much of the recent stream a joining listener gets.
    void beginStream(std::vector<uint8_t> asfHeader, uint32_t burstWindowMs);
    // False when the packet would be held beyond the limits; it is not kept then.
    bool packet(std::vector<uint8_t> bytes, uint32_t sendTimeMs);
    void endStream();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace zem::net
