#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "http_connection.h"

// The ring of whole requests between the intake and the workers: it holds up to kCapacity
// connections, and owns each until a worker pops it. A null connection is the workers' stop
// token. A Pop that frees a slot of a full ring writes to the space descriptor, so the accept
// thread can wait for room in the same poll as for its sockets.
class SocketQueue {
public:
    static constexpr int kCapacity = 16;
    static constexpr int kFull = 20;

    // 0 when queued (`connection` is then empty), kFull when the ring is full (it is left).
    int Push(std::unique_ptr<HttpConnection>& connection);
    // Blocks until a connection (or the stop token) is queued.
    std::unique_ptr<HttpConnection> Pop();
    // An eventfd (or -1) told when a full ring gets room again.
    void SetSpaceSignal(int fd);

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::unique_ptr<HttpConnection> m_slots[kCapacity];
    int m_head = 0;   // the next to pop
    int m_count = 0;  // connections held
    bool m_wasFull = false;
    int m_spaceFd = -1;
};
