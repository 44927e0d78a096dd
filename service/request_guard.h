#pragma once

#include <string_view>

// Whether a request may run at all, judged from its head alone before the engine reads it.
//
// A POST (a call or an upload) is refused when the browser says it comes from another site
// (Sec-Fetch-Site "cross-site" or "same-site"), when its Origin is "null", unreadable or given
// twice, or when its Origin's host and port are neither those of the Host field nor those of an
// X-Forwarded-Host field (a reverse proxy passes the name the browser used in either). The
// scheme is not compared, so a proxy that adds TLS in front keeps working. A request without
// Origin (scripts, older clients) passes. A page of another site can set neither Host nor
// X-Forwarded-Host without a preflight, which the service never grants.
//
// With `loopbackNamesOnly` (the service listens on loopback only), every request whose Host is
// not "localhost", an IPv4 literal in 127.0.0.0/8 or "[::1]", with or without a port, is
// refused: a page whose name was rebound to 127.0.0.1 sends its own name. A request without a
// Host field passes; browsers always send one.
struct RequestVerdict {
    int status = 0;           // 0: serve it; else the HTTP status it is refused with
    const char* reason = "";  // one line for the client, when refused
};

// `head` is the request as received (the fields end at the first empty line; what follows is
// not looked at). Linear in the size of the head.
RequestVerdict checkRequestHead(std::string_view head, bool post, bool loopbackNamesOnly);

// A Host field value that names this machine's loopback interface.
bool isLoopbackHost(std::string_view host);

// True when the Origin ("scheme://host[:port]") names the same host and port as the authority
// ("host[:port]"). A port that is the default of the Origin's scheme counts as none on either
// side; hosts compare without regard to case.
bool sameHostAndPort(std::string_view origin, std::string_view authority);
