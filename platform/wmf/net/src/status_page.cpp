/*
 * Renders a StatusSnapshot as an HTML page that reloads itself every two seconds, or as a JSON
 * document. Both functions read nothing but the snapshot and keep no state between calls. The page
 * rounds figures and adds units through the small helpers, while the JSON gives the plain numbers.
 * Listener addresses and the profile name are escaped by HtmlEscape in the page and by the JSON
 * library in the other form.
 */
#include "zem/net/status_page.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace zem::net {

namespace {

// snprintf cuts at 63 characters, so a huge double comes out shortened rather than past the
// buffer.
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "1 h 02 min 03 s" style, short for short times.
std::string Duration(double seconds) {
    // Negative times count as 0 before the cast, since converting a negative double to an unsigned
    // type can be undefined. The fraction is dropped: 3723.9 becomes 3723 and prints as 1 h 02 min
    // 03 s.
    const auto whole = static_cast<uint64_t>(seconds < 0 ? 0 : seconds);
    char text[64];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%llu h %02llu min %02llu s", static_cast<unsigned long long>(whole / 3600),
                      static_cast<unsigned long long>(whole / 60 % 60), static_cast<unsigned long long>(whole % 60));
    else if (whole >= 60)
        std::snprintf(text, sizeof text, "%llu min %02llu s", static_cast<unsigned long long>(whole / 60),
                      static_cast<unsigned long long>(whole % 60));
    else
        std::snprintf(text, sizeof text, "%.1f s", seconds < 0 ? 0.0 : seconds);
    return text;
}

std::string Bytes(uint64_t bytes) {
    // A unit is used from ten of it upward, so 5 MiB still reads 5120.0 KiB and 10239 bytes stay
    // in B.
    if (bytes >= 10u << 20) return Fixed(static_cast<double>(bytes) / (1 << 20), 1) + " MiB";
    if (bytes >= 10u << 10) return Fixed(static_cast<double>(bytes) / (1 << 10), 1) + " KiB";
    return std::to_string(bytes) + " B";
}

const char* Protocol(const StatusListener& listener) { return listener.framed ? "mmsh" : "http"; }

}  // namespace

// One pass over the input, so the ampersands it adds are not escaped again. Both quote characters
// are replaced, which lets the result stand inside a quoted attribute too.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string StatusHtml(const StatusSnapshot& s) {
    std::string out;
    out.reserve(4096 + s.listeners.size() * 160);
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"refresh\" content=\"2\"><title>Broadcast status</title><style>"
           "body{font-family:sans-serif;margin:1.5em;color:#222}h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.4em}"
           "table{border-collapse:collapse}td,th{padding:.25em .8em;border-bottom:1px solid #ddd;text-align:left}"
           "td.n{text-align:right;font-variant-numeric:tabular-nums}th{background:#f2f2f2}"
           "</style></head><body>\n<h1>Broadcast status</h1>\n";
    out += "<h2>Stream</h2>\n<table>\n";
    out += "<tr><th>Profile</th><td>" + HtmlEscape(s.stream.profile.empty() ? "(not named)" : s.stream.profile) +
           "</td></tr>\n";
    // A rate of 0 shows as a dash. The division drops the fraction, so 128500 reads 128 kbit/s.
    out += "<tr><th>Bit rate</th><td>" + (s.stream.bitrate ? std::to_string(s.stream.bitrate / 1000) + " kbit/s" : "-") +
           "</td></tr>\n";
    out += "<tr><th>Sample rate</th><td>" +
           (s.stream.sampleRate ? std::to_string(s.stream.sampleRate) + " Hz" : std::string("-")) + "</td></tr>\n";
    out += "<tr><th>Channels</th><td>" + (s.stream.channels ? std::to_string(s.stream.channels) : std::string("-")) +
           "</td></tr>\n";
    out += "<tr><th>State</th><td>" + std::string(s.streaming ? "broadcasting" : "not broadcasting") + "</td></tr>\n";
    out += "<tr><th>Stream clock</th><td>" + Duration(s.streamClockSeconds) + "</td></tr>\n";
    // Fixed keeps the sign that Duration would lose: writer 10.0 against stream 12.5 reads -2.50 s
    // ahead.
    out += "<tr><th>Writer clock</th><td>" + Duration(s.writerClockSeconds) + " (" +
           Fixed(s.writerClockSeconds - s.streamClockSeconds, 2) + " s ahead; " + std::to_string(s.packetsWritten) +
           " packets)</td></tr>\n</table>\n";

    out += "<h2>Listeners: " + std::to_string(s.listenerCount) + " of " + std::to_string(s.maximumListeners);
    if (s.reservedSlots) out += " (" + std::to_string(s.reservedSlots) + " kept for relays)";
    out += "</h2>\n";
    if (s.listeners.empty()) {
        out += "<p>No listeners.</p>\n";
    } else {
        out += "<table>\n<tr><th>Address</th><th>Port</th><th>Protocol</th><th>Connected for</th><th>Bytes sent</th></tr>\n";
        for (const auto& l : s.listeners) {
            out += "<tr><td>" + HtmlEscape(l.address) + (l.relay ? " (relay)" : "") + "</td><td class=\"n\">" +
                   std::to_string(l.port) + "</td><td>" + Protocol(l) + "</td><td class=\"n\">" +
                   Duration(l.connectedSeconds) + "</td><td class=\"n\">" + Bytes(l.bytesSent) + "</td></tr>\n";
        }
        out += "</table>\n";
        // listenerCount covers all listeners, while the list may hold fewer. The test keeps the
        // unsigned subtraction from wrapping; 130 counted and 100 listed reads "and 30 more".
        if (s.listenerCount > s.listeners.size())
            out += "<p>and " + std::to_string(s.listenerCount - s.listeners.size()) + " more.</p>\n";
    }

    const auto& r = s.refusals;
    out += "<h2>Refused</h2>\n<table>\n";
    // The labels go out unescaped, so they must stay free of markup characters. A new counter
    // needs a row here and a key in StatusJson.
    const std::pair<const char*, uint64_t> rows[] = {
        {"Every listener slot taken (503)", r.listenerLimit},
        {"Too many requests under way (503)", r.pendingAllowance},
        {"Too many requests from one address (503)", r.perAddress},
        {"Request not complete in time (408)", r.timedOut},
        {"Bad requests", r.badRequests},
        {"Dropped for falling behind", r.lagging},
        {"Status page not allowed (403)", r.statusForbidden},
    };
    for (const auto& [label, count] : rows)
        out += std::string("<tr><th>") + label + "</th><td class=\"n\">" + std::to_string(count) + "</td></tr>\n";
    out += "</table>\n<p><a href=\"/status.json\">JSON</a></p>\n</body></html>\n";
    return out;
}

std::string StatusJson(const StatusSnapshot& s) {
    // The ordered form writes keys in the order they are added, where the default one sorts them.
    nlohmann::ordered_json j;
    j["stream"] = {{"profile", s.stream.profile},
                   {"bitrate", s.stream.bitrate},
                   {"sample_rate", s.stream.sampleRate},
                   {"channels", s.stream.channels},
                   {"broadcasting", s.streaming}};
    j["clock"] = {{"stream_seconds", s.streamClockSeconds},
                  {"writer_seconds", s.writerClockSeconds},
                  {"packets_written", s.packetsWritten}};
    j["listener_count"] = s.listenerCount;
    j["maximum_listeners"] = s.maximumListeners;
    // Written even when it is 0, where the page leaves the reserved slots out.
    j["relay_slots"] = s.reservedSlots;
    // The explicit array makes an empty list come out as [] rather than null. The reference must
    // not be used after "refused" is added below: ordered_json keeps its members in a vector, and
    // a new key can move them.
    auto& listeners = j["listeners"] = nlohmann::ordered_json::array();
    for (const auto& l : s.listeners)
        listeners.push_back({{"address", l.address},
                             {"port", l.port},
                             {"protocol", Protocol(l)},
                             {"relay", l.relay},
                             {"connected_seconds", l.connectedSeconds},
                             {"bytes_sent", l.bytesSent}});
    const auto& r = s.refusals;
    j["refused"] = {{"listener_limit", r.listenerLimit}, {"pending_allowance", r.pendingAllowance},
                    {"per_address", r.perAddress},       {"timed_out", r.timedOut},
                    {"bad_requests", r.badRequests},     {"lagging", r.lagging},
                    {"status_forbidden", r.statusForbidden}};
    // A profile name need not be UTF-8; what is not comes out as U+FFFD.
    return j.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace zem::net
