/*
 * Turns a socket's peer into address text. peerAddress reads the address with getpeername and
 * hands it to peerAddressText, which prints IPv4 as is, unwraps an IPv4-mapped IPv6 address to
 * dotted form, and prints other IPv6 as IPv6; any other family or failed conversion gives "".
 */
#include "peer_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

std::string peerAddressText(const sockaddr_storage& peer) {
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text)) == nullptr) return "";
        return text;
    }
    if (peer.ss_family != AF_INET6) return "";
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    // The mapped IPv4 address is the last four of the sixteen bytes, which are copied into an
    // in_addr so it prints in dotted form.
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
        in_addr v4{};
        std::memcpy(&v4, v6->sin6_addr.s6_addr + 12, sizeof(v4));
        if (inet_ntop(AF_INET, &v4, text, sizeof(text)) == nullptr) return "";
        return text;
    }
    if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text)) == nullptr) return "";
    return text;
}

std::string peerAddress(int socket) {
    sockaddr_storage peer{};
    socklen_t size = sizeof(peer);
    if (socket < 0 || getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
        return "";
    }
    return peerAddressText(peer);
}
