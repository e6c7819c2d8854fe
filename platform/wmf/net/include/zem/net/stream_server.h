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
// close; no thread per listener. /status and /status.json on the same port describe
// the stream and its listeners, rendered on that thread from what it counts.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "zem/net/address_range.h"

namespace zem::net {

// Bytes that the server's queues share without copying them: whoever makes one keeps the bytes
// alive and unchanged for as long as any copy of it lives (a vector handed in is owned by it).
class SharedBytes {
public:
    SharedBytes() = default;
    explicit SharedBytes(std::vector<uint8_t> bytes) {
        auto held = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        bytes_ = *held;
        owner_ = std::move(held);
    }
    SharedBytes(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes)
        : owner_(std::move(owner)), bytes_(bytes) {}

    std::span<const uint8_t> bytes() const { return bytes_; }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    explicit operator bool() const { return owner_ != nullptr; }

private:
    std::shared_ptr<const void> owner_;
    std::span<const uint8_t> bytes_;
};

struct ServerLimits {
    std::chrono::milliseconds requestTimeout{10000};  // a request head must be complete by then
    // While the allowance for requests under way is full, a head must be complete this long
    // after its connection came, and connections older than that are answered 408 at once.
    std::chrono::milliseconds crowdedRequestTimeout{2000};
    std::chrono::milliseconds maxLag{4000};           // a listener that has not taken a packet released that long ago is dropped
    std::chrono::milliseconds relayMaxLag{15000};     // the same for a relay, which a whole audience sits behind
    uint32_t pendingAllowance = 32;                   // connections still sending their request, apart from the listeners
    uint32_t pendingPerAddress = 8;                   // of those, from one IPv4 address or one IPv6 /64
    uint32_t maxAnswering = 1024;                     // refused or answered connections reading their answer
    std::chrono::milliseconds maxAhead{60000};        // packets held beyond the clock, at most
    size_t maxHeldBytes = 64u << 20;
    int sendBuffer = 16 * 1024;                       // kernel send buffer per listener, so that a stall shows soon
};

struct ListenerInfo {
    std::string address;  // textual
    uint32_t ipv4 = 0;    // host order; 0 for an IPv6 peer
    uint16_t port = 0;
    bool framed = false;
    bool relay = false;   // from a relay address
};

// What the status page says of the stream: the sink fills in what its header tells, the
// host the profile's name.
struct StreamDescription {
    std::string profile;
    uint32_t bitrate = 0;  // bits per second
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
};

// Whether a client may read the status page (it names the listeners' addresses): loopback
// (127.0.0.1 and ::1, in either form) and the ranges given.
bool StatusAllowed(const Address16& peer, const std::vector<AddressRange>& allowed);

// What the server turned away since it was opened.
struct Refusals {
    uint64_t listenerLimit = 0;     // 503: every listener slot open to the client taken
    uint64_t pendingAllowance = 0;  // 503 at once: the allowance for requests under way was full
    uint64_t perAddress = 0;        // 503 at once: the client's address had its share of requests under way
    uint64_t timedOut = 0;          // 408: the request head did not come in time
    uint64_t badRequests = 0;       // 4xx/5xx for the request itself
    uint64_t lagging = 0;           // listeners dropped for not taking their packets
    uint64_t statusForbidden = 0;   // 403: the status page asked for from an address not let in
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
    // Listens on each of `bindAddresses` (none: every interface), all on the same port. On a
    // failure `failedAddress` (when given) gets the address that could not be used ("" for every interface).
    std::error_code open(const std::vector<std::string>& bindAddresses, uint16_t& port,
                         std::string* failedAddress = nullptr);
    // Ends every connection (framed listeners get the end of the stream) and
    // frees the port before returning; the I/O thread is gone afterwards.
    void close();
    // Ends every connection, keeps listening.
    void disconnect();
    bool isOpen() const;
    uint16_t port() const;

    void setMaximumListeners(uint32_t maximum);
    uint32_t maximumListeners() const;
    // Listeners from `relays` are relays: `reservedSlots` of the listener slots are kept for
    // them (other listeners get at most maximum - reservedSlots), and they get relayMaxLag.
    void setRelays(std::vector<AddressRange> relays, uint32_t reservedSlots);
    uint32_t reservedSlots() const;
    Refusals refusals() const;
    // The status page (/status, /status.json) answers loopback and `allowed`; others get 403.
    void setStatusAccess(std::vector<AddressRange> allowed);
    void setDescription(StreamDescription description);
    std::vector<ListenerInfo> listeners() const;
    size_t listenerCount() const;

    // From the writer. `asfHeader` is the header object with the data object's
    // start; `burstWindowMs` how much of the recent stream a joining listener gets.
    void beginStream(std::vector<uint8_t> asfHeader, uint32_t burstWindowMs);
    // False when the packet would be held beyond the limits; it is not kept then. Every listener's
    // queue holds the one packet handed in.
    bool packet(SharedBytes bytes, uint32_t sendTimeMs);
    bool packet(std::vector<uint8_t> bytes, uint32_t sendTimeMs) { return packet(SharedBytes(std::move(bytes)), sendTimeMs); }
    void endStream();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace zem::net
