#include "brs_soap.h"

#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "file_server.h"
#include "http_connection.h"

namespace {

// The engine's own header parser, taken from the first context.
int (*g_engineParseHeader)(struct soap*, const char*, const char*) = nullptr;
// The engine's own writer of a reply's header lines, taken from the first context.
int (*g_enginePutHeader)(struct soap*, const char*, const char*) = nullptr;

}  // namespace

brsSoap::brsSoap() : soap(SOAP_C_UTFSTRING, SOAP_C_UTFSTRING) {
    mode = SOAP_C_UTFSTRING;
    bind_flags = SO_REUSEADDR;
    recv_maxlength = kMaxRequestBytes;
    // Set directly rather than through the GET plugin, whose shared counters are unlocked.
    fget = httpGetHandler;
}

brsSoap::brsSoap(const brsSoap& listener, ThreadPool* workerPool)
    : soap(static_cast<const soap&>(listener)),
      pool(workerPool),
      services(listener.services),
      wwwDir(listener.wwwDir) {
    frecv = receive;
    fsend = send;
    // The intake closes the connection once the reply is out; the engine must not.
    fclose = keepOpen;
    fclosesocket = keepSocket;
    fshutdownsocket = keepBothWays;
    if (g_engineParseHeader == nullptr) g_engineParseHeader = listener.fparsehdr;
    fparsehdr = parseHeader;
    if (g_enginePutHeader == nullptr) g_enginePutHeader = listener.fposthdr;
    fposthdr = putHeader;
}

void brsSoap::BeginRequest(HttpConnection& connection) {
    socket = connection.socket;
    m_connection = &connection;
    m_readAt = 0;
}

size_t brsSoap::receive(struct soap* engine, char* buffer, size_t length) {
    auto* self = static_cast<brsSoap*>(engine);
    if (self->m_connection == nullptr) return 0;
    const std::string& request = self->m_connection->request;
    // Past its announced end the request is over: the engine must not wait for more (a
    // multipart body without its boundary would otherwise be read to the end of the buffer).
    size_t end =
        static_cast<size_t>(std::min<uint64_t>(request.size(), self->m_connection->requestBytes));
    size_t n = std::min(length, end - std::min(end, self->m_readAt));
    std::memcpy(buffer, request.data() + self->m_readAt, n);
    self->m_readAt += n;
    return n;
}

int brsSoap::send(struct soap* engine, const char* data, size_t length) {
    auto* self = static_cast<brsSoap*>(engine);
    if (self->m_connection != nullptr) self->m_connection->reply.append(data, length);
    return SOAP_OK;
}

int brsSoap::keepOpen(struct soap*) {
    return SOAP_OK;
}

int brsSoap::keepSocket(struct soap*, SOAP_SOCKET) {
    return SOAP_OK;
}

int brsSoap::keepBothWays(struct soap*, SOAP_SOCKET, int) {
    return SOAP_OK;
}

int brsSoap::parseHeader(struct soap* engine, const char* key, const char* value) {
    // The intake answers `Expect: 100-continue` when it takes the head, and only where it may;
    // the engine would write its interim answer into the reply.
    if (soap_tag_cmp(key, "Expect") == 0) return SOAP_OK;
    return g_engineParseHeader(engine, key, value);
}

int brsSoap::putHeader(struct soap* engine, const char* key, const char* value) {
    // The engine answers any Origin and any preflight with "Access-Control-Allow-*"; a page of
    // another site must not be told it may call or read the service.
    if (key != nullptr && strncasecmp(key, "Access-Control-", 15) == 0) return SOAP_OK;
    // The session cookies are never sent with a request another site starts.
    if (key != nullptr && value != nullptr && std::strcmp(key, "Set-Cookie") == 0) {
        std::string line = std::string(value) + ";SameSite=Strict";
        return g_enginePutHeader(engine, key, line.c_str());
    }
    return g_enginePutHeader(engine, key, value);
}

const char* requestCookie(struct soap* engine, const char* name) {
    for (struct soap_cookie* c = engine->cookies; c != nullptr; c = c->next) {
        if (c->env && c->name != nullptr && std::strcmp(c->name, name) == 0) return c->value;
    }
    return nullptr;
}
