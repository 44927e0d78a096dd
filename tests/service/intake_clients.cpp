/*
 * Test-side clients built on the harness's connectLoopback and httpPost. They open raw loopback
 * connections that send a prepared request and stay open, time GetServerInfo calls, keep probing
 * on a background thread, and read /proc and the descriptor limit. Prober's thread and its caller
 * share m_stop and m_worst as atomics, and stop joins the thread, so the worst time it returns is
 * final.
 */
#include "intake_clients.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>

#include "service_harness.h"

namespace svctest {

using Clock = std::chrono::steady_clock;

int openWith(int port, const std::string& bytes, int receiveBuffer) {
    int fd = connectLoopback(port, receiveBuffer);
    if (fd >= 0) send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return fd;
}

std::vector<int> openMany(int port, const std::string& bytes, int count, int receiveBuffer) {
    constexpr int kThreads = 8;
    std::vector<int> fds(static_cast<size_t>(count), -1);
    std::vector<std::thread> openers;
    openers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        openers.emplace_back([&, t] {
            // Thread t fills slots t, t+8, t+16 and so on, so each slot is written by one thread
            // only and the vector needs no lock. For example, with count 20, thread 3 fills slots
            // 3, 11 and 19.
            for (int i = t; i < count; i += kThreads)
                fds[static_cast<size_t>(i)] = openWith(port, bytes, receiveBuffer);
        });
    }
    for (auto& opener : openers) opener.join();
    return fds;
}

double probe(int port) {
    const auto start = Clock::now();
    HttpReply r = httpPost(port, "/", R"({"jsonrpc":"2.0","id":9,"method":"GetServerInfo"})");
    // A wrong status or a reply without a result counts as 99 seconds, so it outweighs any real
    // time when the maximum is taken over several probes.
    if (r.status != 200 || r.body.find("\"result\"") == std::string::npos) return 99;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double worstProbe(int port, Clock::duration time, Clock::duration every) {
    double worst = 0;
    const auto until = Clock::now() + time;
    while (Clock::now() < until) {
        worst = std::max(worst, probe(port));
        std::this_thread::sleep_for(every);
    }
    return worst;
}

Prober::Prober(int port) {
    m_thread = std::thread([this, port] {
        while (!m_stop) {
            double took = probe(port);
            // The read and the store are two separate steps, but only this thread writes m_worst,
            // so no larger value is lost.
            if (took > m_worst) m_worst = took;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
}

double Prober::stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_worst;
}

size_t residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The VmRSS line is in kilobytes, and stoul skips the spaces and stops at " kB". For
        // example, "VmRSS:   2048 kB" gives 2097152.
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

bool raiseDescriptorLimit(size_t wanted) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    // rlim_cur now holds the hard limit as getrlimit read it, and that value is what is compared
    // with `wanted`.
    return limit.rlim_cur >= wanted;
}

}  // namespace svctest
