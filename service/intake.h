#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "annotated_mutex.h"
#include "http_connection.h"
#include "request_admission.h"
#include "service_clock.h"

// The intake, run by the service's main thread: it accepts connections, reads each request whole
// (head and body) into memory without blocking, refuses bad ones itself, and hands only whole
// requests on to the workers. A worker gives the connection back with its reply written in
// memory, and the intake sends it without blocking either, so no worker ever waits on a client.
// All of it is watched with one epoll set. Used by that thread alone, except Finished.
//
// Nothing is freed while it may still be reached: a connection closed while a batch of epoll
// events, a deadline sweep or the list of finished replies is being walked is only marked
// closed and moved aside, and freed when Poll ends. An event of a closed connection is ignored.
class Intake {
public:
    using Clock = HttpConnection::Clock;
    using Connection = std::unique_ptr<HttpConnection>;
    // A head that has not ended within this many bytes is refused.
    static constexpr size_t kHeadBytes = 16384;

    struct Limits {
        // From the accept, per request; a body sent with a live session gets it again from each
        // byte that arrives.
        Clock::duration requestTime = std::chrono::seconds(10);
        size_t maxReading = 4096;  // connections whose request is arriving
        size_t maxWriting = 4096;  // connections whose reply is going out or lingering
        // Every byte held: requests arriving, whole requests waiting or served, replies going
        // out. Files that live as long as the process are sent from where they are, uncounted.
        size_t memory = size_t{128} << 20;
        // Of `memory`, what a large body with a session never takes: room for small requests.
        size_t smallRoom = size_t{8} << 20;
        uint64_t maxBody = uint64_t{64} << 20;                 // above it: 413 unread
        uint64_t bodyWithoutSession = 64 << 10;                // above it only with a live session
        Clock::duration replyTime = std::chrono::seconds(30);  // from the reply's first byte
        uint64_t replyFloor = 4096;  // bytes a second; a larger reply gets more time
        Clock::duration linger = std::chrono::seconds(2);
        size_t maxReady = 256;  // whole requests waiting for room in the ring
    };
    // The caps for a process that may hold `descriptors` open: what is left after a fixed
    // allowance (the event log, the controller ports, the workers' and the ring's connections)
    // is shared between reading, writing and waiting connections.
    static void SizeForDescriptors(Limits& limits, uint64_t descriptors);

    // The replies the intake sends itself, rendered by the engine at start-up.
    struct Refusals {
        std::map<int, std::string> byStatus;  // empty replies: every one of http::kIntakeStatuses
        std::string unauthorized;             // an upload without a session
        std::string parseError;               // a large call without a session
    };
    using SessionCheck = std::function<bool(std::string_view sid)>;
    // Told about a failed accept (not an empty backlog): the errno.
    using AcceptFailure = std::function<void(int error)>;

    // Deadlines are kept on the clock's monotonic reading; the clock must outlive the intake.
    Intake(const Limits& limits, Refusals refusals, SessionCheck liveSession, ServiceClock& clock);
    ~Intake();
    Intake(const Intake&) = delete;
    Intake& operator=(const Intake&) = delete;

    // The listening socket to accept from (-1: none). After a failed accept it is left alone
    // for `pause`.
    void Listen(int listener, AcceptFailure onFailure, Clock::duration pause);
    // Takes an accepted socket (its client's address as text) and reads what it has sent. `now`
    // is on the clock's timeline.
    void Add(int socket, Clock::time_point now, std::string peer = {});
    // Waits up to `timeoutMs` for sockets, finished replies and the wake-up, and deals with
    // whatever is due, deadlines included.
    void Poll(int timeoutMs);

    bool HasReady() const { return !m_ready.empty(); }
    // The next whole request; handing it on moves it out, and TakeReady drops the empty slot.
    Connection& NextReady() { return m_ready.front(); }
    void TakeReady() { m_ready.pop_front(); }

    // Any thread: the worker is done with the connection; its reply is in `reply`. The worker
    // sends what the socket takes at once, without waiting; a reply sent whole to a client that
    // sent nothing more ends the connection there, the rest goes to the intake.
    void Finished(Connection connection);
    // An eventfd that wakes Poll; writing 1 to it from any thread is safe.
    int wakeFd() const { return m_wakeFd; }

    size_t reading() const { return m_reading.size(); }
    size_t ready() const { return m_ready.size(); }
    size_t writing() const { return m_writing.size(); }
    size_t held() const { return m_held; }

private:
    void acceptAll();
    void readFrom(HttpConnection& c);
    // Looks at the head received so far; false when the request was refused.
    bool checkHead(HttpConnection& c);
    const std::string& refusalFor(Admission admission) const;
    void queue(HttpConnection& c);
    void refuse(HttpConnection& c, const std::string& reply);
    void startReply(HttpConnection& c);
    void writeTo(HttpConnection& c);
    void drain(HttpConnection& c);
    void watch(HttpConnection& c, uint32_t events);
    void close(HttpConnection& c);
    void takeFinished();
    void expire(Clock::time_point now);
    // The clock's monotonic reading as a time of the connections.
    Clock::time_point timeNow() const;
    // Makes room for `bytes` more of `c`'s request by dropping other work, requests still
    // arriving before replies, anonymous work only; false when `c` did not fit and is closed.
    bool makeRoom(HttpConnection& c, size_t bytes);
    // A large body with a session is read only when the rest of it fits (anonymous work makes
    // way for it), below the room kept for small requests; until then it waits. False: waits.
    bool admit(HttpConnection& c);
    void forgetPromise(HttpConnection& c);
    void answerContinue(HttpConnection& c);
    size_t largeBodyLimit() const;
    HttpConnection* oldestAnonymous();
    void resumePaused();
    void setListening(bool on);
    // Counts `bytes` as what `c` holds now.
    void charge(HttpConnection& c, size_t bytes);

    Limits m_limits;
    Refusals m_refusals;
    SessionCheck m_liveSession;
    ServiceClock& m_clock;
    AcceptFailure m_onAcceptFailure;
    Clock::duration m_acceptPause{};
    int m_epoll = -1;
    int m_wakeFd = -1;
    int m_listener = -1;
    bool m_listening = false;
    Clock::time_point m_acceptPausedUntil{};
    uint64_t m_nextSerial = 1;
    // Bytes held by every connection: a worker that ends its connection itself takes its share
    // off.
    std::atomic<size_t> m_held{0};
    // Bytes still to come of the large bodies admitted: held in reserve for them.
    size_t m_promised = 0;

    // Every connection the intake owns; one in the ring or with a worker is not among them.
    std::map<uint64_t, Connection> m_all;
    std::map<uint64_t, HttpConnection*> m_reading;  // in accept order
    std::map<uint64_t, HttpConnection*> m_writing;  // writing or lingering
    std::map<uint64_t, HttpConnection*> m_paused;
    std::deque<Connection> m_ready;
    // Closed during this Poll; freed at its end.
    std::vector<Connection> m_closed;
    Clock::time_point m_nextSweep{};

    Mutex m_finishedLock;
    std::vector<Connection> m_finished GUARDED_BY(m_finishedLock);
    std::vector<Connection> m_taken;
    std::vector<char> m_scratch;
};

// A socket call that would have had to wait, or was interrupted: try again later.
bool wouldBlock(int error);
