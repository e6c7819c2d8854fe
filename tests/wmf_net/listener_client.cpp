/*
 * Connects to a server on the loopback interface, sends it raw HTTP requests and collects the
 * replies, with helpers that count the process's descriptors and threads. A test sends a request,
 * calls readStatus to split the response head from the bytes received, then readBody or waitClosed
 * for the rest. All reading goes through readSome, which appends to body_. A negative fd_ means
 * there is no connection.
 */
#include "listener_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <filesystem>

namespace nettest {

using Clock = std::chrono::steady_clock;

// A failure is not reported here but leaves fd_ at -1, which makes send return false. fromIpv4
// sets the address the connection comes from and is ignored for IPv6.
ListenerClient::ListenerClient(uint16_t port, int receiveBuffer, bool ipv6, const char* fromIpv4) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (fromIpv4 && !ipv6) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, fromIpv4, &from.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    // Set before connecting, because TCP agrees on the window scale during the handshake.
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    sockaddr_in6 address6{};
    int connected = -1;
    if (ipv6) {
        address6.sin6_family = AF_INET6;
        address6.sin6_port = htons(port);
        address6.sin6_addr = in6addr_loopback;
        connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&address6), sizeof address6);
    } else {
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (connected != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

ListenerClient::~ListenerClient() {
    if (fd_ >= 0) ::close(fd_);
}

// The kernel may take only part of the data, so the loop sends the remainder. MSG_NOSIGNAL turns a
// write to a closed connection into an error instead of a SIGPIPE that would end the test process.
bool ListenerClient::send(const std::string& bytes) {
    size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return fd_ >= 0;
}

// False means either that nothing arrived in time or that the connection is over; ended tells the
// two apart. poll ignores a negative descriptor, so a client without a connection simply times
// out.
bool ListenerClient::readSome(std::chrono::milliseconds timeout, bool& ended) {
    ended = false;
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return false;
    std::array<uint8_t, 65536> chunk;
    const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), 0);
    // An orderly close (0) and an error such as a reset (-1) both count as the end. ended_ keeps
    // this for later callers, such as the loop in Fetch.
    if (n <= 0) {
        ended = ended_ = true;
        return false;
    }
    body_.insert(body_.end(), chunk.begin(), chunk.begin() + n);
    return true;
}

int ListenerClient::readStatus(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const std::string_view seen(reinterpret_cast<const char*>(body_.data()), body_.size());
        const size_t end = seen.find("\r\n\r\n");
        if (end != std::string_view::npos) {
            head_ = std::string(seen.substr(0, end + 4));
            // Bytes that arrived behind the blank line stay in body_ as the start of the body.
            body_.erase(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(end + 4));
            if (head_.size() < 12 || head_.compare(0, 5, "HTTP/") != 0) return 0;
            // In "HTTP/1.1 200 OK" the three characters from position 9 are "200"; the check for
            // 12 characters above makes sure they exist.
            return std::stoi(head_.substr(9, 3));
        }
        bool ended = false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The deadline may pass between the loop's test and this call. A negative timeout would
        // make poll wait forever, so at least 1 ms is passed.
        if (!readSome(std::max(left, std::chrono::milliseconds(1)), ended) && ended) return 0;
    }
    return 0;
}

// count comes on top of what body_ already holds: with 100 bytes there, readBody(50) waits for
// 150. On a timeout the bytes received so far stay in body_.
bool ListenerClient::readBody(size_t count, std::chrono::milliseconds timeout) {
    const size_t target = body_.size() + count;
    const auto deadline = Clock::now() + timeout;
    while (body_.size() < target) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        bool ended = false;
        if (!readSome(left, ended) && ended) return false;
    }
    return true;
}

bool ListenerClient::waitClosed(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        bool ended = false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        readSome(std::max(left, std::chrono::milliseconds(1)), ended);
        if (ended) return true;
        // Drops what has been read once it exceeds 64 MiB, so a long stream does not fill memory;
        // body() is then incomplete.
        if (body_.size() > (64u << 20)) body_.clear();
    }
    return false;
}

void ListenerClient::reset() {
    if (fd_ < 0) return;
    // Lingering for zero seconds makes close discard unsent data and send a reset instead of an
    // orderly end.
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd_);
    fd_ = -1;
}

void ListenerClient::closeWrite() {
    // Ends only the sending direction, so replies can still be read.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

Fetched Fetch(uint16_t port, const std::string& path, const char* fromIpv4) {
    ListenerClient client(port, 0, false, fromIpv4);
    Fetched out;
    if (!client.send(PlainRequest(path))) return out;
    out.status = client.readStatus();
    out.head = client.responseHead();
    // The request asks for the connection to be closed, so its end marks the end of the body.
    // Reading in steps of 500 ms lets the loop check the 5 s limit, and a step that fails still
    // keeps its bytes.
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (!client.ended() && Clock::now() < until) client.readBody(1 << 20, std::chrono::milliseconds(500));
    out.body.assign(client.body().begin(), client.body().end());
    return out;
}

std::string PlainRequest(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nUser-Agent: test-player/1.0\r\nAccept: */*\r\nHost: 127.0.0.1\r\n"
           "Connection: close\r\n\r\n";
}

std::string DescribeRequest() {
    return "GET / HTTP/1.1\r\nAccept: */*\r\nUser-Agent: NSPlayer/4.1.0.3856\r\nHost: 127.0.0.1\r\n"
           "Pragma: no-cache,rate=1.000000,stream-time=0,stream-offset=0:0,request-context=1,max-duration=0\r\n"
           "Pragma: xClientGUID={c77e7400-738a-11d2-9add-0020af0a3278}\r\nConnection: Close\r\n\r\n";
}

std::string PlayRequest() {
    return "GET / HTTP/1.1\r\nAccept: */*\r\nUser-Agent: NSPlayer/4.1.0.3856\r\nHost: 127.0.0.1\r\n"
           "Pragma: no-cache,rate=1.000000,request-context=2\r\nPragma: xPlayStrm=1\r\n"
           "Pragma: xClientGUID={c77e7400-738a-11d2-9add-0020af0a3278}\r\n"
           "Pragma: stream-switch-count=1\r\nPragma: stream-switch-entry=ffff:1:0 \r\n"
           "Pragma: no-cache,rate=1.000000,stream-time=0Connection: Close\r\n\r\n";
}

// The iterator's own descriptor for the directory is counted too, so compare two results rather
// than rely on one alone.
size_t OpenDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Linux lists one entry per thread here, including the calling one.
size_t Threads() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

}  // namespace nettest
