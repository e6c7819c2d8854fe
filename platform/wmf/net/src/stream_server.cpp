#include "zem/net/stream_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <list>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>

#include <asio.hpp>

#include "zem/net/framing.h"
#include "zem/net/request.h"
#include "zem/net/status_page.h"

namespace zem::net {

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxGather = 32;  // queue items handed to one write
// A refused or answered client has this long to read its answer and close.
constexpr auto kLingerAfterAnswer = std::chrono::milliseconds(1000);
// After a failed accept (out of descriptors, say) the next one waits this long.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

// A peer's address in 16 bytes (IPv4 as IPv4-mapped).
Address16 PeerAddress(const asio::ip::address& address) {
    if (address.is_v4()) return MappedIpv4(address.to_v4().to_uint());
    return address.to_v6().to_bytes();
}

// Whose share of the requests under way a peer takes: its IPv4 address, or its IPv6 /64 (one
// host's or one site's usual allotment).
Address16 ShareKey(Address16 address) {
    const bool mapped = std::all_of(address.begin(), address.begin() + 10, [](uint8_t b) { return b == 0; }) &&
                        address[10] == 0xFF && address[11] == 0xFF;
    if (!mapped) std::fill(address.begin() + 8, address.end(), uint8_t{0});
    return address;
}

struct Packet {
    SharedBytes bytes;
    uint32_t location = 0;
};

// What the stream's timeline holds, in order: packets wait for their release
// time; a new stream is due as soon as it reaches the front.
struct TimelineEvent {
    enum Kind { NewStream, PacketOut } kind = PacketOut;
    Clock::time_point release;
    Packet packet;
    SharedBytes header;
    uint32_t burstWindowMs = 0;
};

std::string StatusText(int status) {
    switch (status) {
    case 200: return "200 OK";
    case 400: return "400 Bad Request";
    case 403: return "403 Forbidden";
    case 404: return "404 Not Found";
    case 408: return "408 Request Timeout";
    case 431: return "431 Request Header Fields Too Large";
    case 501: return "501 Not Implemented";
    case 503: return "503 Service Unavailable";
    case 505: return "505 HTTP Version Not Supported";
    default: return std::to_string(status) + " Error";
    }
}

SharedBytes Text(std::string_view text) { return SharedBytes(Bytes(text.begin(), text.end())); }

// The path of a request's target, absolute form or not; a query string changes nothing.
std::string_view TargetPath(std::string_view target) {
    if (target.size() > 7 && (target.substr(0, 7) == "http://" || target.substr(0, 7) == "HTTP://")) {
        const size_t slash = target.find('/', 7);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    return target.substr(0, target.find('?'));
}

bool IsLoopback(const Address16& address) {
    static const Address16 v6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return address == v6 || address == MappedIpv4(0x7F000001);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

class Connection;

struct StreamServer::Impl : std::enable_shared_from_this<StreamServer::Impl> {
    explicit Impl(ServerLimits l) : limits(l) {}

    ServerLimits limits;
    std::atomic<uint32_t> maxListeners{5};
    std::atomic<uint32_t> reservedSlots{0};
    mutable std::mutex relaysMutex;
    std::vector<AddressRange> relays;

    // Counted on the I/O thread, read from any.
    struct Counters {
        std::atomic<uint64_t> listenerLimit{0}, pendingAllowance{0}, perAddress{0}, timedOut{0}, badRequests{0}, lagging{0};
        std::atomic<uint64_t> statusForbidden{0};
    } refused;

    // The status page's settings, from the host.
    mutable std::mutex statusMutex;
    std::vector<AddressRange> statusAllowed;
    StreamDescription description;

    // Control: open and close, from any thread.
    std::mutex control;
    std::unique_ptr<asio::io_context> io;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::unique_ptr<asio::steady_timer> releaseTimer;
    // Armed only while a listener has something queued, for when its oldest item grows too old.
    std::unique_ptr<asio::steady_timer> lagTimer;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<uint16_t> boundPort{0};

    // Shared with the writer's thread.
    mutable std::mutex state;
    std::deque<TimelineEvent> timeline;
    size_t heldBytes = 0;
    SharedBytes currentHeader;  // of the stream being written, for a server opened in its middle
    uint32_t currentBurstMs = 3000;
    Clock::time_point streamOrigin;
    bool streaming = false;
    uint32_t nextLocation = 0;
    uint32_t lastSendTimeMs = 0;  // of the last packet the writer handed in

    // I/O thread only.
    SharedBytes liveHeader;
    uint32_t liveBurstMs = 3000;
    std::deque<std::pair<Clock::time_point, Packet>> history;  // released packets of the burst window
    std::list<std::shared_ptr<Connection>> connections;
    Clock::time_point lagCheckAt = Clock::time_point::max();  // when lagTimer fires; max while unarmed
    std::mt19937 random{std::random_device{}()};

    // Listener snapshot for monitoring, from any thread.
    mutable std::mutex listenersMutex;
    std::vector<ListenerInfo> listenerSnapshot;

    void accept(tcp::acceptor& acceptor);
    void admit(tcp::socket socket);
    bool isRelay(const Address16& address) const;
    // Whether a new listener (a relay or not) may take a slot now.
    bool slotFor(bool relay) const;
    void scheduleRelease();
    void releaseDue();
    void checkLag();
    // A listener's oldest queued item is too old at `at`: the lag check comes then at the latest.
    void lagDeadline(Clock::time_point at);
    void remove(Connection* connection);
    void refreshSnapshot();
    size_t listenerCount() const;
    void deliver(const TimelineEvent& event);
    bool statusAllowedFor(const Address16& address) const;
    StatusSnapshot status() const;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(StreamServer::Impl& server, tcp::socket socket)
        : server_(server), socket_(std::move(socket)), deadline_(socket_.get_executor()) {
        asio::error_code ignored;
        peer_ = socket_.remote_endpoint(ignored);
        address_ = PeerAddress(peer_.address());
        share_ = ShareKey(address_);
        accepted_ = Clock::now();
        socket_.set_option(tcp::no_delay(true), ignored);
        socket_.set_option(asio::socket_base::send_buffer_size(server_.limits.sendBuffer), ignored);
    }

    void start() {
        headDeadline(accepted_ + server_.limits.requestTimeout);
        readHead();
    }

    // Turned away before its request is read: the answer is written and the client's
    // request read and dropped, so that it gets the answer rather than a reset.
    void refuseAtOnce(int status) { refuse(status); }

    // The allowance is full: the head must come within the shorter time from the connection's start.
    void crowd() {
        if (!isPending()) return;
        const auto shorter = std::max(Clock::now(), accepted_ + server_.limits.crowdedRequestTimeout);
        if (shorter < deadline_.expiry()) headDeadline(shorter);
    }

    bool isListener() const { return listening_; }
    // Still sending its request.
    bool isPending() const { return !listening_ && !finishing_ && !closed_; }
    bool isAnswering() const { return finishing_ && !closed_; }
    bool isRelay() const { return relay_; }
    bool framed() const { return framed_; }
    uint64_t bytesSent() const { return bytesSent_; }
    Clock::time_point listeningSince() const { return listeningSince_; }
    const tcp::endpoint& peer() const { return peer_; }
    const Address16& share() const { return share_; }
    const Address16& address() const { return address_; }

    // A released packet, or the start of a new stream.
    void deliver(const TimelineEvent& event) {
        if (!listening_ || closed_) return;
        if (event.kind == TimelineEvent::PacketOut) {
            enqueuePacket(event.packet, Clock::now());
        } else if (event.kind == TimelineEvent::NewStream && framed_) {
            // The framed client reads the change, then the next stream's header.
            const auto change = ReasonChunk(ChunkType::StreamChange, 0);
            enqueue(SharedBytes(Bytes(change.begin(), change.end())), Clock::now());
            enqueue(SharedBytes(FramedHeader(event.header.bytes(), incarnation_)), Clock::now());
        }
        noteLagDeadline();
        write();
    }

    // Dropped when the oldest packet it has not taken was released too long ago.
    void checkLag(Clock::time_point now) {
        if (listening_ && !queue_.empty() && now - queue_.front().enqueued > allowedLag()) {
            ++server_.refused.lagging;
            close();
        }
    }

    // When the oldest item it has not taken becomes too old; max with nothing queued.
    Clock::time_point lagDeadline() const {
        if (!listening_ || closed_ || queue_.empty()) return Clock::time_point::max();
        // Just past the limit, so that the check finds it passed.
        return queue_.front().enqueued + allowedLag() + std::chrono::milliseconds(1);
    }

    // Best effort: the end of the stream for a framed listener with nothing in flight.
    void sayEnd() {
        if (!listening_ || !framed_ || writing_ || closed_) return;
        const auto end = ReasonChunk(ChunkType::End, kEndReasonFinished);
        asio::error_code ignored;
        socket_.non_blocking(true, ignored);
        socket_.write_some(asio::buffer(end), ignored);
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        asio::error_code ignored;
        deadline_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        queue_.clear();
        server_.remove(this);
    }

private:
    struct Item {
        SharedBytes bytes;
        std::array<uint8_t, kDataFramingSize> framing{};
        bool withFraming = false;
        Clock::time_point enqueued;
    };

    void headDeadline(Clock::time_point at) {
        deadline_.expires_at(at);
        deadline_.async_wait([self = weak_from_this()](const asio::error_code& error) {
            if (error) return;
            if (auto connection = self.lock(); connection && connection->isPending()) {
                ++connection->server_.refused.timedOut;
                connection->refuse(408);
            }
        });
    }

    void readHead() {
        reading_ = true;
        socket_.async_read_some(asio::buffer(head_.data() + received_, head_.size() - received_),
                                [self = shared_from_this()](const asio::error_code& error, size_t n) {
                                    self->reading_ = false;
                                    if (error) return self->close();
                                    if (self->finishing_) return self->drain();
                                    self->received_ += n;
                                    self->headReceived();
                                });
    }

    void headReceived() {
        const std::string_view received(head_.data(), received_);
        const size_t length = RequestHeadLength(received);
        if (length == 0) {
            if (received_ == head_.size()) return refuseBad(431);
            return readHead();
        }
        auto parsed = ParseRequestHead(received.substr(0, length));
        if (!parsed.request) return refuseBad(parsed.error.status);
        handle(*parsed.request);
    }

    void refuseBad(int status) {
        ++server_.refused.badRequests;
        refuse(status);
    }

    void handle(const Request& request) {
        if (request.method != "GET" && request.method != "HEAD") return refuseBad(501);
        const std::string_view path = TargetPath(request.target);
        if (path == "/status" || path == "/status.json") return answerStatus(path == "/status.json", request.method == "HEAD");
        // A browser showing the status page asks for its icon too: there is none, and asking is no fault.
        if (path == "/favicon.ico") return refuse(404);
        if (path != "/") return refuseBad(404);
        server_.releaseDue();  // a stream begun a moment ago, and the freshest burst
        if (!server_.liveHeader) return refuse(503);
        framed_ = request.framedClient;
        incarnation_ = static_cast<uint8_t>(request.requestContext.value_or(0));
        const bool playing = request.kind == RequestKind::Play || request.kind == RequestKind::Plain;
        relay_ = server_.isRelay(address_);
        if (playing && !server_.slotFor(relay_)) {
            ++server_.refused.listenerLimit;
            return refuse(503);
        }

        std::string head = "HTTP/1.0 200 OK\r\nServer: zem-wmf/3.0\r\nCache-Control: no-cache\r\n";
        if (framed_) {
            head += request.kind == RequestKind::Describe ? "Content-Type: application/vnd.ms.wms-hdr.asfv1\r\n"
                                                          : "Content-Type: application/x-mms-framed\r\n";
            head += "Pragma: no-cache,client-id=" + std::to_string(server_.random() & 0x7FFFFFFF) + "\r\n";
            head += "Pragma: features=\"broadcast\"\r\n";
        } else {
            head += "Content-Type: video/x-ms-asf\r\n";
        }
        head += "Connection: close\r\n\r\n";
        const auto now = Clock::now();
        enqueue(Text(head), now);
        if (request.kind == RequestKind::Head) return finishAfterWrite();
        enqueue(framed_ ? SharedBytes(FramedHeader(server_.liveHeader.bytes(), incarnation_))
                        : server_.liveHeader,
                now);
        if (request.kind == RequestKind::Describe) return finishAfterWrite();

        // A listener from here on: the recent packets at once, then the live ones.
        listening_ = true;
        listeningSince_ = now;
        deadline_.cancel();
        for (const auto& [released, packet] : server_.history) enqueuePacket(packet, now);
        server_.refreshSnapshot();
        noteLagDeadline();
        write();
        drain();
    }

    // The status page: never a listener, never a slot; rendered here from what the server
    // counts, so that it takes nothing from the stream but the moment to write it.
    void answerStatus(bool json, bool headOnly) {
        if (!server_.statusAllowedFor(address_)) {
            ++server_.refused.statusForbidden;
            return refuse(403);
        }
        server_.releaseDue();
        const auto status = server_.status();
        const std::string body = json ? StatusJson(status) : StatusHtml(status);
        std::string head = "HTTP/1.0 200 OK\r\nServer: zem-wmf/3.0\r\nCache-Control: no-cache\r\n";
        head += json ? "Content-Type: application/json\r\n" : "Content-Type: text/html; charset=utf-8\r\n";
        head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        enqueue(Text(headOnly ? head : head + body), Clock::now());
        finishAfterWrite();
    }

    // Whatever comes after the request is read and dropped: a listener's end
    // (close, reset, half-close) ends the connection at once, and a refused
    // client's rest is taken so that its answer is not lost to a reset.
    void drain() {
        if (reading_ || closed_) return;
        reading_ = true;
        socket_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](const asio::error_code& error, size_t) {
            self->reading_ = false;
            if (error) return self->close();
            self->drain();
        });
    }

    void refuse(int status) {
        if (closed_ || finishing_) return;
        queue_.clear();
        std::string head = "HTTP/1.0 " + StatusText(status) + "\r\nServer: zem-wmf/3.0\r\n";
        if (status == 501) head += "Allow: GET, HEAD\r\n";
        if (status == 503) head += "Retry-After: 5\r\n";
        head += "Content-Length: 0\r\nConnection: close\r\n\r\n";
        enqueue(Text(head), Clock::now());
        finishAfterWrite();
    }

    // Writes what is queued, then closes; bounded by the request deadline.
    void finishAfterWrite() {
        finishing_ = true;
        deadline_.expires_after(server_.limits.requestTimeout);
        deadline_.async_wait([self = weak_from_this()](const asio::error_code& error) {
            if (error) return;
            if (auto connection = self.lock()) connection->close();
        });
        write();
    }

    std::chrono::milliseconds allowedLag() const { return relay_ ? server_.limits.relayMaxLag : server_.limits.maxLag; }
    void noteLagDeadline() {
        if (const auto at = lagDeadline(); at != Clock::time_point::max()) server_.lagDeadline(at);
    }

    void enqueue(SharedBytes bytes, Clock::time_point now) {
        Item item;
        item.bytes = std::move(bytes);
        item.enqueued = now;
        queue_.push_back(std::move(item));
    }

    void enqueuePacket(const Packet& packet, Clock::time_point now) {
        Item item;
        item.bytes = packet.bytes;
        item.enqueued = now;
        if (framed_) {
            item.framing = DataFraming(ChunkType::Data, packet.location, incarnation_, 0, packet.bytes.size());
            item.withFraming = true;
        }
        queue_.push_back(std::move(item));
    }

    void write() {
        if (writing_ || closed_) return;
        if (queue_.empty()) {
            if (finishing_ && !halfClosed_) {
                // Answered: the client gets its end, and a little while to take it.
                halfClosed_ = true;
                asio::error_code ignored;
                socket_.shutdown(tcp::socket::shutdown_send, ignored);
                deadline_.expires_after(std::min<Clock::duration>(server_.limits.requestTimeout, kLingerAfterAnswer));
                deadline_.async_wait([self = weak_from_this()](const asio::error_code& error) {
                    if (error) return;
                    if (auto connection = self.lock()) connection->close();
                });
                drain();
            }
            return;
        }
        gather_.clear();
        inFlight_ = std::min(queue_.size(), kMaxGather);
        for (size_t i = 0; i < inFlight_; ++i) {
            const Item& item = queue_[i];
            if (item.withFraming) gather_.push_back(asio::buffer(item.framing));
            gather_.push_back(asio::buffer(item.bytes.data(), item.bytes.size()));
        }
        writing_ = true;
        asio::async_write(socket_, gather_, [self = shared_from_this()](const asio::error_code& error, size_t n) {
            self->writing_ = false;
            self->bytesSent_ += n;
            if (error || self->closed_) return self->close();
            self->queue_.erase(self->queue_.begin(), self->queue_.begin() + static_cast<std::ptrdiff_t>(self->inFlight_));
            self->write();
        });
    }

    StreamServer::Impl& server_;
    tcp::socket socket_;
    asio::steady_timer deadline_;
    tcp::endpoint peer_;
    Address16 address_{};
    Address16 share_{};
    Clock::time_point accepted_;
    bool relay_ = false;
    std::array<char, kMaxRequestHead> head_{};
    size_t received_ = 0;
    std::array<char, 512> drain_{};
    bool listening_ = false;
    bool framed_ = false;
    bool finishing_ = false;
    bool halfClosed_ = false;
    bool reading_ = false;
    bool writing_ = false;
    bool closed_ = false;
    uint8_t incarnation_ = 0;
    uint64_t bytesSent_ = 0;
    Clock::time_point listeningSince_;
    std::deque<Item> queue_;
    std::vector<asio::const_buffer> gather_;
    size_t inFlight_ = 0;
};

void StreamServer::Impl::accept(tcp::acceptor& acceptor) {
    acceptor.async_accept([self = shared_from_this(), &acceptor](const asio::error_code& error, tcp::socket socket) {
        if (!self->running || !acceptor.is_open()) return;
        if (!error) {
            self->admit(std::move(socket));
            return self->accept(acceptor);
        }
        // Out of descriptors or the like: try again a little later rather than at once.
        auto pause = std::make_shared<asio::steady_timer>(*self->io, kAcceptPause);
        pause->async_wait([self, pause, &acceptor](const asio::error_code& waited) {
            if (!waited && self->running && acceptor.is_open()) self->accept(acceptor);
        });
    });
}

// Every connection is answered. Listeners are limited when their request comes; before that
// only a small allowance of connections may still be sending their request, each address
// its share of it, and a connection beyond either is answered 503 at once. While the
// allowance is full the requests under way get less time.
void StreamServer::Impl::admit(tcp::socket socket) {
    auto connection = std::make_shared<Connection>(*this, std::move(socket));
    size_t pending = 0, fromShare = 0, answering = 0;
    for (const auto& c : connections) {
        if (c->isPending()) {
            ++pending;
            if (c->share() == connection->share()) ++fromShare;
        } else if (c->isAnswering()) {
            ++answering;
        }
    }
    // Clients that were answered long ago make room for the new one's answer.
    while (answering >= limits.maxAnswering) {
        auto oldest = std::find_if(connections.begin(), connections.end(), [](const auto& c) { return c->isAnswering(); });
        if (oldest == connections.end()) break;
        (*oldest)->close();
        --answering;
    }
    connections.push_back(connection);
    if (pending >= limits.pendingAllowance) {
        ++refused.pendingAllowance;
        return connection->refuseAtOnce(503);
    }
    if (fromShare >= limits.pendingPerAddress) {
        ++refused.perAddress;
        return connection->refuseAtOnce(503);
    }
    connection->start();
    if (pending + 1 >= limits.pendingAllowance) {
        const auto targets = connections;
        for (const auto& c : targets) c->crowd();
    }
}

bool StreamServer::Impl::isRelay(const Address16& address) const {
    std::lock_guard lock(relaysMutex);
    return std::any_of(relays.begin(), relays.end(), [&](const AddressRange& r) { return r.contains(address); });
}

bool StatusAllowed(const Address16& peer, const std::vector<AddressRange>& allowed) {
    return IsLoopback(peer) ||
           std::any_of(allowed.begin(), allowed.end(), [&](const AddressRange& r) { return r.contains(peer); });
}

bool StreamServer::Impl::statusAllowedFor(const Address16& address) const {
    std::lock_guard lock(statusMutex);
    return StatusAllowed(address, statusAllowed);
}

StatusSnapshot StreamServer::Impl::status() const {
    StatusSnapshot s;
    const auto now = Clock::now();
    {
        std::lock_guard lock(statusMutex);
        s.stream = description;
    }
    {
        std::lock_guard lock(state);
        s.streaming = streaming;
        if (currentHeader) s.streamClockSeconds = Seconds(now - streamOrigin);
        s.writerClockSeconds = nextLocation ? lastSendTimeMs / 1000.0 : 0.0;
        s.packetsWritten = nextLocation;
    }
    s.maximumListeners = maxListeners.load();
    s.reservedSlots = reservedSlots.load();
    for (const auto& c : connections) {
        if (!c->isListener()) continue;
        ++s.listenerCount;
        if (s.listeners.size() >= kStatusListedListeners) continue;
        StatusListener l;
        l.address = c->peer().address().to_string();
        if (c->peer().address().is_v6() && c->peer().address().to_v6().is_v4_mapped())
            l.address = asio::ip::make_address_v4(asio::ip::v4_mapped, c->peer().address().to_v6()).to_string();
        l.port = c->peer().port();
        l.framed = c->framed();
        l.relay = c->isRelay();
        l.connectedSeconds = Seconds(now - c->listeningSince());
        l.bytesSent = c->bytesSent();
        s.listeners.push_back(std::move(l));
    }
    s.refusals = Refusals{refused.listenerLimit.load(), refused.pendingAllowance.load(), refused.perAddress.load(),
                          refused.timedOut.load(),      refused.badRequests.load(),      refused.lagging.load(),
                          refused.statusForbidden.load()};
    return s;
}

bool StreamServer::Impl::slotFor(bool relay) const {
    size_t listening = 0, relaysListening = 0;
    for (const auto& c : connections) {
        if (!c->isListener()) continue;
        ++listening;
        if (c->isRelay()) ++relaysListening;
    }
    const size_t maximum = maxListeners.load();
    if (listening >= maximum) return false;
    if (relay) return true;
    // The reserved slots that no relay holds yet stay free for relays.
    const size_t reserved = std::min<size_t>(reservedSlots.load(), maximum);
    const size_t keptFree = reserved > relaysListening ? reserved - relaysListening : 0;
    return maximum - listening > keptFree;
}

size_t StreamServer::Impl::listenerCount() const {
    return static_cast<size_t>(std::count_if(connections.begin(), connections.end(),
                                             [](const auto& c) { return c->isListener(); }));
}

void StreamServer::Impl::remove(Connection* connection) {
    const bool wasListener = connection->isListener();
    // Keeps the object alive until the handler that called close has returned.
    auto found = std::find_if(connections.begin(), connections.end(), [connection](const auto& c) { return c.get() == connection; });
    if (found == connections.end()) return;
    auto keep = *found;
    connections.erase(found);
    if (io) asio::post(*io, [keep] {});
    if (wasListener) refreshSnapshot();
}

void StreamServer::Impl::refreshSnapshot() {
    std::vector<ListenerInfo> snapshot;
    for (const auto& c : connections) {
        if (!c->isListener()) continue;
        ListenerInfo info;
        const auto address = c->peer().address();
        info.address = address.to_string();
        if (address.is_v4()) info.ipv4 = address.to_v4().to_uint();
        else if (address.is_v6() && address.to_v6().is_v4_mapped())
            info.ipv4 = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_uint();
        info.port = c->peer().port();
        info.framed = c->framed();
        info.relay = c->isRelay();
        snapshot.push_back(std::move(info));
    }
    std::lock_guard lock(listenersMutex);
    listenerSnapshot = std::move(snapshot);
}

void StreamServer::Impl::deliver(const TimelineEvent& event) {
    if (event.kind == TimelineEvent::NewStream) {
        liveHeader = event.header;
        liveBurstMs = event.burstWindowMs;
        history.clear();
    } else if (event.kind == TimelineEvent::PacketOut) {
        history.emplace_back(Clock::now(), event.packet);
    }
    // Copied: a listener that fails while being served leaves the list.
    const auto targets = connections;
    for (const auto& c : targets) c->deliver(event);
}

void StreamServer::Impl::releaseDue() {
    std::vector<TimelineEvent> due;
    {
        std::lock_guard lock(state);
        const auto now = Clock::now();
        while (!timeline.empty() && timeline.front().release <= now) {
            if (timeline.front().kind == TimelineEvent::PacketOut) heldBytes -= timeline.front().packet.bytes.size();
            due.push_back(std::move(timeline.front()));
            timeline.pop_front();
        }
    }
    for (const auto& event : due) deliver(event);
    const auto oldest = Clock::now() - std::chrono::milliseconds(liveBurstMs);
    while (!history.empty() && history.front().first < oldest) history.pop_front();
    scheduleRelease();
}

void StreamServer::Impl::scheduleRelease() {
    Clock::time_point next = Clock::time_point::max();
    {
        std::lock_guard lock(state);
        if (!timeline.empty()) next = timeline.front().release;
    }
    if (!releaseTimer) return;
    releaseTimer->expires_at(next);
    releaseTimer->async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (!error) self->releaseDue();
    });
}

void StreamServer::Impl::checkLag() {
    const auto now = Clock::now();
    const auto targets = connections;
    for (const auto& c : targets) c->checkLag(now);
    Clock::time_point next = Clock::time_point::max();
    for (const auto& c : connections) next = std::min(next, c->lagDeadline());
    lagDeadline(next);
}

void StreamServer::Impl::lagDeadline(Clock::time_point at) {
    if (!lagTimer || at >= lagCheckAt) return;
    lagCheckAt = at;
    lagTimer->expires_at(at);
    lagTimer->async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (error) return;  // re-armed sooner, or the server closes
        self->lagCheckAt = Clock::time_point::max();
        self->checkLag();
    });
}

StreamServer::StreamServer(ServerLimits limits) : impl_(std::make_shared<Impl>(limits)) {}

StreamServer::~StreamServer() { close(); }

std::error_code StreamServer::open(const std::string& bindAddress, uint16_t& port) {
    return open(bindAddress.empty() ? std::vector<std::string>{} : std::vector<std::string>{bindAddress}, port);
}

std::error_code StreamServer::open(const std::vector<std::string>& bindAddresses, uint16_t& port,
                                   std::string* failedAddress) {
    std::lock_guard control(impl_->control);
    if (impl_->running) return std::make_error_code(std::errc::already_connected);
    auto io = std::make_unique<asio::io_context>(1);
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    asio::error_code error;
    auto bindTo = [&](const tcp::endpoint& endpoint, bool dualStack) {
        auto acceptor = std::make_unique<tcp::acceptor>(*io);
        error.clear();
        acceptor->open(endpoint.protocol(), error);
        if (error) return;
        if (dualStack) acceptor->set_option(asio::ip::v6_only(false), error);
        else if (endpoint.protocol() == tcp::v6()) acceptor->set_option(asio::ip::v6_only(true), error);
        acceptor->set_option(asio::socket_base::reuse_address(true), error);
        if (!error) acceptor->bind(endpoint, error);
        if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
        if (error) return;
        // Every address on the same port: the first one chooses it when asked to.
        port = acceptor->local_endpoint().port();
        acceptors.push_back(std::move(acceptor));
    };
    if (bindAddresses.empty()) {
        bindTo(tcp::endpoint(asio::ip::address_v6::any(), port), true);
        if (error && error != asio::error::address_in_use) bindTo(tcp::endpoint(asio::ip::address_v4::any(), port), false);
    } else {
        std::vector<asio::ip::address> addresses;
        for (const auto& text : bindAddresses) {
            addresses.push_back(asio::ip::make_address(text, error));
            if (error) {
                if (failedAddress) *failedAddress = text;
                return std::make_error_code(std::errc::invalid_argument);
            }
        }
        for (size_t i = 0; i < addresses.size(); ++i) {
            // "::" is every interface, IPv4 ones too, as the empty address is.
            bindTo(tcp::endpoint(addresses[i], port), addresses[i].is_v6() && addresses[i].is_unspecified());
            if (error) {
                if (failedAddress) *failedAddress = bindAddresses[i];
                break;
            }
        }
    }
    // Asio reports the system's errno values; callers compare them with std::errc.
    if (error) return std::error_code(error.value(), std::generic_category());

    impl_->io = std::move(io);
    impl_->acceptors = std::move(acceptors);
    try {
        impl_->releaseTimer = std::make_unique<asio::steady_timer>(*impl_->io);
        impl_->lagTimer = std::make_unique<asio::steady_timer>(*impl_->io);
        impl_->lagCheckAt = Clock::time_point::max();
        impl_->boundPort = port;
        {
            std::lock_guard lock(impl_->state);
            impl_->liveHeader = impl_->currentHeader;
            impl_->liveBurstMs = impl_->currentBurstMs;
            impl_->history.clear();
        }
        for (auto* counter : {&impl_->refused.listenerLimit, &impl_->refused.pendingAllowance,
                              &impl_->refused.perAddress, &impl_->refused.timedOut, &impl_->refused.badRequests,
                              &impl_->refused.lagging, &impl_->refused.statusForbidden})
            counter->store(0);
        impl_->running = true;
        for (auto& acceptor : impl_->acceptors) impl_->accept(*acceptor);
        impl_->scheduleRelease();
        impl_->thread = std::thread([io = impl_->io.get()] { io->run(); });
    } catch (...) {
        // A server that could not start (its memory or a thread ran out) holds nothing: not the
        // port, not its timers, not the work it queued; close has nothing to wait for.
        impl_->running = false;
        impl_->boundPort = 0;
        impl_->releaseTimer.reset();
        impl_->lagTimer.reset();
        impl_->acceptors.clear();
        impl_->io.reset();
        throw;
    }
    return {};
}

void StreamServer::close() {
    std::lock_guard control(impl_->control);
    if (!impl_->running) return;
    auto impl = impl_;
    asio::post(*impl->io, [impl] {
        asio::error_code ignored;
        for (auto& acceptor : impl->acceptors) acceptor->close(ignored);
        impl->releaseTimer->cancel();
        impl->lagTimer->cancel();
        const auto all = impl->connections;
        for (const auto& c : all) c->sayEnd();
        for (const auto& c : all) c->close();
        impl->io->stop();
    });
    impl->thread.join();
    impl->connections.clear();
    impl->history.clear();
    impl->releaseTimer.reset();
    impl->lagTimer.reset();
    impl->acceptors.clear();
    impl->io.reset();
    impl->running = false;
    impl->boundPort = 0;
    {
        std::lock_guard lock(impl->state);
        // Nothing is released without the server: what was held is dropped.
        impl->timeline.clear();
        impl->heldBytes = 0;
    }
    impl->refreshSnapshot();
}

void StreamServer::disconnect() {
    std::lock_guard control(impl_->control);
    if (!impl_->running) return;
    auto impl = impl_;
    asio::post(*impl->io, [impl] {
        const auto all = impl->connections;
        for (const auto& c : all) c->close();
    });
}

bool StreamServer::isOpen() const { return impl_->running; }
uint16_t StreamServer::port() const { return impl_->boundPort; }

void StreamServer::setMaximumListeners(uint32_t maximum) { impl_->maxListeners = maximum; }
uint32_t StreamServer::maximumListeners() const { return impl_->maxListeners; }

void StreamServer::setRelays(std::vector<AddressRange> relays, uint32_t reservedSlots) {
    std::lock_guard lock(impl_->relaysMutex);
    impl_->relays = std::move(relays);
    impl_->reservedSlots = impl_->relays.empty() ? 0 : reservedSlots;
}
uint32_t StreamServer::reservedSlots() const { return impl_->reservedSlots; }

Refusals StreamServer::refusals() const {
    const auto& r = impl_->refused;
    return Refusals{r.listenerLimit.load(), r.pendingAllowance.load(), r.perAddress.load(),
                    r.timedOut.load(),      r.badRequests.load(),      r.lagging.load(), r.statusForbidden.load()};
}

void StreamServer::setStatusAccess(std::vector<AddressRange> allowed) {
    std::lock_guard lock(impl_->statusMutex);
    impl_->statusAllowed = std::move(allowed);
}

void StreamServer::setDescription(StreamDescription description) {
    std::lock_guard lock(impl_->statusMutex);
    impl_->description = std::move(description);
}

std::vector<ListenerInfo> StreamServer::listeners() const {
    std::lock_guard lock(impl_->listenersMutex);
    return impl_->listenerSnapshot;
}
size_t StreamServer::listenerCount() const {
    std::lock_guard lock(impl_->listenersMutex);
    return impl_->listenerSnapshot.size();
}

void StreamServer::beginStream(std::vector<uint8_t> asfHeader, uint32_t burstWindowMs) {
    std::lock_guard control(impl_->control);
    SharedBytes header(std::move(asfHeader));
    {
        std::lock_guard lock(impl_->state);
        impl_->currentHeader = header;
        impl_->currentBurstMs = burstWindowMs;
        impl_->streamOrigin = Clock::now();
        impl_->streaming = true;
        impl_->nextLocation = 0;
        impl_->lastSendTimeMs = 0;
        if (impl_->running) {
            TimelineEvent event;
            event.kind = TimelineEvent::NewStream;
            event.release = impl_->streamOrigin;
            event.header = header;
            event.burstWindowMs = burstWindowMs;
            impl_->timeline.push_back(std::move(event));
        }
    }
    if (impl_->running) asio::post(*impl_->io, [impl = impl_] { impl->scheduleRelease(); });
}

bool StreamServer::packet(SharedBytes bytes, uint32_t sendTimeMs) {
    std::lock_guard control(impl_->control);  // keeps the server from closing meanwhile
    bool wasEmpty = false;
    {
        std::lock_guard lock(impl_->state);
        if (!impl_->streaming) return true;
        const uint32_t location = impl_->nextLocation++;
        if (!impl_->running) {
            impl_->lastSendTimeMs = sendTimeMs;
            return true;  // nobody can listen
        }
        const auto release = impl_->streamOrigin + std::chrono::milliseconds(sendTimeMs);
        if (release - Clock::now() > impl_->limits.maxAhead || impl_->heldBytes + bytes.size() > impl_->limits.maxHeldBytes) {
            --impl_->nextLocation;
            return false;
        }
        impl_->lastSendTimeMs = sendTimeMs;
        TimelineEvent event;
        event.kind = TimelineEvent::PacketOut;
        event.release = release;
        event.packet.location = location;
        impl_->heldBytes += bytes.size();
        event.packet.bytes = std::move(bytes);
        wasEmpty = impl_->timeline.empty();
        impl_->timeline.push_back(std::move(event));
    }
    if (wasEmpty) asio::post(*impl_->io, [impl = impl_] { impl->scheduleRelease(); });
    return true;
}

void StreamServer::endStream() {
    std::lock_guard control(impl_->control);
    {
        std::lock_guard lock(impl_->state);
        if (!impl_->streaming) return;
        impl_->streaming = false;
        if (!impl_->running) return;
        // What the writer had written ahead goes out now: the stream is complete.
        const auto now = Clock::now();
        for (auto& event : impl_->timeline) event.release = std::min(event.release, now);
    }
    asio::post(*impl_->io, [impl = impl_] { impl->scheduleRelease(); });
}

}  // namespace zem::net
