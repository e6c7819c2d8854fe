// A listener on 127.0.0.1 for the tests: connects, sends a request (or bytes of
// one), reads the response head and the stream behind it, with deadlines
// everywhere so that no test can hang.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nettest {

class ListenerClient {
public:
    // Connects to 127.0.0.1:port (::1 with ipv6); receiveBuffer > 0 shrinks the socket's receive buffer first;
    // `fromIpv4` (another loopback address, say) is the address to connect from.
    explicit ListenerClient(uint16_t port, int receiveBuffer = 0, bool ipv6 = false, const char* fromIpv4 = nullptr);
    ~ListenerClient();
    ListenerClient(const ListenerClient&) = delete;
    ListenerClient& operator=(const ListenerClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes);
    // Reads until the response head is complete; returns its status (0 if none came).
    int readStatus(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    const std::string& responseHead() const { return head_; }
    // Reads at least `count` more body bytes (or until the deadline); false on end or timeout.
    bool readBody(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // True once the server has ended the connection (EOF or reset) within the timeout.
    bool waitClosed(std::chrono::milliseconds timeout);
    // Sends a reset instead of a normal close.
    void reset();
    void closeWrite();
    std::vector<uint8_t>& body() { return body_; }
    // The server has ended the connection.
    bool ended() const { return ended_; }

private:
    bool readSome(std::chrono::milliseconds timeout, bool& ended);

    int fd_ = -1;
    bool ended_ = false;
    std::string head_;
    std::vector<uint8_t> body_;
};

// A request as a plain HTTP player sends it, and the two of the framed protocol.
std::string PlainRequest(const std::string& path = "/");
std::string DescribeRequest();
std::string PlayRequest();

// A whole answer to one GET of `path` (the server closes after it), from `fromIpv4` if given.
struct Fetched {
    int status = 0;
    std::string head;
    std::string body;
};
Fetched Fetch(uint16_t port, const std::string& path, const char* fromIpv4 = nullptr);

// Descriptors and threads of this process, from /proc.
size_t OpenDescriptors();
size_t Threads();

}  // namespace nettest
