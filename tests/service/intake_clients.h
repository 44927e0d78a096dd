#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Clients the intake's process tests share: raw connections, and another client that keeps
// asking for GetServerInfo while an attack runs (a generous availability bound, not a
// benchmark).
namespace svctest {

// A loopback connection that has sent `bytes`; -1 when it could not be made.
int openWith(int port, const std::string& bytes, int receiveBuffer = 0);

// `count` such connections, opened from several threads at once (one at a time waits on the
// scheduler of a busy machine for each); -1 for any that could not be made.
std::vector<int> openMany(int port, const std::string& bytes, int count, int receiveBuffer = 0);

// Seconds until GetServerInfo was answered with its result; 99 when it was not.
double probe(int port);
// Probes every `every` for `time`; the slowest answer.
double worstProbe(int port, std::chrono::steady_clock::duration time,
                  std::chrono::steady_clock::duration every = std::chrono::milliseconds(500));

// Probes every 250 ms on a thread of its own until destroyed or stopped.
class Prober {
public:
    explicit Prober(int port);
    ~Prober() { stop(); }
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;
    // Ends the probing; the slowest answer seen.
    double stop();

private:
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_worst{0};
    std::thread m_thread;
};

// The resident memory of a process, in bytes; 0 when it cannot be read.
size_t residentBytes(pid_t pid);

// Raises this process's soft descriptor limit to its hard one (a child service inherits it);
// false when even that is below `wanted`.
bool raiseDescriptorLimit(size_t wanted);

}  // namespace svctest
