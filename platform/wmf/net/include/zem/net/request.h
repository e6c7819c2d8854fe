// The head of a request a listener sends: request line, header fields, and the
// Pragma directives of the streaming protocol. Outside input: every limit is
// checked and a head that breaks one is refused with the status to answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zem::net {

// The most a request head may take, request line and fields together.
inline constexpr size_t kMaxRequestHead = 16 * 1024;

// Bytes of `received` that make up the head, ending with its empty line; 0 while incomplete.
size_t RequestHeadLength(std::string_view received);

enum class RequestKind {
    Plain,     // any GET of a client that does not speak the framed protocol
    Describe,  // framed protocol: the header only
    Play,      // framed protocol: header and packets
    Head,      // HEAD: the response head only
};

struct StreamSwitchEntry {
    uint32_t sourceStream = 0xFFFF;  // "ffff" for any
    uint32_t stream = 0;             // 1 to 127
    uint32_t action = 0;             // 0 play, 1 thinned, 2 off
};

struct Request {
    std::string method;
    std::string target;
    std::string version;  // "HTTP/1.0" or "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> fields;
    RequestKind kind = RequestKind::Plain;
    bool framedClient = false;  // speaks the framed protocol (its GUID or its user agent says so)

    // Pragma directives, where given.
    std::optional<std::string> clientGuid;  // braces included, lower case, as "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
    bool clientGuidGiven = false;           // an xClientGUID came, whether or not its form was known
    bool playStream = false;                // xPlayStrm=1
    std::optional<uint32_t> requestContext;
    std::optional<uint64_t> streamTimeMs;
    std::optional<double> rate;
    std::optional<uint32_t> streamSwitchCount;
    std::vector<StreamSwitchEntry> streamSwitchEntries;

    // The first field of that name (case-insensitive), if any.
    std::optional<std::string_view> field(std::string_view name) const;
};

struct RequestError {
    int status = 400;  // the status to answer
    std::string reason;
};

struct ParsedRequest {
    std::optional<Request> request;
    RequestError error;  // when there is no request
};

// Parses one complete head (as RequestHeadLength measured it). The method is not
// judged here beyond its syntax; the server answers methods it does not serve.
ParsedRequest ParseRequestHead(std::string_view head);

}  // namespace zem::net
