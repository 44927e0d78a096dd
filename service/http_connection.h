#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One accepted connection and its one request, from the accept to the last byte of the reply.
// The intake owns it; while it waits in the ring or is served, the worker that took it is the
// only one to touch it, until it is handed back with its reply. It owns its socket (and reply
// file): they close when it is freed.
struct HttpConnection {
    // The type of the intake's times only: they are read from its ServiceClock.
    using Clock = std::chrono::steady_clock;
    enum class Stage {
        kReading,    // the request is still arriving
        kQueued,     // whole; in the ring or with a worker
        kWriting,    // the reply is being sent
        kLingering,  // the reply is out; what the client still sends is read and dropped
        kClosed,     // the socket is closed; freed once nothing can reach it any more
    };

    int socket = -1;
    uint64_t serial = 0;  // accept order
    Stage stage = Stage::kReading;
    // Reading: the request's (from the accept, or from the last byte of a body sent with a live
    // session). Writing: the reply's. Lingering: the end of it.
    Clock::time_point deadline{};
    bool watched = false;  // registered with the intake's epoll
    // The client's address as text ("" when unknown), taken at the accept.
    std::string peer;

    // Head and body as received; the worker's engine reads from it.
    std::string request;
    uint64_t requestBytes = 0;  // 0 until the head is whole
    bool post = false;
    // The head named a live session and announced a body only such a head may send.
    bool session = false;
    // A body with a session waits, unread, until the budget has room for all of it; then the
    // bytes still to come are promised to it.
    bool paused = false;
    size_t promised = 0;
    bool continueDue = false;  // `Expect: 100-continue` of HTTP/1.1, not answered yet

    // Written by the worker's engine. `replyBody` follows it: bytes that live as long as the
    // process (an embedded file, a refusal), sent from where they are rather than copied.
    std::string reply;
    std::string_view replyBody;
    size_t replySent = 0;  // over `reply` and `replyBody` together
    // A reply too large to hold goes out from this descriptor after `reply` (the head).
    int replyFile = -1;
    off_t replyFileAt = 0;
    uint64_t replyFileLeft = 0;
    // Bytes of this connection counted in the intake's memory budget.
    size_t charged = 0;

    HttpConnection() = default;
    ~HttpConnection() {
        if (socket >= 0) ::close(socket);
        if (replyFile >= 0) ::close(replyFile);
    }
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    size_t replySize() const { return reply.size() + replyBody.size(); }
};
