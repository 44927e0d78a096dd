/*
 * Bounded ring buffer of connections, shared by one producer and worker threads under one mutex.
 * Push refuses a full queue and records it; Pop blocks until an item arrives, and after a refused
 * push it writes 1 to the space eventfd outside the lock.
 */
#include "socket_queue.h"

#include <sys/eventfd.h>

int SocketQueue::Push(std::unique_ptr<HttpConnection>& connection) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // On kFull the connection is not moved from, so the caller still owns it.
        if (m_count == kCapacity) {
            m_wasFull = true;
            return kFull;
        }
        m_slots[(m_head + m_count) % kCapacity] = std::move(connection);
        ++m_count;
    }
    m_ready.notify_one();
    return 0;
}

std::unique_ptr<HttpConnection> SocketQueue::Pop() {
    int signal = -1;
    std::unique_ptr<HttpConnection> connection;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_ready.wait(guard, [this] { return m_count > 0; });
        connection = std::move(m_slots[m_head]);
        m_head = (m_head + 1) % kCapacity;
        --m_count;
        if (m_wasFull) {
            m_wasFull = false;
            signal = m_spaceFd;
        }
    }
    // Skipped when no nonnegative descriptor is set.
    if (signal >= 0) eventfd_write(signal, 1);
    return connection;
}

void SocketQueue::SetSpaceSignal(int fd) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_spaceFd = fd;
}
