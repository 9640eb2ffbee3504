#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

// Deferred work of the tab bar (hover confirmation, spring-loaded selection,
// animation frames) goes through this seam, so tests run it on a manual
// clock without waiting.
namespace vyr {

class Scheduler {
public:
    using Token = quint64;
    virtual ~Scheduler() = default;

    // Runs work once after delay seconds on the main loop (never inside the
    // caller), unless cancelled or owner is gone by then.
    virtual Token performAfter(QObject *owner, double delay, std::function<void()> work) = 0;
    // Runs work every interval seconds until cancelled or owner is gone.
    virtual Token repeatEvery(QObject *owner, double interval, std::function<void()> work) = 0;
    // Nothing for an unknown or finished token.
    virtual void cancel(Token token) = 0;

    // The installed scheduler (Qt timers unless a test installed another).
    static Scheduler &current();
    // nullptr puts the Qt timers back. The caller keeps ownership.
    static void setCurrent(Scheduler *scheduler);
};

// Tests: time stands still until advance(), which moves the installed
// manual clock and runs what falls due, in order of due time.
class ManualScheduler final : public Scheduler {
public:
    Token performAfter(QObject *owner, double delay, std::function<void()> work) override;
    Token repeatEvery(QObject *owner, double interval, std::function<void()> work) override;
    void cancel(Token token) override;

    // Advances the clock (which must be a platform::ManualClock installed as
    // the current clock) by seconds, running due work on the way.
    void advance(double seconds);
    // Runs what is due now (delay 0 work).
    void runDue() { advance(0); }
    std::size_t pendingCount() const { return m_jobs.size(); }

private:
    struct Job {
        QPointer<QObject> owner;
        bool hadOwner = false;
        double due = 0;
        double interval = -1; // repeating when >= 0
        std::function<void()> work;
    };
    Token add(QObject *owner, double delay, double interval, std::function<void()> work);
    std::map<Token, Job> m_jobs;
    Token m_next = 1;
};

} // namespace vyr
