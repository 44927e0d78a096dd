#include "lock_wait.h"

#include <algorithm>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The step between two tries: short against the deadline, long enough not to spin.
constexpr std::chrono::milliseconds kRetryStep{5};

// The calling thread's deadline; the epoch when it is in no scope.
thread_local Clock::time_point t_deadline{};
// Outside a scope: the deadline of the refusal being waited out.
thread_local Clock::time_point t_refusalDeadline{};

}  // namespace

LockWait::LockWait(std::chrono::milliseconds budget) : m_previous(t_deadline) {
    const Clock::time_point mine = Clock::now() + budget;
    t_deadline = m_previous == Clock::time_point{} ? mine : std::min(m_previous, mine);
}

LockWait::~LockWait() {
    t_deadline = m_previous;
}

bool LockWait::Passed() {
    return t_deadline != Clock::time_point{} && Clock::now() >= t_deadline;
}

int LockWait::Busy(void* /*unused*/, int count) noexcept {
    const Clock::time_point now = Clock::now();
    Clock::time_point deadline = t_deadline;
    if (deadline == Clock::time_point{}) {
        if (count == 0) t_refusalDeadline = now + kLockWait;
        deadline = t_refusalDeadline;
    }
    if (now >= deadline) return 0;
    std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, kRetryStep));
    return 1;
}
