#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Production code logs through here; tests capture what was logged.
void log(const QString &message);

// While alive, every logged message is collected here (and not printed).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &messages() const { return m_messages; }
    bool contains(const QString &message) const { return m_messages.contains(message); }
    void clear() { m_messages.clear(); }

private:
    friend void log(const QString &);
    QStringList m_messages;
    LogCapture *m_previous;
};

} // namespace platform
