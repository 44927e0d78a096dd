/*
 * Drives checkRequestHead, isLoopbackHost and sameHostAndPort with tables of heads and host
 * values. One helper builds every head from field lines, so each row gives only the fields it
 * tests, and SCOPED_TRACE names the failing row. The tables pin down the cross-site rules for
 * POSTs, GETs passing regardless of origin, the head ending at the first empty line, the
 * loopback-name rule, and the port and case rules of origin comparison.
 */
#include "request_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A request head with the given field lines (each ending in CRLF) and a body after it.
std::string head(const std::string& fields, const char* method = "POST") {
    // An empty fields string still gives a well-formed head: the request line, the blank line,
    // then the body.
    return std::string(method) + " / HTTP/1.1\r\n" + fields + "\r\n" +
           R"({"method":"SetArrayName","params":{"domain":0,"id":1,"name":"x"}})";
}

TEST(RequestGuard, PostsFromAnotherSiteAreRefused) {
    struct Row {
        const char* name;
        std::string fields;
        int status;
    };
    // Each row expects 0 for served or 403 for refused. The "another loopback address" and
    // "localhost" rows show that the Origin must match the Host text itself, not the machine that
    // name reaches.
    const Row rows[] = {
        {"no Origin (curl, scripts)", "Host: 127.0.0.1:60000\r\n", 0},
        {"no fields at all", "", 0},
        {"the console itself",
         "Host: 127.0.0.1:60000\r\nOrigin: http://127.0.0.1:60000\r\n"
         "Sec-Fetch-Site: same-origin\r\n",
         0},
        {"field names in any case",
         "host: Raid.Example:60000\r\nORIGIN: http://raid.example:60000\r\n", 0},
        {"another port", "Host: 127.0.0.1:60000\r\nOrigin: http://127.0.0.1:61890\r\n", 403},
        {"another loopback address", "Host: 127.0.0.1:60000\r\nOrigin: http://127.0.0.2:60000\r\n",
         403},
        {"a name that resolves to the same place",
         "Host: 127.0.0.1:60000\r\nOrigin: http://localhost:60000\r\n", 403},
        {"null Origin", "Host: 127.0.0.1:60000\r\nOrigin: null\r\n", 403},
        {"empty Origin", "Host: 127.0.0.1:60000\r\nOrigin: \r\n", 403},
        {"Origin with a path", "Host: h:1\r\nOrigin: http://h:1/\r\n", 403},
        {"Origin with a user part", "Host: h:1\r\nOrigin: http://u@h:1\r\n", 403},
        {"two Origins", "Host: h:1\r\nOrigin: http://h:1\r\nOrigin: http://h:1\r\n", 403},
        {"two Hosts: neither is trusted", "Host: h:1\r\nHost: h:1\r\nOrigin: http://h:1\r\n", 403},
        {"cross-site fetch without Origin", "Host: h:1\r\nSec-Fetch-Site: cross-site\r\n", 403},
        {"same-site fetch", "Host: h:1\r\nOrigin: http://h:1\r\nSec-Fetch-Site: same-site\r\n",
         403},
        {"typed into the address bar", "Host: h:1\r\nSec-Fetch-Site: none\r\n", 0},
        // A TLS proxy in front: the scheme differs, host and port come from the proxy's fields.
        {"proxy passes Host", "Host: raid.example\r\nOrigin: https://raid.example\r\n", 0},
        {"proxy passes Host with the default port",
         "Host: raid.example:443\r\nOrigin: https://raid.example\r\n", 0},
        {"proxy passes X-Forwarded-Host",
         "Host: 127.0.0.1:60000\r\nX-Forwarded-Host: raid.example:8443\r\n"
         "Origin: https://raid.example:8443\r\n",
         0},
        {"X-Forwarded-Host list of two proxies",
         "Host: 127.0.0.1:60000\r\nX-Forwarded-Host: raid.example, inner.lan\r\n"
         "Origin: https://raid.example\r\n",
         0},
        {"proxy that drops a port the browser used",
         "Host: raid.example\r\nOrigin: https://raid.example:8443\r\n", 403},
        {"IPv6 literal", "Host: [::1]:60000\r\nOrigin: http://[::1]:60000\r\n", 0},
        {"LF line ends", "Host: h:1\nOrigin: http://evil:1\n", 403},
    };
    // Each row runs twice. As a POST it must give the expected status, with a reason exactly when
    // refused. As a GET it must pass, since no loopback restriction is set.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        RequestVerdict v = checkRequestHead(head(r.fields), true, false);
        EXPECT_EQ(v.status, r.status);
        EXPECT_EQ(std::string(v.reason).empty(), v.status == 0);
        // Reads are never judged by their origin.
        EXPECT_EQ(checkRequestHead(head(r.fields, "GET"), false, false).status, 0);
    }
}

// The Origin after the blank line sits where a body would be, so only Host: h:1 is read and the
// POST is served.
TEST(RequestGuard, FieldsAfterTheHeadAreNotRead) {
    const std::string request = "POST / HTTP/1.1\r\nHost: h:1\r\n\r\nOrigin: http://evil:1\r\n";
    EXPECT_EQ(checkRequestHead(request, true, false).status, 0);
}

// Each Host value is checked directly with isLoopbackHost, and inside a head with the restriction
// on and off, for GET and POST alike.
TEST(RequestGuard, LoopbackOnlyServiceAnswersOnlyLoopbackNames) {
    struct Row {
        const char* host;
        bool loopback;
    };
    // The refused names are near misses: a trailing dot, a suffix domain, a part past 255, short
    // and zero-padded forms, another IPv6 literal, a mapped IPv4 literal, an empty or lettered
    // port, a user part, and an empty string.
    const Row rows[] = {
        {"localhost", true},       {"localhost:60000", true},     {"LocalHost:1", true},
        {"127.0.0.1", true},       {"127.0.0.1:60000", true},     {"127.255.3.200:8", true},
        {"[::1]", true},           {"[::1]:60000", true},         {"rebind.example:60000", false},
        {"rebind.example", false}, {"localhost.example", false},  {"localhost.", false},
        {"128.0.0.1", false},      {"127.0.0.256", false},        {"127.0.0", false},
        {"127.1", false},          {"0127.0.0.1", false},         {"127.0.0.1.", false},
        {"[::2]:1", false},        {"[::ffff:127.0.0.1]", false}, {"localhost:", false},
        {"localhost:6x", false},   {"user@localhost", false},     {"", false},
        {"10.0.0.1", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.host);
        EXPECT_EQ(isLoopbackHost(r.host), r.loopback);
        const std::string fields = std::string("Host: ") + r.host + "\r\n";
        for (bool post : {false, true}) {
            RequestVerdict v = checkRequestHead(head(fields, post ? "POST" : "GET"), post, true);
            EXPECT_EQ(v.status, r.loopback ? 0 : 403);
            // The request line here is POST while the post flag varies. With no Origin and no
            // Sec-Fetch-Site, both paths end at 0.
            EXPECT_EQ(checkRequestHead(head(fields), post, false).status, 0)
                << "Host is not checked while the service listens everywhere";
        }
    }
    // A matching Origin does not make a rebound name acceptable.
    EXPECT_EQ(checkRequestHead(
                  head("Host: rebind.example:1\r\nOrigin: http://rebind.example:1\r\n"), true, true)
                  .status,
              403);
    EXPECT_EQ(
        checkRequestHead(head("Host: localhost\r\nHost: rebind.example\r\n"), false, true).status,
        403)
        << "every Host field must name loopback";
    // head("") has no Host to refuse, and a POST without Origin is served.
    EXPECT_EQ(checkRequestHead(head(""), true, true).status, 0) << "no Host field at all";
}

// Covers the default-port rule in both directions, case folding of scheme and host, and Origins
// without a scheme or against a malformed port.
TEST(RequestGuard, SameHostAndPortComparesHostAndPortOnly) {
    EXPECT_TRUE(sameHostAndPort("http://h:80", "h"));
    EXPECT_TRUE(sameHostAndPort("http://h", "h:80"));
    EXPECT_TRUE(sameHostAndPort("https://h", "h:443"));
    EXPECT_FALSE(sameHostAndPort("http://h", "h:443"));
    EXPECT_FALSE(sameHostAndPort("https://h", "h:80"));
    EXPECT_TRUE(sameHostAndPort("HTTP://H:8", "h:8"));
    EXPECT_FALSE(sameHostAndPort("h:8", "h:8")) << "an Origin has a scheme";
    EXPECT_FALSE(sameHostAndPort("://h:8", "h:8"));
    EXPECT_FALSE(sameHostAndPort("http://h:8", "h:08x"));
}

}  // namespace
