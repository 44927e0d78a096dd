#include "intake.h"

#include <errno.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "http_status.h"
#include "peer_address.h"
#include "request_admission.h"
#include "request_head.h"

namespace {

constexpr size_t kReadPiece = 65536;
constexpr int kPiecesPerRound = 16;
constexpr int kEvents = 256;
constexpr auto kSweepEvery = std::chrono::milliseconds(100);
// Marks the wake-up in the epoll set; connections carry their own address.
constexpr uint64_t kWakeTag = 1;
constexpr uint64_t kListenerTag = 2;

constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

// Descriptors kept out of the intake's caps: standard streams, the log, the event database,
// the controller ports, the listener, epoll and wake-up, and the connections in the ring and
// with the workers.
constexpr uint64_t kOtherDescriptors = 96;

}  // namespace

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

void Intake::SizeForDescriptors(Limits& limits, uint64_t descriptors) {
    uint64_t usable = descriptors > kOtherDescriptors + 16 ? descriptors - kOtherDescriptors : 16;
    // Three eighths each to reading and writing, a quarter to whole requests waiting.
    limits.maxReading = static_cast<size_t>(std::min<uint64_t>(4096, usable * 3 / 8));
    limits.maxWriting = limits.maxReading;
    limits.maxReady = static_cast<size_t>(std::min<uint64_t>(256, usable / 4));
}

Intake::Intake(const Limits& limits, Refusals refusals, SessionCheck liveSession,
               ServiceClock& clock)
    : m_limits(limits),
      m_refusals(std::move(refusals)),
      m_liveSession(std::move(liveSession)),
      m_clock(clock),
      m_scratch(kReadPiece) {
    // A reply the intake would send itself but that was never rendered stops the service here,
    // at start-up, instead of going out empty later.
    for (int status : http::kIntakeStatuses) static_cast<void>(m_refusals.byStatus.at(status));
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeTag;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &ev);
}

Intake::~Intake() {
    // The connections close their own sockets as they go.
    m_all.clear();
    m_ready.clear();
    m_closed.clear();
    ::close(m_wakeFd);
    ::close(m_epoll);
}

void Intake::Listen(int listener, AcceptFailure onFailure, Clock::duration pause) {
    setListening(false);
    m_listener = listener;
    m_onAcceptFailure = std::move(onFailure);
    m_acceptPause = pause;
    setListening(listener >= 0);
}

void Intake::setListening(bool on) {
    if (m_listener < 0 || on == m_listening) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenerTag;
    epoll_ctl(m_epoll, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, m_listener, &ev);
    m_listening = on;
}

void Intake::acceptAll() {
    while (m_ready.size() < m_limits.maxReady) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        int s = accept4(m_listener, reinterpret_cast<sockaddr*>(&peer), &size,
                        SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (s >= 0) {
            Add(s, timeNow(), peerAddressText(peer));
            continue;
        }
        if (errno == ECONNABORTED) continue;
        if (wouldBlock(errno)) return;
        // No descriptors left, say: try again later rather than spin.
        int error = errno;
        if (m_onAcceptFailure) m_onAcceptFailure(error);
        setListening(false);
        m_acceptPausedUntil = timeNow() + m_acceptPause;
        return;
    }
    setListening(false);
}

void Intake::Add(int socket, Clock::time_point now, std::string peer) {
    if (m_reading.size() >= m_limits.maxReading && !m_reading.empty())
        close(*m_reading.begin()->second);
    auto owned = std::make_unique<HttpConnection>();
    HttpConnection& c = *owned;
    c.socket = socket;
    c.serial = m_nextSerial++;
    c.deadline = now + m_limits.requestTime;
    c.peer = std::move(peer);
    m_all.emplace(c.serial, std::move(owned));
    m_reading.emplace(c.serial, &c);
    // Most clients have sent their whole request by the time it is accepted.
    readFrom(c);
}

void Intake::readFrom(HttpConnection& c) {
    // A fast client of a large body is read a few pieces at a time, so the others are not kept
    // waiting while its bytes keep coming; the next round comes back to it.
    for (int piece = 0;; ++piece) {
        if (piece == kPiecesPerRound) {
            watch(c, EPOLLIN | EPOLLRDHUP);
            return;
        }
        size_t want = kReadPiece;
        if (c.requestBytes == 0) {
            want = std::min(want, kHeadBytes + 1 - c.request.size());
        } else {
            want = static_cast<size_t>(std::min<uint64_t>(want, c.requestBytes - c.request.size()));
        }
        if (want == 0) break;
        ssize_t n = recv(c.socket, m_scratch.data(), want, 0);
        if (n < 0 && wouldBlock(errno)) {
            watch(c, EPOLLIN | EPOLLRDHUP);
            return;
        }
        if (n <= 0) {
            // Gone: a request whose head is whole but whose body was cut short is answered;
            // one that never finished its head has nobody left to answer.
            if (c.requestBytes != 0) {
                refuse(c, m_refusals.byStatus.at(http::kBadRequest));
            } else {
                close(c);
            }
            return;
        }
        if (c.promised > 0) {
            // Room kept for this body since its head was taken.
            size_t used = std::min(c.promised, static_cast<size_t>(n));
            c.promised -= used;
            m_promised -= used;
        } else if (!makeRoom(c, static_cast<size_t>(n))) {
            return;
        }
        c.request.append(m_scratch.data(), static_cast<size_t>(n));
        charge(c, c.request.size());
        // An honest upload on a slow link keeps going as long as its bytes do.
        if (c.session) c.deadline = timeNow() + m_limits.requestTime;
        if (c.requestBytes == 0 && (!checkHead(c) || c.paused)) return;
        if (c.requestBytes != 0 && c.request.size() >= c.requestBytes) break;
    }
    queue(c);
}

bool Intake::checkHead(HttpConnection& c) {
    using namespace http;
    RequestHead head = scanRequestHead(c.request, m_limits.maxBody);
    std::string_view target = std::string_view(c.request).substr(head.pathAt);
    RequestFacts facts;
    facts.post = head.post;
    facts.upload = head.post && isUploadPath(target);
    auto live = [&] { return !head.sid.empty() && m_liveSession(head.sid); };
    // The one fault of a head that its session can change: an upload above the bound.
    if (head.status == kPayloadTooLarge) {
        facts.overBound = true;
        refuse(c, refusalFor(admitRequest(facts, AdmissionStage::Head, live)));
        return false;
    }
    if (head.status != 0) {
        refuse(c, m_refusals.byStatus.at(head.status));
        return false;
    }
    if (!head.complete) {
        if (c.request.size() <= kHeadBytes) return true;
        bool lineEnded = c.request.find('\n') != std::string::npos;
        refuse(c, m_refusals.byStatus.at(lineEnded ? kBadRequest : kUriTooLong));
        return false;
    }
    if (head.headMethod) {
        refuse(c, m_refusals.byStatus.at(kMethodNotAllowed));
        return false;
    }
    facts.overSessionless = head.bodyBytes > m_limits.bodyWithoutSession;
    Admission admission = admitRequest(facts, AdmissionStage::Head, live);
    if (admission != Admission::Serve) {
        refuse(c, refusalFor(admission));
        return false;
    }
    if (facts.overSessionless) {
        // Admitted for its live session.
        c.session = true;
        c.deadline = timeNow() + m_limits.requestTime;
    }
    c.post = head.post;
    c.requestBytes = head.requestBytes;
    // Grown once rather than doubled and copied as the body arrives; pages not yet written
    // cost nothing.
    c.request.reserve(static_cast<size_t>(c.requestBytes));
    if (head.pathAt != head.targetAt) {
        // Served by its path: the scheme and authority of an absolute-form target go.
        size_t cut = head.pathAt - head.targetAt;
        bool root = target.empty() || target.front() == ' ';
        c.request.erase(head.targetAt, cut);
        if (root) c.request.insert(c.request.begin() + static_cast<ptrdiff_t>(head.targetAt), '/');
        c.requestBytes -= cut - (root ? 1 : 0);
        charge(c, c.request.size());
    }
    // An HTTP/1.0 client does not know the interim answer; a whole body needs none.
    c.continueDue = head.expectContinue && head.http11 && c.request.size() < c.requestBytes;
    if (c.session) {
        admit(c);
    } else {
        answerContinue(c);
    }
    return true;
}

const std::string& Intake::refusalFor(Admission admission) const {
    switch (admission) {
        case Admission::Unauthorized:
            return m_refusals.unauthorized;
        case Admission::ParseError:
            return m_refusals.parseError;
        default:
            return m_refusals.byStatus.at(http::kPayloadTooLarge);
    }
}

void Intake::answerContinue(HttpConnection& c) {
    if (!c.continueDue) return;
    c.continueDue = false;
    ssize_t ignored = send(c.socket, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
}

size_t Intake::largeBodyLimit() const {
    return m_limits.memory - std::min(m_limits.smallRoom, m_limits.memory / 2);
}

bool Intake::admit(HttpConnection& c) {
    const size_t rest = static_cast<size_t>(c.requestBytes) - c.request.size();
    while (m_held + m_promised + rest > largeBodyLimit()) {
        HttpConnection* victim = oldestAnonymous();
        if (victim == nullptr) break;
        close(*victim);
    }
    if (m_held + m_promised + rest > largeBodyLimit()) {
        // Waits whole rather than half-read: two halves could each wait for the other's room.
        c.paused = true;
        m_paused.emplace(c.serial, &c);
        watch(c, 0);
        return false;
    }
    c.promised = rest;
    m_promised += rest;
    answerContinue(c);
    return true;
}

void Intake::forgetPromise(HttpConnection& c) {
    m_promised -= c.promised;
    c.promised = 0;
    m_paused.erase(c.serial);
    c.paused = false;
}

void Intake::queue(HttpConnection& c) {
    m_reading.erase(c.serial);
    c.stage = HttpConnection::Stage::kQueued;
    if (c.watched) {
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.socket, nullptr);
        c.watched = false;
    }
    // Its bytes stay counted until its reply is done.
    auto owned = m_all.find(c.serial);
    m_ready.push_back(std::move(owned->second));
    m_all.erase(owned);
}

void Intake::charge(HttpConnection& c, size_t bytes) {
    m_held += bytes;
    m_held -= c.charged;
    c.charged = bytes;
}

HttpConnection* Intake::oldestAnonymous() {
    for (const auto& [serial, c] : m_reading) {
        if (!c->session && c->charged > 0) return c;
    }
    for (const auto& [serial, c] : m_writing) {
        if (!c->session && c->charged > 0) return c;
    }
    return nullptr;
}

bool Intake::makeRoom(HttpConnection& c, size_t bytes) {
    while (m_held + m_promised + bytes > m_limits.memory) {
        HttpConnection* victim = oldestAnonymous();
        if (victim == nullptr) break;
        close(*victim);
        if (victim == &c) return false;
    }
    if (m_held + m_promised + bytes <= m_limits.memory) return true;
    close(c);
    return false;
}

void Intake::resumePaused() {
    while (!m_paused.empty()) {
        HttpConnection& c = *m_paused.begin()->second;
        m_paused.erase(m_paused.begin());
        c.paused = false;
        if (!admit(c)) return;
        c.deadline = timeNow() + m_limits.requestTime;
        readFrom(c);
    }
}

void Intake::watch(HttpConnection& c, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = &c;
    epoll_ctl(m_epoll, c.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.socket, &ev);
    c.watched = true;
}

void Intake::close(HttpConnection& c) {
    if (c.stage == HttpConnection::Stage::kClosed) return;
    charge(c, 0);
    forgetPromise(c);
    m_reading.erase(c.serial);
    m_writing.erase(c.serial);
    c.stage = HttpConnection::Stage::kClosed;
    // Closing the socket also takes it out of the epoll set; the memory waits for Poll's end.
    ::close(c.socket);
    c.socket = -1;
    auto owned = m_all.find(c.serial);
    if (owned == m_all.end()) return;
    m_closed.push_back(std::move(owned->second));
    m_all.erase(owned);
}

void Intake::Poll(int timeoutMs) {
    if (!m_listening && m_listener >= 0 && timeNow() >= m_acceptPausedUntil &&
        m_ready.size() < m_limits.maxReady) {
        setListening(true);
    }
    if (!m_all.empty() || !m_listening) {
        timeoutMs = std::min(timeoutMs, static_cast<int>(kSweepEvery.count()));
    }
    epoll_event events[kEvents];
    int n = epoll_wait(m_epoll, events, kEvents, timeoutMs);
    for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == kWakeTag) {
            eventfd_t ignored;
            eventfd_read(m_wakeFd, &ignored);
            takeFinished();
        } else if (events[i].data.u64 == kListenerTag) {
            acceptAll();
        } else {
            // Still allocated even when an earlier event of this batch closed it.
            auto& c = *static_cast<HttpConnection*>(events[i].data.ptr);
            switch (c.stage) {
                case HttpConnection::Stage::kReading:
                    if (!c.paused) readFrom(c);
                    break;
                case HttpConnection::Stage::kWriting:
                    writeTo(c);
                    break;
                case HttpConnection::Stage::kLingering:
                    drain(c);
                    break;
                case HttpConnection::Stage::kQueued:
                case HttpConnection::Stage::kClosed:
                    break;
            }
        }
    }
    // Replies finished while this round ran go out now rather than after the next wait.
    takeFinished();
    Clock::time_point now = timeNow();
    if (now >= m_nextSweep) {
        expire(now);
        m_nextSweep = now + kSweepEvery;
    }
    resumePaused();
    // Nothing walked above holds a closed connection any more.
    m_closed.clear();
}

Intake::Clock::time_point Intake::timeNow() const {
    return Clock::time_point(std::chrono::milliseconds(m_clock.MonotonicMs()));
}

void Intake::expire(Clock::time_point now) {
    std::vector<HttpConnection*> due;
    for (const auto& [serial, c] : m_all) {
        if (c->stage != HttpConnection::Stage::kQueued && !c->paused && c->deadline <= now)
            due.push_back(c.get());
    }
    for (HttpConnection* c : due) {
        // An earlier one may have closed it (at the writing cap, say).
        if (c->stage == HttpConnection::Stage::kClosed) continue;
        if (c->stage == HttpConnection::Stage::kReading && c->requestBytes != 0) {
            // The head arrived but the body did not: told so, and not run.
            refuse(*c, m_refusals.byStatus.at(http::kBadRequest));
        } else {
            close(*c);
        }
    }
}
