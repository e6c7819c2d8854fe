// The broadcast's status page: the stream, the clocks, the listeners and the refusals, as
// HTML that refreshes itself and as JSON. Rendered by the server's I/O thread from what it
// already counts; the listener list is bounded, so the page stays small.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zem/net/stream_server.h"

namespace zem::net {

// The most listeners a page lists one by one; the count is always the whole.
inline constexpr size_t kStatusListedListeners = 200;

struct StatusListener {
    std::string address;
    uint16_t port = 0;
    bool framed = false;
    bool relay = false;
    double connectedSeconds = 0;
    uint64_t bytesSent = 0;
};

struct StatusSnapshot {
    StreamDescription stream;
    bool streaming = false;       // a stream has begun and not ended
    double streamClockSeconds = 0;  // how far the stream's clock has run since its start
    double writerClockSeconds = 0;  // the send time of the last packet the writer handed in
    uint64_t packetsWritten = 0;
    uint32_t maximumListeners = 0;
    uint32_t reservedSlots = 0;
    size_t listenerCount = 0;
    std::vector<StatusListener> listeners;  // at most kStatusListedListeners
    Refusals refusals;
};

// Text for HTML element content and attribute values: & < > " ' as references.
std::string HtmlEscape(std::string_view text);
std::string StatusHtml(const StatusSnapshot& status);
std::string StatusJson(const StatusSnapshot& status);

}  // namespace zem::net
