/*
 * Supplies the real clock: wall time as seconds since the 2001 reference date, and monotonic
 * seconds from std::chrono::steady_clock, unless a test installed another clock.
 */
#include "platform/core/Clock.h"

#include "platform/core/Installed.h"

#include <QDateTime>

#include <chrono>

namespace platform {

double SystemClock::now() const
{
    // Computed once: at 2001-01-01 00:00:01 UTC now() answers 1.0.
    static const qint64 reference = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    return double(QDateTime::currentMSecsSinceEpoch() - reference) / 1000.0;
}

double SystemClock::monotonic() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Clock &Clock::current()
{
    static SystemClock system;
    return Installed<Clock>::orElse(system);
}

void Clock::setCurrent(Clock *clock)
{
    Installed<Clock>::set(clock);
}

} // namespace platform
