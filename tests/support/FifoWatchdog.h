#pragma once

// A pipe that code under test must never wait on. Should the code block opening or
// reading it, the watchdog opens it for writing after a generous delay and closes it
// again, which ends the wait: the test then fails on fired() instead of hanging.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lovotest {

class FifoWatchdog {
public:
    explicit FifoWatchdog(const QString &path, std::chrono::seconds patience = std::chrono::seconds(60))
        : m_path(QFile::encodeName(path))
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        m_thread = std::thread([this, patience] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_cv.wait_for(lock, patience, [this] { return m_done; }))
                return;
            // Keeps releasing whoever waits until the test is over.
            while (!m_done) {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_fired = true;
                    ::close(fd);
                }
                m_cv.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_done; });
            }
        });
    }
    ~FifoWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    FifoWatchdog(const FifoWatchdog &) = delete;
    FifoWatchdog &operator=(const FifoWatchdog &) = delete;

    bool made() const { return m_made; }
    // True when something was blocked on the pipe and had to be released.
    bool fired() const { return m_fired; }

private:
    QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_fired{false};
    bool m_done = false;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
};

} // namespace lovotest
