#pragma once

namespace platform {

// Time in seconds since 2001-01-01 00:00:00 UTC, the reference date of event
// times and timers. Code that reads the time asks Clock::current(), so tests
// install a ManualClock and never wait.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    // Seconds on a clock that never jumps, for measuring how long work takes.
    // Only differences between two readings mean anything.
    virtual double monotonic() const = 0;

    // The installed clock; the system clock unless a test installed another.
    static Clock &current();
    // nullptr puts the system clock back. The caller keeps ownership.
    static void setCurrent(Clock *clock);
};

class SystemClock final : public Clock {
public:
    double now() const override;
    double monotonic() const override;
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 0.0) : m_now(start) {}
    double now() const override { return m_now; }
    // Moves with now(), so a test crosses time thresholds by advancing one clock.
    double monotonic() const override { return m_now; }
    void setNow(double seconds) { m_now = seconds; }
    void advance(double seconds) { m_now += seconds; }

private:
    double m_now;
};

} // namespace platform
