// EventLogger::Start: the poller, scheduler and mailer threads. Stop is in event_logger.cpp, so
// a program that never starts the threads needs none of this.

#include "event_threads.h"

#include "event_logger.h"
#include "event_logger_impl.h"
#include "mailer.h"
#include "poller.h"
#include "real_clock.h"
#include "scheduler.h"
#include "smtp_client.h"

// Returns false without an open database, a config or a smartInterval, or while any worker thread
// has started. The lifecycle mutex keeps two Starts from interleaving.
bool EventLogger::Start(const EventThreadDeps& deps) {
    Impl& impl = *m_impl;
    MutexLock lock(impl.lifecycle);
    if (!impl.db || !deps.config || !deps.smartInterval) return false;
    for (const WorkerThread& t : impl.thread) {
        if (t.Started()) return false;
    }
    // The stop signal is cleared so that threads started after a Stop do not see the earlier
    // request.
    impl.stop.Reset();

    // With no clock given, the real one is used. The loss reports share this clock, so they come
    // due on the threads' own timeline.
    ServiceClock* clock = deps.clock ? deps.clock : &realClock();
    impl.losses.UseClock(*clock);
    StopSignal* stop = &impl.stop;
    ConfigStore* config = deps.config;
    const std::atomic<int>* interval = deps.smartInterval;
    MailSender send = deps.send;
    if (!send) {
        SmtpOptions options;
        options.stopRequested = [stop] { return stop->Requested(); };
        send = smtpMailSender(std::move(options));
    }

    // The threads start in order: poller, scheduler, mailer. The first one that fails to start
    // makes Start return false.
    if (!impl.thread[Impl::kPoller].Start(
            [this, clock, stop]() noexcept { runPoller(*this, *clock, *stop); }))
        return false;
    if (!impl.thread[Impl::kScheduler].Start([this, clock, stop, config, interval]() noexcept {
            Scheduler scheduler(*this, *config, *interval, clock->WallSeconds());
            runScheduler(scheduler, *clock, *stop);
        }))
        return false;
    sqlite3* db = impl.db;
    // The mailer reads and marks pending mail through a queue over the logger's own connection.
    return impl.thread[Impl::kMailer].Start([this, db, clock, stop, config, send]() noexcept {
        EventMailQueue queue(db, *this);
        runMailer(*config, queue, send, *clock, *stop);
    });
}
