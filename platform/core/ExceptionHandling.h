#pragma once

#include "platform/core/Exception.h"

#include <QString>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>

namespace platform {

// Return addresses of a stack: captured cheaply when an exception is thrown,
// turned into names only when the exception is reported.
struct StackFrames {
    static constexpr int MaxFrames = 64;
    void *frames[MaxFrames];
    int count = 0;
    // Captured where the exception was caught, not where it was raised.
    bool atCatchSite = false;
};

// The calling stack, without the frames of the capture itself and skip more.
std::shared_ptr<const StackFrames> captureStack(int skip = 0);
// One line per frame: index, module(demangled function+offset), address.
QString symbolizeStack(const StackFrames &stack);
// The stack a thrown object of this thread was thrown on, while it is among
// the latest few throws; null otherwise.
std::shared_ptr<const StackFrames> raiseStackOf(const void *object, const std::type_info &type);
void rememberThrow(const void *object, const std::type_info *type, std::shared_ptr<const StackFrames> stack);

// The kinds of exception the handler can be asked to handle: one bit each.
inline constexpr unsigned HandleUncaughtExceptionMask = 0x2;       // std::terminate
inline constexpr unsigned HandleUncaughtSystemExceptionMask = 0x8; // fatal signals, reported at the next launch
inline constexpr unsigned HandleUncaughtRuntimeErrorMask = 0x20;   // no source in C++
inline constexpr unsigned HandleTopLevelExceptionMask = 0x80;      // escaped an event, a delayed message, an action
inline constexpr unsigned HandleOtherExceptionMask = 0x200;        // raised and caught by the program itself

inline const QString StackTraceKey = QStringLiteral("NSStackTraceKey");
inline const QString AccessibilityException = QStringLiteral("NSAccessibilityException");

// An exception as the handler and its reports see it. Its user info holds the
// symbolized stack under StackTraceKey.
struct ExceptionInfo {
    QString name;
    QString reason;
    QVariantMap userInfo;

    QString stackTrace() const { return userInfo.value(StackTraceKey).toString(); }
    // The first frame of the stack: with name and reason, what makes two reports the same.
    QString firstFrame() const;
};

// What an exception is: a platform::Exception by its name and reason; another
// std::exception by its demangled type ("std::bad_alloc") and what();
// anything else "UnknownException". Each carries the stack it was thrown on,
// or, when that is not known (thrown on another thread, or long ago), the
// stack of the catch site (the caller), marked as such.
ExceptionInfo describeException(std::exception_ptr exception);

// The program's exception handler. Exceptions of the kinds in its mask go to
// its delegate, which answers whether a report is under way.
class ExceptionHandler {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual bool shouldHandleExceptionMask(ExceptionHandler &handler, const ExceptionInfo &exception,
                                               unsigned mask) = 0;
    };
    // Writes a report without asking anyone (no delegate any more, or none yet).
    using UndelegatedReporter = std::function<void(const ExceptionInfo &exception, unsigned mask)>;

    static ExceptionHandler &defaultExceptionHandler();

    unsigned exceptionHandlingMask() const { return m_mask; }
    void setExceptionHandlingMask(unsigned mask) { m_mask = mask; }
    Delegate *delegate() const { return m_delegate; }
    void setDelegate(Delegate *delegate) { m_delegate = delegate; }
    void setUndelegatedReporter(UndelegatedReporter reporter) { m_undelegated = std::move(reporter); }

    // An exception of one kind (a single mask bit). Outside the mask: false.
    // With a delegate, its answer; without one, the undelegated reporter's
    // report. Nothing escapes: an exception of the delegate is only logged,
    // and when memory runs out one fixed line goes to stderr.
    bool handle(const ExceptionInfo &exception, unsigned kind);
    // The same for an exception in flight.
    bool handle(std::exception_ptr exception, unsigned kind);

    // std::terminate reports the exception in flight as uncaught, then aborts.
    // A second terminate while the first is being reported aborts at once.
    static void installTerminateHandler();
    // True from the moment terminate starts reporting: the event delivery
    // then delivers only the alert's events, and holds timers and delayed messages.
    static bool isTerminating();

private:
    unsigned m_mask = 0;
    Delegate *m_delegate = nullptr;
    UndelegatedReporter m_undelegated;
};

// Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) leave a marker
// that the next launch turns into a report. The marker file is made and
// opened at installation; the handler only writes to it (time, signal, fault
// address, frames) and raises the signal again, so exit status and core
// dumps stay as they were. Answers false with why when the folder or file
// cannot be made.
namespace crash {

bool installFatalSignalHandlers(const QString &folder, QString *error = nullptr);
// Back to the default actions; the empty marker of a run that ends normally is removed.
void uninstallFatalSignalHandlers();
// Set by the terminate handler once it has reported: the abort that follows writes no marker.
void setTerminateReported();

// The markers of runs that are over (never one of a running instance).
// Empty markers (runs that ended without a crash) are removed on the way.
QStringList leftMarkers(const QString &folder);

struct Marker {
    ExceptionInfo exception; // "SIGSEGV", "signal 11 (Segmentation fault) at 0x…", the marker's frames
    double date = 0;         // seconds since the reference date (platform::Clock)
    bool damaged = false;    // some lines were missing or unreadable: what was there is kept
};
// Reads a marker (damaged: what it holds; unreadable, a link or no regular file: nullopt
// with why).
std::optional<Marker> readMarker(const QString &path, QString *error = nullptr);
// The same from the bytes of one. A time that cannot be the crash's (before the reference
// date, or after now) is not taken: fallbackDate is.
Marker parseMarker(const QByteArray &bytes, double fallbackDate);

} // namespace crash
} // namespace platform
