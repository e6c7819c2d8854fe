// Request heads as players send them and as broken or hostile clients send them.
#include <gtest/gtest.h>

#include "listener_client.h"
#include "zem/net/request.h"

using namespace zem::net;

namespace {

struct HeadCase {
    const char* name;
    std::string head;
    int status;  // 0: parsed
    RequestKind kind = RequestKind::Plain;
};

std::string Get(const std::string& fields) { return "GET / HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n"; }

TEST(RequestHead, KindsAndRefusals) {
    const HeadCase cases[] = {
        {"plain player", nettest::PlainRequest(), 0, RequestKind::Plain},
        {"framed describe", nettest::DescribeRequest(), 0, RequestKind::Describe},
        {"framed play, last field run into the next", nettest::PlayRequest(), 0, RequestKind::Play},
        {"framed by user agent alone", Get("User-Agent: NSPlayer/9.0\r\n"), 0, RequestKind::Describe},
        {"head", "HEAD / HTTP/1.0\r\n\r\n", 0, RequestKind::Head},
        {"bare line feeds", "GET / HTTP/1.0\nHost: x\n\n", 0, RequestKind::Plain},
        {"garbage", "\x16\x03\x01\x02\x05\x01\x07\x01\xfc\x03\x03\r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"unknown version", "GET / HTTP/2.0\r\n\r\n", 505},
        {"target without slash", "GET stream HTTP/1.1\r\n\r\n", 400},
        {"field without colon", Get("Pragma xPlayStrm=1\r\n"), 400},
        {"folded field", Get("Pragma: a\r\n  b\r\n"), 400},
        {"client id not a GUID", Get("Pragma: xClientGUID={1234}\r\n"), 400},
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
        ASSERT_EQ(length, c.head.size());
        const auto parsed = ParseRequestHead(c.head);
        if (c.status == 0) {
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
    ASSERT_EQ(request.streamSwitchEntries.size(), 1u);
    EXPECT_EQ(request.streamSwitchEntries[0].sourceStream, 0xFFFFu);
    EXPECT_EQ(request.streamSwitchEntries[0].stream, 1u);
    EXPECT_EQ(request.streamSwitchEntries[0].action, 0u);
}

TEST(RequestHead, LengthOnlyOnceTheEmptyLineHasCome) {
    const std::string head = nettest::PlainRequest();
    for (size_t cut = 0; cut < head.size(); ++cut) EXPECT_EQ(RequestHeadLength(head.substr(0, cut)), 0u) << cut;
    EXPECT_EQ(RequestHeadLength(head + "trailing"), head.size());
}

}  // namespace
