/*
 * Runs a fixed set of worker threads that each serve connections from a shared queue on a private
 * copy of the master engine context. Start creates the copies and threads. Each Worker loops: it
 * pops a connection, runs the handler, clears the context's per-request state and hands the
 * connection back. Stop queues one null connection per worker as a stop token, then joins the
 * threads and frees their copies.
 */
#include "thread_pool.h"

#include <string.h>
#include <time.h>

#include <utility>

#include "brs_soap.h"
#include "log.h"

namespace {

void sleepMs(long ms) {
    // Splits milliseconds into whole seconds and nanoseconds: 1500 becomes {1, 500000000}.
    timespec ts{ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&ts, nullptr);
}

}  // namespace

ThreadPool::~ThreadPool() {
    Stop();
}

int ThreadPool::Start(const brsSoap& master, RequestHandler handler, FinishedHandler finished) {
    m_handler = std::move(handler);
    m_finished = std::move(finished);
    while (m_count < kMaxWorkers) {
        auto* copy = new brsSoap(master, this);
        int rc = pthread_create(&m_thread[m_count], nullptr, Worker, copy);
        if (rc != 0) {
            char reason[128];
            logPrint(kLogError, "fail to start worker thread %d: %s", m_count,
                     strerror_r(rc, reason, sizeof(reason)));
            delete copy;
            break;
        }
        // Counted only after the thread exists, so Stop joins and frees exactly the workers that
        // started.
        m_soap[m_count++] = copy;
    }
    return m_count;
}

void* ThreadPool::Worker(void* arg) noexcept {
    auto* copy = static_cast<brsSoap*>(arg);
    for (;;) {
        std::unique_ptr<HttpConnection> connection = copy->pool->m_queue.Pop();
        if (!connection) break;  // the stop token
        copy->BeginRequest(*connection);
        // Received cookies take their path from this field; a stale one from the previous
        // request would mismatch them.
        copy->path[0] = '\0';
        copy->pool->m_handler(copy);
        soap_destroy(copy);
        soap_end(copy);
        soap_free_cookies(copy);
        // Whatever the request's road, the intake sends what was written and closes.
        copy->socket = SOAP_INVALID_SOCKET;
        copy->pool->m_finished(std::move(connection));
    }
    return nullptr;
}

void ThreadPool::Stop() {
    for (int i = 0; i < m_count; ++i) {
        std::unique_ptr<HttpConnection> stop;
        while (Push(stop) == SocketQueue::kFull) sleepMs(1);
    }
    for (int i = 0; i < m_count; ++i) {
        pthread_join(m_thread[i], nullptr);
        delete m_soap[i];
        m_soap[i] = nullptr;
    }
    m_count = 0;
}
