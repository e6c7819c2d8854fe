#include "zem/net/request.h"

#include <algorithm>
#include <charconv>
#include <cctype>

namespace zem::net {

namespace {

constexpr size_t kMaxFields = 100;
// Bounds a stream number, the stream-switch-count and the number of switch entries kept for one
// request.
constexpr uint32_t kMaxStreamNumber = 127;
// A stream time past a year is not a position in any live stream.
constexpr uint64_t kMaxStreamTimeMs = 366ull * 24 * 3600 * 1000;
constexpr double kMaxRate = 100.0;

bool IsTokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) return true;
    // The view leaves out the literal's closing zero, so a NUL character is not taken for a token
    // character.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Splits off the next line, without its CR LF (or bare LF).
std::string_view NextLine(std::string_view& rest) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without a line feed the rest is the last line. Here npos + 1 would wrap to 0 and rest would
    // never shrink.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The leading decimal digits of `text` as a number no larger than `limit`. Clients
// are known to run the next field into a value ("stream-time=0Connection: Close"),
// so what follows the digits is left alone.
template <class T>
std::optional<T> LeadingNumber(std::string_view text, T limit, int base = 10) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // A number too large for T is an error as well, and so is a minus sign, since from_chars takes
    // none for unsigned types.
    if (error != std::errc() || end == text.data() || value > limit) return std::nullopt;
    return value;
}

template <class T>
std::optional<T> WholeNumber(std::string_view text, T limit, int base = 10) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The number must fill the whole text, so an empty text and "2x" both fail. from_chars takes
    // no 0x prefix in base 16 either.
    if (error != std::errc() || end != text.data() + text.size() || value > limit) return std::nullopt;
    return value;
}

// The client GUID in the forms players send: "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}",
// the same without braces, and groups written as C numbers
// ("{0xbabac001-0x8bde-0x4a2c-0x8a0a-0x5f1e5a4c2f31}" and the like). Whatever the
// grouping, 32 hexadecimal digits in groups of 8, 4, 4 and 16 (the last possibly
// split after its first 4) make a GUID; it is kept in the plain form.
std::optional<std::string> ClientGuid(std::string_view text) {
    // Braces go only as a pair; a single one stays in its group and fails the digit test.
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
    std::vector<std::string_view> groups;
    while (true) {
        const size_t dash = text.find('-');
        groups.push_back(text.substr(0, dash));
        if (dash == std::string_view::npos) break;
        text.remove_prefix(dash + 1);
    }
    std::string digits;
    std::vector<size_t> lengths;
    for (std::string_view group : groups) {
        if (group.size() > 2 && group[0] == '0' && (group[1] == 'x' || group[1] == 'X')) group.remove_prefix(2);
        if (group.empty() || !std::all_of(group.begin(), group.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        digits += group;
        lengths.push_back(group.size());
    }
    const bool fiveGroups = lengths == std::vector<size_t>{8, 4, 4, 4, 12};
    const bool fourGroups = lengths == std::vector<size_t>{8, 4, 4, 16};
    if (!fiveGroups && !fourGroups) return std::nullopt;
    std::transform(digits.begin(), digits.end(), digits.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    // The digits are joined by now, so the same offsets cut both groupings: the fourth group is
    // digits 16 to 19 and the last one the 12 from 20 on.
    return "{" + digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
           "-" + digits.substr(20) + "}";
}

// "ffff:1:0 ffff:2:2": source stream (hexadecimal), stream, action.
bool ParseSwitchEntries(std::string_view text, std::vector<StreamSwitchEntry>& out) {
    while (true) {
        text = Trim(text);
        if (text.empty()) return true;
        const size_t end = std::min(text.find(' '), text.size());
        std::string_view entry = text.substr(0, end);
        text.remove_prefix(end);
        // For "ffff:1:0" the colons are at 4 and 6, giving source 65535, stream 1 and action 0. A
        // third colon would fall into the action and fail there.
        const size_t first = entry.find(':');
        const size_t second = first == std::string_view::npos ? first : entry.find(':', first + 1);
        if (second == std::string_view::npos) return false;
        StreamSwitchEntry parsed;
        auto source = WholeNumber<uint32_t>(entry.substr(0, first), 0xFFFF, 16);
        auto stream = WholeNumber<uint32_t>(entry.substr(first + 1, second - first - 1), kMaxStreamNumber);
        auto action = WholeNumber<uint32_t>(entry.substr(second + 1), 2);
        if (!source || !stream || *stream == 0 || !action) return false;
        parsed.sourceStream = *source;
        parsed.stream = *stream;
        parsed.action = *action;
        if (out.size() >= kMaxStreamNumber) return false;
        out.push_back(parsed);
    }
}

// One Pragma field: directives separated by commas, each name or name=value.
bool ParsePragma(std::string_view value, Request& request, std::string& reason) {
    // Directives before the bad one have already changed request, which the caller drops on a
    // refusal.
    auto refuse = [&reason](const char* why) {
        reason = why;
        return false;
    };
    size_t start = 0;
    // The last item ends at value.size(), which sets start one past it and ends the loop. In
    // "no-cache,rate=1.0" start goes 0, 9, 18.
    while (start <= value.size()) {
        const size_t comma = std::min(value.find(',', start), value.size());
        std::string_view directive = Trim(value.substr(start, comma - start));
        start = comma + 1;
        if (directive.empty()) continue;
        const size_t equals = directive.find('=');
        const std::string_view name = Trim(directive.substr(0, equals));
        std::string_view argument = equals == std::string_view::npos ? std::string_view() : Trim(directive.substr(equals + 1));
        if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"')
            argument = argument.substr(1, argument.size() - 2);

        if (EqualsNoCase(name, "xClientGUID")) {
            // The GUID only names the client to the server's logs: one in a form not
            // known here is ignored, and the client still speaks the framed protocol.
            request.clientGuid = ClientGuid(argument);
            request.clientGuidGiven = true;
        } else if (EqualsNoCase(name, "xPlayStrm")) {
            if (argument != "0" && argument != "1") return refuse("xPlayStrm is neither 0 nor 1");
            request.playStream = argument == "1";
        } else if (EqualsNoCase(name, "request-context")) {
            auto number = LeadingNumber<uint32_t>(argument, UINT32_MAX);
            if (!number) return refuse("request-context is not a number");
            request.requestContext = number;
        } else if (EqualsNoCase(name, "stream-time")) {
            auto number = LeadingNumber<uint64_t>(argument, kMaxStreamTimeMs);
            if (!number) return refuse("stream-time is out of range");
            request.streamTimeMs = number;
        } else if (EqualsNoCase(name, "rate")) {
            double rate = 0;
            const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), rate);
            // Written as a negated range so that "nan", which from_chars accepts, is refused too.
            // Text after the number is ignored.
            if (error != std::errc() || end == argument.data() || !(rate > 0 && rate <= kMaxRate))
                return refuse("rate is out of range");
            request.rate = rate;
        } else if (EqualsNoCase(name, "stream-switch-count")) {
            auto number = WholeNumber<uint32_t>(argument, kMaxStreamNumber);
            if (!number) return refuse("stream-switch-count is out of range");
            request.streamSwitchCount = number;
        } else if (EqualsNoCase(name, "stream-switch-entry")) {
            if (!ParseSwitchEntries(argument, request.streamSwitchEntries))
                return refuse("stream-switch-entry is malformed");
        }
        // Other directives (no-cache, stream-offset, max-duration, ...) change nothing here.
    }
    return true;
}

}  // namespace

// Returns the length through the blank line, or 0 while that has not come. "GET / HTTP/1.0" with
// two CR LF pairs has its first line feed at 15, so the result is 15 + 3 = 18. Nothing is
// remembered between calls, so the caller passes the whole text received each time.
size_t RequestHeadLength(std::string_view received) {
    for (size_t i = received.find('\n'); i != std::string_view::npos; i = received.find('\n', i + 1)) {
        if (i + 1 < received.size() && received[i + 1] == '\n') return i + 2;
        if (i + 2 < received.size() && received[i + 1] == '\r' && received[i + 2] == '\n') return i + 3;
    }
    return 0;
}

// The first field of that name wins. The view points into fields, so it lasts only as long as they
// do unchanged; a field with an empty value gives an empty view, not nullopt.
std::optional<std::string_view> Request::field(std::string_view name) const {
    for (const auto& [key, value] : fields)
        if (EqualsNoCase(key, name)) return std::string_view(value);
    return std::nullopt;
}

ParsedRequest ParseRequestHead(std::string_view head) {
    ParsedRequest out;
    // Clears the request, so a failed result carries only the error.
    auto fail = [&out](int status, std::string reason) {
        out.request.reset();
        out.error = RequestError{status, std::move(reason)};
        return out;
    };
    if (head.size() > kMaxRequestHead) return fail(431, "request head too large");

    std::string_view rest = head;
    const std::string_view line = NextLine(rest);
    const size_t firstSpace = line.find(' ');
    // Exactly two spaces are accepted: in "GET / HTTP/1.1" they are at 3 and 5. A doubled space
    // makes a third and is refused.
    const size_t secondSpace = firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos || line.find(' ', secondSpace + 1) != std::string_view::npos)
        return fail(400, "malformed request line");
    Request request;
    request.method = line.substr(0, firstSpace);
    request.target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    request.version = line.substr(secondSpace + 1);
    if (!IsToken(request.method)) return fail(400, "malformed method");
    if (request.target.empty() || (request.target.front() != '/' && request.target != "*" &&
                                   !StartsWithNoCase(request.target, "http://")))
        return fail(400, "malformed request target");
    // Spaces already split the line, so this catches tabs, other control characters and a stray
    // CR.
    if (std::any_of(request.target.begin(), request.target.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
        return fail(400, "malformed request target");
    // Another protocol name is a malformed request (400), while an HTTP version such as 2.0 is
    // only unsupported (505).
    if (!request.version.starts_with("HTTP/")) return fail(400, "malformed version");
    if (request.version != "HTTP/1.0" && request.version != "HTTP/1.1") return fail(505, "unsupported version");

    std::string reason;
    while (!rest.empty()) {
        const std::string_view fieldLine = NextLine(rest);
        if (fieldLine.empty()) break;
        if (fieldLine.front() == ' ' || fieldLine.front() == '\t') return fail(400, "folded header field");
        const size_t colon = fieldLine.find(':');
        // The token test also refuses an empty name and a space before the colon, as in "Host :
        // a".
        if (colon == std::string_view::npos || !IsToken(fieldLine.substr(0, colon)))
            return fail(400, "malformed header field");
        if (request.fields.size() >= kMaxFields) return fail(431, "too many header fields");
        const std::string_view name = fieldLine.substr(0, colon);
        const std::string_view value = Trim(fieldLine.substr(colon + 1));
        // NextLine removed the CR that belongs to the line end; one found here is part of the
        // value.
        if (std::any_of(value.begin(), value.end(), [](char c) { return c == '\0' || c == '\r'; }))
            return fail(400, "control character in a header field");
        if (EqualsNoCase(name, "Pragma") && !ParsePragma(value, request, reason)) return fail(400, reason);
        request.fields.emplace_back(std::string(name), std::string(value));
    }

    const auto agent = request.field("User-Agent");
    request.framedClient = request.clientGuidGiven || (agent && StartsWithNoCase(*agent, "NSPlayer"));
    // HEAD is tested first, so it wins for framed clients too. A framed client gets Play only with
    // playStream set, otherwise Describe.
    if (request.method == "HEAD")
        request.kind = RequestKind::Head;
    else if (request.framedClient)
        request.kind = request.playStream ? RequestKind::Play : RequestKind::Describe;
    else
        request.kind = RequestKind::Plain;
    out.request = std::move(request);
    return out;
}

}  // namespace zem::net
