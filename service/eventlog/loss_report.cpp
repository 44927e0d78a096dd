/*
 * Keeps a pending loss count under one mutex and hands it out only when Due allows a line, so Lost
 * and TakeDue share one pacing and one total.
 */
#include "loss_report.h"

bool LossReport::Due(int64_t now) const {
    // A reading earlier than the last line counts as due, so a clock set back holds nothing back.
    return !m_reported || now < m_lastReport || now - m_lastReport >= kIntervalSeconds;
}

uint64_t LossReport::Lost() {
    const int64_t now = nowSeconds();
    MutexLock guard(m_lock);
    ++m_pending;
    if (!Due(now)) return 0;
    m_reported = true;
    m_lastReport = now;
    uint64_t count = m_pending;
    m_pending = 0;
    return count;
}

void LossReport::Fold(uint64_t count) {
    MutexLock guard(m_lock);
    m_pending += count;
}

uint64_t LossReport::TakeDue() {
    const int64_t now = nowSeconds();
    MutexLock guard(m_lock);
    if (m_pending == 0 || !Due(now)) return 0;
    m_reported = true;
    m_lastReport = now;
    uint64_t count = m_pending;
    m_pending = 0;
    return count;
}

uint64_t LossReport::TakePending() {
    MutexLock guard(m_lock);
    uint64_t count = m_pending;
    m_pending = 0;
    return count;
}
