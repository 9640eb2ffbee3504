#pragma once

// A fork for tests that run a child process of their own: made while this thread is the
// process's only one. A child forked while another thread is inside the allocator (the
// sanitizer's lock held) would wait for that lock for ever.

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QThreadPool>

#include <sys/types.h>
#include <unistd.h>

namespace lovotest {

inline int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Lets the thread pool's threads end, waits a while at most for any other thread to end,
// then forks (as ::fork answers).
inline pid_t forkAlone()
{
    QThreadPool::globalInstance()->waitForDone();
    const QDeadlineTimer patience(10000);
    while (threadCount() > 1 && !patience.hasExpired())
        QThread::msleep(5);
    return ::fork();
}

} // namespace lovotest
