/*
 * Judges a request head before it is served. readFields collects every Host, Origin,
 * Sec-Fetch-Site and X-Forwarded-Host value in one pass, as views into the head. checkRequestHead
 * applies the loopback-name rule to every Host, then applies the Sec-Fetch-Site and Origin rules
 * to POSTs only. readOrigin parses an Origin once into an authority split plus its scheme's
 * default port, so sameAs can compare it with each candidate authority without parsing it again.
 */
#include "request_guard.h"

#include <cctype>
#include <optional>
#include <vector>

#include "http_status.h"

namespace {

using http::kForbidden;

constexpr RequestVerdict kCrossSite = {
    kForbidden, "cross-site request refused: it comes from a page of another site"};
constexpr RequestVerdict kNotLoopback = {
    kForbidden,
    "request refused: this service answers only to localhost, 127.x.x.x or [::1] "
    "(RestrictLocal is set)"};

// Both sides are folded. The unsigned char cast keeps bytes above 127 from reaching tolower as
// negative values.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The fields the checks read; each as often as the head carries it.
struct Fields {
    std::vector<std::string_view> host;
    std::vector<std::string_view> origin;
    std::vector<std::string_view> fetchSite;
    std::vector<std::string_view> forwardedHost;
};

Fields readFields(std::string_view head) {
    Fields fields;
    bool first = true;
    while (!head.empty()) {
        size_t nl = head.find('\n');
        std::string_view line = head.substr(0, nl);
        head.remove_prefix(nl == std::string_view::npos ? head.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            // The request line; one empty line before it is allowed.
            if (!line.empty()) first = false;
            continue;
        }
        // The first empty line after the request line ends the head, so an Origin that sits in the
        // body is never collected.
        if (line.empty()) break;
        size_t colon = line.find(':');
        // A line without a colon is skipped, not refused; this reader only collects fields.
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsNoCase(name, "host")) {
            fields.host.push_back(value);
        } else if (equalsNoCase(name, "origin")) {
            fields.origin.push_back(value);
        } else if (equalsNoCase(name, "sec-fetch-site")) {
            fields.fetchSite.push_back(value);
        } else if (equalsNoCase(name, "x-forwarded-host")) {
            fields.forwardedHost.push_back(value);
        }
    }
    return fields;
}

struct Authority {
    std::string_view host;  // an IPv6 literal keeps its brackets
    std::string_view port;  // empty when none is given
};

// "host[:port]", "[v6][:port]"; nullopt for anything else (a user part, a path, an empty host,
// a port that is not digits).
std::optional<Authority> splitAuthority(std::string_view text) {
    Authority out;
    std::string_view rest;
    // An IPv6 literal holds colons, so it ends at the closing bracket and keeps both brackets:
    // "[::1]:60000" gives host "[::1]" and port "60000".
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        out.host = text.substr(0, close + 1);
        rest = text.substr(close + 1);
    } else {
        // Without brackets the first colon splits host from port, so "h:1:2" leaves rest ":1:2",
        // and "1:2" then fails the digit check.
        size_t colon = text.find(':');
        out.host = text.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (!rest.empty()) {
        if (rest.front() != ':' || !allDigits(rest.substr(1))) return std::nullopt;
        out.port = rest.substr(1);
    }
    if (out.host.empty()) return std::nullopt;
    // Each of these characters would mean a user part, path, query, fragment, blank or list, none
    // of which an accepted host may hold.
    for (char c : out.host) {
        if (c == '@' || c == '/' || c == '\\' || c == '?' || c == '#' || c == ' ' || c == ',') {
            return std::nullopt;
        }
    }
    return out;
}

std::string_view defaultPort(std::string_view scheme) {
    if (equalsNoCase(scheme, "http")) return "80";
    if (equalsNoCase(scheme, "https")) return "443";
    return {};
}

// Needs exactly four dot-separated parts of one to three digits, each at most 255, with 127 first.
// "127.1" stops at two parts, "0127.0.0.1" fails on four digits, and "127.0.0.1." fails on its
// empty fifth part.
bool isLoopbackIpv4(std::string_view host) {
    int parts = 0;
    while (true) {
        size_t dot = host.find('.');
        std::string_view part = host.substr(0, dot);
        if (!allDigits(part) || part.size() > 3) return false;
        int number = 0;
        for (char c : part) number = number * 10 + (c - '0');
        if (number > 255 || (parts == 0 && number != 127)) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return parts == 4;
}

bool crossSiteFetch(const Fields& fields) {
    for (std::string_view site : fields.fetchSite) {
        // same-site counts as foreign too. Only other values, or no such field, let a POST past
        // this check.
        if (equalsNoCase(site, "cross-site") || equalsNoCase(site, "same-site")) return true;
    }
    return false;
}

// An Origin field, read once: "scheme://host[:port]" with the scheme's default port as none.
struct Origin {
    Authority authority;
    std::string_view implied;  // the scheme's default port
};

std::optional<Origin> readOrigin(std::string_view origin) {
    size_t sep = origin.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    std::optional<Authority> authority = splitAuthority(origin.substr(sep + 3));
    if (!authority) return std::nullopt;
    return Origin{*authority, defaultPort(origin.substr(0, sep))};
}

bool sameAs(const Origin& origin, std::string_view authority) {
    std::optional<Authority> to = splitAuthority(authority);
    if (!to) return false;
    auto port = [&origin](std::string_view p) {
        return p == origin.implied ? std::string_view() : p;
    };
    return equalsNoCase(origin.authority.host, to->host) &&
           port(origin.authority.port) == port(to->port);
}

// The Origin names the host the request was sent to, as the Host field or a proxy's
// X-Forwarded-Host (a comma-separated list when several proxies passed it on) gives it. Each
// field is read once, so the check stays linear in the size of the head.
bool originMatches(std::string_view text, const Fields& fields) {
    std::optional<Origin> origin = readOrigin(text);
    if (!origin) return false;
    // Host counts only when there is exactly one; with two Host fields neither is trusted, and
    // only X-Forwarded-Host can match.
    if (fields.host.size() == 1 && sameAs(*origin, fields.host.front())) return true;
    for (std::string_view list : fields.forwardedHost) {
        // Each comma-separated entry is trimmed and tried: "raid.example, inner.lan" matches an
        // Origin of either name.
        while (true) {
            size_t comma = list.find(',');
            if (sameAs(*origin, trimmed(list.substr(0, comma)))) return true;
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
    return false;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
    std::optional<Authority> a = splitAuthority(host);
    if (!a) return false;
    return equalsNoCase(a->host, "localhost") || a->host == "[::1]" || isLoopbackIpv4(a->host);
}

bool sameHostAndPort(std::string_view origin, std::string_view authority) {
    std::optional<Origin> from = readOrigin(origin);
    return from && sameAs(*from, authority);
}

RequestVerdict checkRequestHead(std::string_view head, bool post, bool loopbackNamesOnly) {
    const Fields fields = readFields(head);
    if (loopbackNamesOnly) {
        // Every Host must name loopback, so a second Host line cannot slip a rebound name past the
        // first; a head without Host passes.
        for (std::string_view host : fields.host) {
            if (!isLoopbackHost(host)) return kNotLoopback;
        }
    }
    if (!post) return {};
    if (crossSiteFetch(fields)) return kCrossSite;
    if (fields.origin.empty()) return {};
    if (fields.origin.size() > 1) return kCrossSite;
    const std::string_view origin = fields.origin.front();
    // The literal "null" is refused before parsing; an empty or unreadable Origin fails readOrigin
    // inside originMatches.
    if (origin == "null" || !originMatches(origin, fields)) return kCrossSite;
    return {};
}
