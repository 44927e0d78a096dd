// The intake's sending side: replies the workers finished, and the refusals it sends itself.

#include <errno.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "intake.h"

namespace {

// Sends what is left of the reply's head and body in one call, without waiting.
ssize_t sendSome(const HttpConnection& c) {
    iovec parts[2];
    int count = 0;
    size_t at = c.replySent;
    if (at < c.reply.size()) {
        parts[count++] = {const_cast<char*>(c.reply.data()) + at, c.reply.size() - at};
        at = 0;
    } else {
        at -= c.reply.size();
    }
    if (at < c.replyBody.size()) {
        parts[count++] = {const_cast<char*>(c.replyBody.data()) + at, c.replyBody.size() - at};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<size_t>(count);
    return sendmsg(c.socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Nothing more has come from the client: closing now cannot reset a reply it is still reading.
bool sentNothingMore(int socket) {
    char byte;
    ssize_t n = recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && wouldBlock(errno));
}

}  // namespace

void Intake::Finished(Connection connection) {
    HttpConnection& c = *connection;
    if (c.replyFile < 0) {
        // Most replies fit the socket's buffer: sent here, they cost the intake nothing.
        bool ended = false;
        while (c.replySent < c.replySize()) {
            ssize_t n = sendSome(c);
            if (n <= 0) {
                ended = !(n < 0 && wouldBlock(errno));
                break;
            }
            c.replySent += static_cast<size_t>(n);
        }
        if (ended || (c.replySent == c.replySize() && sentNothingMore(c.socket))) {
            m_held -= c.charged;
            return;  // freed here, its socket closed with it
        }
    }
    bool first = false;
    {
        MutexLock guard(m_finishedLock);
        first = m_finished.empty();
        m_finished.push_back(std::move(connection));
    }
    // One wake-up for a batch: the intake takes every finished reply when it wakes.
    if (first) eventfd_write(m_wakeFd, 1);
}

void Intake::takeFinished() {
    {
        MutexLock guard(m_finishedLock);
        m_taken.swap(m_finished);
    }
    for (Connection& owned : m_taken) {
        HttpConnection& c = *owned;
        m_all.emplace(c.serial, std::move(owned));
        std::string().swap(c.request);
        charge(c, c.reply.size());
        startReply(c);
    }
    m_taken.clear();
    // A reply the workers wrote cannot be refused, but anonymous work can make way for it.
    while (m_held + m_promised > m_limits.memory) {
        HttpConnection* victim = oldestAnonymous();
        if (victim == nullptr) break;
        close(*victim);
    }
}

void Intake::refuse(HttpConnection& c, const std::string& reply) {
    m_reading.erase(c.serial);
    forgetPromise(c);
    std::string().swap(c.request);
    c.reply.clear();
    // The refusals live as long as the intake: sent from where they are.
    c.replyBody = reply;
    charge(c, 0);
    startReply(c);
}

void Intake::startReply(HttpConnection& c) {
    if (m_writing.size() >= m_limits.maxWriting && !m_writing.empty())
        close(*m_writing.begin()->second);
    c.stage = HttpConnection::Stage::kWriting;
    uint64_t bytes = c.replySize() + c.replyFileLeft;
    // One deadline for the whole reply; a large one gets time at the floor rate on top.
    c.deadline = timeNow() + m_limits.replyTime +
                 std::chrono::seconds(bytes / std::max<uint64_t>(m_limits.replyFloor, 1));
    m_writing.emplace(c.serial, &c);
    writeTo(c);
}

void Intake::writeTo(HttpConnection& c) {
    while (c.replySent < c.replySize()) {
        ssize_t n = sendSome(c);
        if (n < 0 && wouldBlock(errno)) {
            watch(c, EPOLLOUT);
            return;
        }
        if (n <= 0) {
            close(c);
            return;
        }
        c.replySent += static_cast<size_t>(n);
    }
    while (c.replyFileLeft > 0) {
        ssize_t n = sendfile(c.socket, c.replyFile, &c.replyFileAt,
                             static_cast<size_t>(std::min<uint64_t>(c.replyFileLeft, 1 << 20)));
        if (n < 0 && wouldBlock(errno)) {
            watch(c, EPOLLOUT);
            return;
        }
        if (n <= 0) {
            close(c);
            return;
        }
        c.replyFileLeft -= static_cast<uint64_t>(n);
    }
    // The client may still send (the body we did not want, a line end, a next request);
    // closing then would reset the connection and lose what it has not read of the reply. So
    // the sending side ends, and what still comes is read and dropped for a moment.
    shutdown(c.socket, SHUT_WR);
    c.stage = HttpConnection::Stage::kLingering;
    c.deadline = timeNow() + m_limits.linger;
    std::string().swap(c.reply);
    c.replyBody = {};
    charge(c, 0);
    drain(c);
}

void Intake::drain(HttpConnection& c) {
    // A few pieces at a time, so a client that floods us does not keep the others waiting.
    for (int piece = 0;; ++piece) {
        ssize_t n = recv(c.socket, m_scratch.data(), m_scratch.size(), 0);
        if (n > 0 && piece < 16) continue;
        if (n > 0) return;  // still readable: the next round comes back here
        if (n < 0 && wouldBlock(errno)) {
            watch(c, EPOLLIN | EPOLLRDHUP);
            return;
        }
        close(c);
        return;
    }
}
