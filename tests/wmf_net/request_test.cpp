// Request heads as players send them and as broken or hostile clients send them.
#include <gtest/gtest.h>

#include <optional>

#include "listener_client.h"
#include "zem/net/address_range.h"
#include "zem/net/request.h"

using namespace zem::net;

namespace {

// One row of the table below. A zero status means the head must parse and its kind is then
// compared. With any other status the kind is not looked at, so refusal rows leave it at its
// default.
struct HeadCase {
    const char* name;
    std::string head;
    int status;  // 0: parsed
    RequestKind kind = RequestKind::Plain;
};

// Wraps extra header fields in an otherwise valid request, so that a refusal can only come from
// those fields. Each field must bring its own CRLF: the last one appended here is the empty line
// that ends the head, and without the field's own CRLF it would merely end that field.
std::string Get(const std::string& fields) { return "GET / HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n"; }

// Runs each head through both steps, first finding its length and then parsing it, and expects
// either a request of the given kind or an error with the given HTTP status.
TEST(RequestHead, KindsAndRefusals) {
    const HeadCase cases[] = {
        {"plain player", nettest::PlainRequest(), 0, RequestKind::Plain},
        {"framed describe", nettest::DescribeRequest(), 0, RequestKind::Describe},
        {"framed play, last field run into the next", nettest::PlayRequest(), 0, RequestKind::Play},
        {"VLC 3 describe, its GUID in groups of C numbers",
         "GET / HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nAccept: */*\r\nUser-Agent: NSPlayer/7.10.0.3059\r\n"
         "Pragma: no-cache,rate=1.000000,stream-time=0,stream-offset=0:0,request-context=1,max-duration=0\r\n"
         "Pragma: xClientGUID={0xbabac001-0xe482-0x94ee-0x637187d77200e2e5}\r\nConnection: Close\r\n\r\n",
         0, RequestKind::Describe},
        {"framed by user agent alone", Get("User-Agent: NSPlayer/9.0\r\n"), 0, RequestKind::Describe},
        {"head", "HEAD / HTTP/1.0\r\n\r\n", 0, RequestKind::Head},
        {"bare line feeds", "GET / HTTP/1.0\nHost: x\n\n", 0, RequestKind::Plain},
        {"garbage", "\x16\x03\x01\x02\x05\x01\x07\x01\xfc\x03\x03\r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"unknown version", "GET / HTTP/2.0\r\n\r\n", 505},
        {"target without slash", "GET stream HTTP/1.1\r\n\r\n", 400},
        {"field without colon", Get("Pragma xPlayStrm=1\r\n"), 400},
        {"folded field", Get("Pragma: a\r\n  b\r\n"), 400},
        {"play flag of 7", Get("Pragma: xClientGUID={c77e7400-738a-11d2-9add-0020af0a3278},xPlayStrm=7\r\n"), 400},
        {"request context beyond 32 bits", Get("Pragma: request-context=99999999999\r\n"), 400},
        {"stream time of centuries", Get("Pragma: stream-time=999999999999999999\r\n"), 400},
        {"negative rate", Get("Pragma: rate=-1.0\r\n"), 400},
        {"huge rate", Get("Pragma: rate=1e300\r\n"), 400},
        {"stream switch count past the stream numbers", Get("Pragma: stream-switch-count=100000\r\n"), 400},
        {"stream switch entry for stream 0", Get("Pragma: stream-switch-entry=ffff:0:0\r\n"), 400},
        {"stream switch entry with an unknown action", Get("Pragma: stream-switch-entry=ffff:1:9\r\n"), 400},
        {"head over the limit", Get("X-Filler: " + std::string(kMaxRequestHead, 'a') + "\r\n"), 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t length = RequestHeadLength(c.head);
        // Finding the end of a head doesn't depend on its being valid: garbage, bare line feeds
        // and a head over the limit all give their full length here. For example "GET /" with its
        // two CRLFs gives 9, and only the parser then refuses it with 400.
        ASSERT_EQ(length, c.head.size());
        const auto parsed = ParseRequestHead(c.head);
        if (c.status == 0) {
            // Has to be an ASSERT, since the next line dereferences the optional.
            ASSERT_TRUE(parsed.request) << parsed.error.reason;
            EXPECT_EQ(parsed.request->kind, c.kind);
        } else {
            EXPECT_FALSE(parsed.request);
            EXPECT_EQ(parsed.error.status, c.status) << parsed.error.reason;
        }
    }
}

TEST(RequestHead, PragmaDirectivesOfAPlayRequest) {
    const auto parsed = ParseRequestHead(nettest::PlayRequest());
    ASSERT_TRUE(parsed.request);
    const auto& request = *parsed.request;
    EXPECT_EQ(request.clientGuid, "{c77e7400-738a-11d2-9add-0020af0a3278}");
    EXPECT_TRUE(request.playStream);
    EXPECT_EQ(request.requestContext, 2u);
    EXPECT_EQ(request.streamTimeMs, 0u);
    EXPECT_EQ(request.streamSwitchCount, 1u);
    // Stops the test before the indexing below if the list is empty.
    ASSERT_EQ(request.streamSwitchEntries.size(), 1u);
    // An entry reads source:stream:action with the source in hexadecimal, so ffff:1:0 gives
    // 0xFFFF, 1 and 0.
    EXPECT_EQ(request.streamSwitchEntries[0].sourceStream, 0xFFFFu);
    EXPECT_EQ(request.streamSwitchEntries[0].stream, 1u);
    EXPECT_EQ(request.streamSwitchEntries[0].action, 0u);
}

// Players write the client GUID in more than one form; a form not known here is ignored
// and the request still counts as one of the framed protocol.
TEST(RequestHead, ClientGuidFormsPlayersSend) {
    // Accepted forms all come out as lower case, braced and grouped 8-4-4-4-12. In the four-group
    // form the last number holds the final two groups: 0x8a0a5f1e5a4c2f31 becomes
    // 8a0a-5f1e5a4c2f31. A nullopt row still expects the request to parse.
    const struct {
        const char* name;
        const char* pragma;
        std::optional<std::string> guid;
    } cases[] = {
        {"braced", "xClientGUID={C77E7400-738A-11D2-9ADD-0020AF0A3278}", "{c77e7400-738a-11d2-9add-0020af0a3278}"},
        {"bare", "xClientGUID=c77e7400-738a-11d2-9add-0020af0a3278", "{c77e7400-738a-11d2-9add-0020af0a3278}"},
        {"quoted", "xClientGUID=\"{c77e7400-738a-11d2-9add-0020af0a3278}\"", "{c77e7400-738a-11d2-9add-0020af0a3278}"},
        {"C numbers, four groups", "xClientGUID={0xbabac001-0x8bde-0x4a2c-0x8a0a5f1e5a4c2f31}",
         "{babac001-8bde-4a2c-8a0a-5f1e5a4c2f31}"},
        {"C numbers, five groups", "xClientGUID={0xbabac001-0x8bde-0x4a2c-0x8a0a-0x5f1e5a4c2f31}",
         "{babac001-8bde-4a2c-8a0a-5f1e5a4c2f31}"},
        {"too short", "xClientGUID={1234}", std::nullopt},
        {"not hexadecimal", "xClientGUID={g77e7400-738a-11d2-9add-0020af0a3278}", std::nullopt},
        {"empty", "xClientGUID=", std::nullopt},
        {"dashes only", "xClientGUID={----}", std::nullopt},
        {"prefix without digits", "xClientGUID={0x-0x-0x-0x}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = ParseRequestHead(Get(std::string("Pragma: ") + c.pragma + ",xPlayStrm=1\r\n"));
        ASSERT_TRUE(parsed.request) << parsed.error.reason;
        // Compares optionals: for the ignored forms an empty string would not do, the field must
        // be unset.
        EXPECT_EQ(parsed.request->clientGuid, c.guid);
        EXPECT_TRUE(parsed.request->framedClient);
        EXPECT_EQ(parsed.request->kind, RequestKind::Play);
    }
}

TEST(RequestHead, LengthOnlyOnceTheEmptyLineHasCome) {
    const std::string head = nettest::PlainRequest();
    // Zero means the head is still incomplete. The cuts run from nothing up to one byte short of
    // the whole, so even a missing final line feed counts as incomplete.
    for (size_t cut = 0; cut < head.size(); ++cut) EXPECT_EQ(RequestHeadLength(head.substr(0, cut)), 0u) << cut;
    // Bytes after the empty line are not counted, so the length is also the offset at which they
    // begin.
    EXPECT_EQ(RequestHeadLength(head + "trailing"), head.size());
}

}  // namespace

// The relay addresses a host gives: single addresses and prefixes of both families; an IPv4
// range matches the IPv4-mapped peers of a dual-stack socket too.
TEST(AddressRanges, ParsedAndMatched) {
    using zem::net::MappedIpv4;
    const struct {
        const char* text;
        const char* shown;  // nullptr: refused
        uint32_t inside, outside;
    } cases[] = {
        {"192.168.1.7", "192.168.1.7", 0xC0A80107, 0xC0A80108},
        {"10.1.2.3/8", "10.0.0.0/8", 0x0AFFFFFF, 0x0B000000},
        {"0.0.0.0/0", "0.0.0.0/0", 0x7F000001, 0},
        {"127.0.0.1/32", "127.0.0.1", 0x7F000001, 0x7F000002},
        {"::1", "::1", 0, 0},
        {"2001:db8::/32", "2001:db8::/32", 0, 0},
        {"10.0.0.0/33", nullptr, 0, 0},
        {"10.0.0.0/", nullptr, 0, 0},
        {"10.0.0.0/8x", nullptr, 0, 0},
        {"host.example", nullptr, 0, 0},
        {"", nullptr, 0, 0},
        {"::1/129", nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto range = zem::net::ParseAddressRange(c.text);
        if (!c.shown) {
            EXPECT_FALSE(range);
            continue;
        }
        ASSERT_TRUE(range);
        EXPECT_EQ(range->text(), c.shown);
        if (c.inside) {
            // The IPv4 probe goes in as an IPv4-mapped address, the form in which a dual-stack
            // socket reports such a peer.
            EXPECT_TRUE(range->contains(MappedIpv4(c.inside)));
        }
        if (c.outside) {
            EXPECT_FALSE(range->contains(MappedIpv4(c.outside)));
        }
    }
    std::vector<zem::net::AddressRange> list;
    std::string bad;
    // Commas and spaces both separate entries, and a comma followed by a space leaves no empty
    // entry between them, which would be refused as the empty text is above.
    EXPECT_TRUE(zem::net::ParseAddressRanges("10.0.0.0/8, ::1 192.168.0.1", list, bad));
    EXPECT_EQ(list.size(), 3u);
    EXPECT_FALSE(zem::net::ParseAddressRanges("10.0.0.0/8,relay.example", list, bad));
    // One bad entry fails the whole call, and the text handed back is that entry alone, not the
    // valid range before it.
    EXPECT_EQ(bad, "relay.example");
}
