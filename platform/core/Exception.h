#pragma once

#include <QString>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <string>

namespace platform {

// An exception with a name and a reason, as the platform raises them
// ("NSInvalidArgumentException", "QNException", ...).
class Exception : public std::exception {
public:
    Exception(QString name, QString reason, QVariantMap userInfo = {})
        : m_name(std::move(name)), m_reason(std::move(reason)), m_userInfo(std::move(userInfo)),
          m_what((m_name + QStringLiteral(": ") + m_reason).toStdString()) {}

    const QString &name() const { return m_name; }
    const QString &reason() const { return m_reason; }
    const QVariantMap &userInfo() const { return m_userInfo; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_name;
    QString m_reason;
    QVariantMap m_userInfo;
    std::string m_what;
};

inline const QString InvalidArgumentException = QStringLiteral("NSInvalidArgumentException");
inline const QString InternalInconsistencyException = QStringLiteral("NSInternalInconsistencyException");
inline const QString RangeException = QStringLiteral("NSRangeException");

// Where an exception that escaped one unit of work (an event, a delayed
// message, an action) goes. The application installs a handler that logs it
// so the program goes on; without one the exception propagates.
using UncaughtExceptionHandler = std::function<void(std::exception_ptr exception, const QString &where)>;

inline UncaughtExceptionHandler &uncaughtExceptionHandler()
{
    static UncaughtExceptionHandler handler;
    return handler;
}

// Runs work; with a handler installed, an exception from it is handed over there.
template <class Work>
void runHandlingUncaughtExceptions(Work &&work, const QString &where)
{
    if (!uncaughtExceptionHandler()) {
        work();
        return;
    }
    try {
        work();
    } catch (...) {
        uncaughtExceptionHandler()(std::current_exception(), where);
    }
}

} // namespace platform
