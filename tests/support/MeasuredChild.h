#pragma once

#include "tests/support/QuietFork.h"

// Work run in a child process whose memory is measured: how much more of it became resident
// than the child had when it began (what the fork shared with the test or copied from it does
// not count). A guard ends the child as soon as that growth passes a limit, so that work which
// would fill the machine's memory fails the test at the limit instead.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lovotest {

struct MeasuredRun {
    bool finished = false;   // the work returned with its growth under the limit
    bool overLimit = false;  // the guard ended it
    int status = 0;          // the child's wait status
    QString answer;          // what the work answered
    qint64 grownBytes = 0;   // peak resident memory beyond the child's start (at the guard's stop)

    std::string describe() const
    {
        if (overLimit)
            return "stopped by the guard after growing " + std::to_string(grownBytes >> 20) + " MiB";
        if (!finished)
            return "the child ended with status " + std::to_string(status);
        return "grew " + std::to_string(grownBytes >> 20) + " MiB, answered \"" + answer.toStdString() + "\"";
    }
};

namespace measured {

// A field of /proc/self/status in bytes ("VmRSS:", "VmHWM:"); read without allocating much.
inline qint64 statusBytes(const char *field)
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[8192];
    qint64 got = 0;
    for (ssize_t n; got < qint64(sizeof text) - 1 && (n = ::read(fd, text + got, sizeof text - 1 - got)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        got += n;
    }
    ::close(fd);
    text[got] = 0;
    const char *at = std::strstr(text, field);
    return at ? qint64(std::strtoll(at + std::strlen(field), nullptr, 10)) * 1024 : 0;
}

inline void writeAll(int fd, const QByteArray &bytes)
{
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace measured

inline MeasuredRun runMeasuredInChild(qint64 limit, const std::function<QString()> &work)
{
    MeasuredRun run;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return run;
    const pid_t child = lovotest::forkAlone();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return run;
    }
    if (child == 0) {
        ::close(fds[0]);
        // The peak counts from here.
        const int clear = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
        if (clear < 0 || ::write(clear, "5", 1) != 1)
            ::_exit(4);
        ::close(clear);
        const qint64 start = measured::statusBytes("VmRSS:");
        std::atomic<bool> done{false};
        std::thread guard([&] {
            while (!done.load()) {
                const qint64 grown = measured::statusBytes("VmRSS:") - start;
                if (grown > limit) {
                    measured::writeAll(fds[1], "over\n" + QByteArray::number(grown) + "\n");
                    ::_exit(3);
                }
                ::usleep(1000);
            }
        });
        const QString answer = work();
        done.store(true);
        guard.join();
        const qint64 grown = measured::statusBytes("VmHWM:") - start;
        measured::writeAll(fds[1], "done\n" + QByteArray::number(grown) + "\n" + answer.toUtf8());
        // No exit handlers: they belong to the test process.
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        said.append(buffer, n);
    }
    ::close(fds[0]);
    while (::waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
    }
    const qsizetype first = said.indexOf('\n'), second = first < 0 ? -1 : said.indexOf('\n', first + 1);
    if (second < 0)
        return run;
    const QByteArray kind = said.left(first);
    run.grownBytes = said.mid(first + 1, second - first - 1).toLongLong();
    run.overLimit = kind == "over";
    run.finished = kind == "done" && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
    run.answer = QString::fromUtf8(said.mid(second + 1));
    return run;
}

} // namespace lovotest
