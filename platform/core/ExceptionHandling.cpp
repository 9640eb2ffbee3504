/*
 * Turns exceptions into ExceptionInfo records (name, reason, symbolized stack) and routes them
 * through an ExceptionHandler's mask to a delegate or a plain callback, reporting a failure in
 * that path instead of letting it escape. A terminate handler reports the current exception once
 * and then aborts. For fatal signals, a marker file named after the instance id is opened ahead of
 * time, and the signal handler writes time, signal, address and raw stack into it using write
 * calls only. A later run lists markers of instances no longer alive and parses them back into
 * Marker records. setTerminateReported must run before abort so that the SIGABRT it raises adds
 * nothing to a marker for a crash already reported.
 */
#include "platform/core/ExceptionHandling.h"

#include "platform/core/Clock.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Instance.h"
#include "platform/core/Log.h"
#include "platform/core/RegularFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace platform {

namespace {

// Seconds from the Unix epoch to the reference date; subtracting it turns time() and st_mtim
// seconds into the reference-date seconds that Clock uses.
constexpr double ReferenceDateUnixSeconds = 978307200.0;
// Set by the first terminate; a second one sees true from exchange and aborts at once.
std::atomic<bool> g_terminating{false};

// Goes straight to stderr with no allocation, for when reporting itself has failed; a short write
// is not retried.
void writeFixedLine(const char *line)
{
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, std::strlen(line));
}

// A null stack leaves the record without a StackTraceKey entry.
ExceptionInfo withStack(QString name, QString reason, const std::shared_ptr<const StackFrames> &stack)
{
    ExceptionInfo info{std::move(name), std::move(reason), {}};
    if (stack)
        info.userInfo.insert(StackTraceKey, symbolizeStack(*stack));
    return info;
}

// captureStack hands back a stack that cannot be changed, so a copy is marked; the mark makes
// symbolizeStack say that the raise site is unknown.
std::shared_ptr<const StackFrames> catchSiteStack()
{
    // Skips this function and describeException.
    auto stack = captureStack(2);
    auto marked = std::make_shared<StackFrames>(*stack);
    marked->atCatchSite = true;
    return marked;
}

} // namespace

// Skips lines opening with '(' (the catch-site note): for "(where…)\n0  mod(f+0x1)" the result is
// "0  mod(f+0x1)"; a trace with no frames gives an empty string.
QString ExceptionInfo::firstFrame() const
{
    const QStringList lines = stackTrace().split(QLatin1Char('\n'));
    for (const QString &line : lines)
        if (!line.startsWith(QLatin1Char('(')))
            return line;
    return {};
}

// Rethrowing recovers the exception's dynamic type. It uses the stack recorded when the exception
// was thrown, else the stack here. A null pointer or a throw of no std::exception type gives
// "UnknownException".
ExceptionInfo describeException(std::exception_ptr exception)
{
    if (!exception)
        return withStack(QStringLiteral("UnknownException"), {}, catchSiteStack());
    try {
        std::rethrow_exception(exception);
    } catch (const Exception &e) {
        std::shared_ptr<const StackFrames> stack = raiseStackOf(&e, typeid(e));
        ExceptionInfo info = withStack(e.name(), e.reason(), stack ? stack : catchSiteStack());
        // Keys already set win, so the exception's own userInfo cannot replace the symbolized
        // trace.
        for (auto it = e.userInfo().begin(); it != e.userInfo().end(); ++it)
            if (!info.userInfo.contains(it.key()))
                info.userInfo.insert(it.key(), it.value());
        return info;
    } catch (const std::exception &e) {
        const char *mangled = typeid(e).name();
        int status = 0;
        char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        // Falls back to the mangled type name when demangling fails.
        const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
        std::free(demangled);
        std::shared_ptr<const StackFrames> stack = raiseStackOf(&e, typeid(e));
        return withStack(name, QString::fromLocal8Bit(e.what()), stack ? stack : catchSiteStack());
    } catch (...) {
        return withStack(QStringLiteral("UnknownException"), {}, catchSiteStack());
    }
}

// One handler for the whole process, built on first use.
ExceptionHandler &ExceptionHandler::defaultExceptionHandler()
{
    static ExceptionHandler handler;
    return handler;
}

// Returns false for a kind outside the mask. A delegate's answer comes first; otherwise the
// callback runs and counts as handled; with neither set, the result is false. bad_alloc gets a
// fixed line because describing the failure would allocate again.
bool ExceptionHandler::handle(const ExceptionInfo &exception, unsigned kind)
{
    if (!(m_mask & kind))
        return false;
    try {
        if (m_delegate)
            return m_delegate->shouldHandleExceptionMask(*this, exception, kind);
        if (m_undelegated) {
            m_undelegated(exception, kind);
            return true;
        }
    } catch (const std::bad_alloc &) {
        writeFixedLine("Lovo: out of memory while reporting an exception; no report was made.\n");
    } catch (...) {
        try {
            const ExceptionInfo inner = describeException(std::current_exception());
            log(QStringLiteral("An exception while reporting %1 (%2): %3: %4")
                    .arg(exception.name, exception.reason, inner.name, inner.reason));
        } catch (...) {
            writeFixedLine("Lovo: an exception while reporting an exception; no report was made.\n");
        }
    }
    return false;
}

// The mask is tested before describing, so the symbolizing work and its allocation happen only for
// kinds that will be handled.
bool ExceptionHandler::handle(std::exception_ptr exception, unsigned kind)
{
    if (!(m_mask & kind))
        return false;
    try {
        return handle(describeException(exception), kind);
    } catch (const std::bad_alloc &) {
        writeFixedLine("Lovo: out of memory while reporting an exception; no report was made.\n");
    }
    return false;
}

bool ExceptionHandler::isTerminating()
{
    return g_terminating.load();
}

void ExceptionHandler::installTerminateHandler()
{
    std::set_terminate([] {
        // exchange both tests and sets the flag in one step, so only one terminate gets to report.
        if (g_terminating.exchange(true)) {
            // A second terminate (the first one's alert or report failed): no more.
            crash::setTerminateReported();
            std::abort();
        }
        ExceptionInfo info;
        try {
            // No delayed message or timer of the program runs while the alert is up.
            if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
                new DelayedMessageHold; // never released: the process ends
            // Non-null only when terminate was reached while an exception was active.
            if (std::exception_ptr current = std::current_exception()) {
                info = describeException(current);
            } else {
                info = withStack(QStringLiteral("std::terminate"),
                                 QStringLiteral("terminate called without an active exception"), catchSiteStack());
            }
            defaultExceptionHandler().handle(info, HandleUncaughtExceptionMask);
        } catch (...) {
            writeFixedLine("Lovo: std::terminate was called; no report could be made.\n");
        }
        // Runs before abort so that onFatalSignal writes nothing for the SIGABRT that follows.
        crash::setTerminateReported();
        std::abort();
    });
}

// ---- Fatal signals -------------------------------------------------------------------

namespace crash {

namespace {

// Each gets the same handler; SA_RESETHAND makes each handler fire at most once.
constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr char MarkerSuffix[] = ".marker";
constexpr char MarkerHeader[] = "Lovo crash marker\n";

// -1 while no handlers are installed; the handler reads it and writes nothing then.
int g_markerFd = -1;
QString g_markerPath;
// Written outside the handler and read inside it, hence volatile sig_atomic_t.
volatile sig_atomic_t g_terminateReported = 0;
// The handler runs on this stack, so a SIGSEGV from stack overflow can still write its marker. It
// is allocated once and kept after uninstall.
char *g_alternateStack = nullptr;
constexpr size_t AlternateStackSize = 256 * 1024;

// Async-signal-safe formatting: digits into a buffer, no allocation.
void writeAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, std::strlen(text));
}

// Fills digits from the end of the buffer backwards: 255 in base 16 writes "ff". Because of
// do/while, zero writes "0".
void writeNumber(int fd, unsigned long long value, unsigned base)
{
    char digits[32];
    int i = int(sizeof digits);
    do {
        digits[--i] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && i > 0);
    writeAll(fd, digits + i, sizeof digits - size_t(i));
}

// errno is saved because write may change it. fsync pushes the marker to disk before the process
// ends.
void onFatalSignal(int signal, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    const int fd = g_markerFd;
    if (fd >= 0 && !(signal == SIGABRT && g_terminateReported)) {
        writeText(fd, MarkerHeader);
        writeText(fd, "time ");
        writeNumber(fd, (unsigned long long)::time(nullptr), 10);
        writeText(fd, "\nsignal ");
        writeNumber(fd, (unsigned long long)signal, 10);
        writeText(fd, "\naddress 0x");
        writeNumber(fd, (unsigned long long)(uintptr_t)(info ? info->si_addr : nullptr), 16);
        writeText(fd, "\nstack\n");
        void *frames[StackFrames::MaxFrames];
        const int count = ::backtrace(frames, StackFrames::MaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        writeText(fd, "end\n");
        ::fsync(fd);
    }
    errno = savedErrno;
    // SA_RESETHAND put the default action back: the same signal ends the
    // process as it would have without us (status, core dump).
    ::raise(signal);
}

// 0 gives "UnknownSignal", used for markers whose signal line was missing or bad.
QString signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return QStringLiteral("SIGSEGV");
    case SIGBUS: return QStringLiteral("SIGBUS");
    case SIGILL: return QStringLiteral("SIGILL");
    case SIGFPE: return QStringLiteral("SIGFPE");
    case SIGABRT: return QStringLiteral("SIGABRT");
    default: return signal > 0 ? QStringLiteral("SIG%1").arg(signal) : QStringLiteral("UnknownSignal");
    }
}

} // namespace

void setTerminateReported()
{
    g_terminateReported = 1;
}

// Does nothing while a marker is already open. Returns false, with a reason in error when given,
// if the folder or file cannot be made.
bool installFatalSignalHandlers(const QString &folder, QString *error)
{
    if (g_markerFd >= 0)
        return true;
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot make %1").arg(folder);
        return false;
    }
    const QString path = QDir(folder).filePath(instance::currentId() + QLatin1String(MarkerSuffix));
    const QByteArray name = QFile::encodeName(path);
    // Made anew: whatever has the name (a link above all) is replaced, never written through.
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A leftover file of the same name is removed and the exclusive open is tried once more.
    if (fd < 0 && errno == EEXIST && ::unlink(name.constData()) == 0)
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // backtrace loads libgcc on first use, which a signal handler must not do.
    void *frames[4];
    ::backtrace(frames, 4);
    if (!g_alternateStack) {
        g_alternateStack = static_cast<char *>(std::malloc(AlternateStackSize));
        stack_t alternate = {};
        alternate.ss_sp = g_alternateStack;
        alternate.ss_size = AlternateStackSize;
        ::sigaltstack(&alternate, nullptr);
    }
    // Set before the handlers are installed, so a handler never finds the descriptor unset.
    g_markerFd = fd;
    g_markerPath = path;
    struct sigaction action = {};
    action.sa_sigaction = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    for (int signal : FatalSignals)
        ::sigaction(signal, &action, nullptr);
    return true;
}

// Restores default actions, then closes and deletes the marker, so a run that ends this way leaves
// none behind.
void uninstallFatalSignalHandlers()
{
    if (g_markerFd < 0)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : FatalSignals)
        ::sigaction(signal, &action, nullptr);
    ::close(g_markerFd);
    g_markerFd = -1;
    QFile::remove(g_markerPath);
    g_markerPath.clear();
}

// Skips this run's own marker and those of live instances. Empty markers (runs whose handler wrote
// nothing, such as an abort after a reported terminate) are deleted. The rest come back sorted by
// name.
QStringList leftMarkers(const QString &folder)
{
    QStringList markers;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("*") + QLatin1String(MarkerSuffix)}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString id = entry.fileName().chopped(int(std::strlen(MarkerSuffix)));
        if (entry.absoluteFilePath() == g_markerPath || instance::stateOf(id) == instance::State::Alive)
            continue;
        if (entry.size() == 0) {
            QFile::remove(entry.absoluteFilePath());
            continue;
        }
        markers.append(entry.absoluteFilePath());
    }
    return markers;
}

namespace {

// A crash happens after the reference date and before its marker is found (a day's leeway
// for clocks set differently); any other time is no crash's.
bool isSaneCrashDate(double date)
{
    // date is in reference-date seconds.
    return date >= 0 && date <= Clock::current().now() + 24 * 60 * 60;
}

} // namespace

// Reads line by line after trimming. Lines between "stack" and "end" become numbered frames. Any
// key line may be missing; the record is still built and marked damaged.
Marker parseMarker(const QByteArray &bytes, double fallbackDate)
{
    Marker marker;
    marker.date = fallbackDate;
    int signal = 0;
    QString address;
    QStringList frames;
    bool haveTime = false, haveSignal = false, haveEnd = false, inStack = false;
    const QList<QByteArray> lines = bytes.split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (inStack) {
            if (line == "end") {
                haveEnd = true;
                inStack = false;
            } else if (!line.isEmpty()) {
                frames.append(QStringLiteral("%1  %2").arg(frames.size()).arg(QString::fromUtf8(line)));
            }
        } else if (line.startsWith("time ")) {
            bool ok = false;
            const qlonglong seconds = line.mid(5).toLongLong(&ok);
            haveTime = ok;
            // "time 978307260" gives a date of 60. A time outside the sane range keeps
            // fallbackDate.
            if (ok && isSaneCrashDate(double(seconds) - ReferenceDateUnixSeconds))
                marker.date = double(seconds) - ReferenceDateUnixSeconds;
        } else if (line.startsWith("signal ")) {
            bool ok = false;
            signal = line.mid(7).toInt(&ok);
            haveSignal = ok && signal > 0;
        } else if (line.startsWith("address ")) {
            address = QString::fromLatin1(line.mid(8));
        } else if (line == "stack") {
            inStack = true;
        }
    }
    // Damaged when the header, time, signal, address or "end" is missing.
    marker.damaged = !bytes.startsWith(MarkerHeader) || !haveTime || !haveSignal || address.isEmpty() || !haveEnd;
    marker.exception.name = signalName(haveSignal ? signal : 0);
    // For signal 11 with address 0x10, the reason is "signal 11 (" plus strsignal's text plus ")
    // at 0x10".
    QString reason = haveSignal ? QStringLiteral("signal %1 (%2)").arg(signal).arg(QString::fromLocal8Bit(strsignal(signal)))
                                : QStringLiteral("an unknown signal");
    if (!address.isEmpty())
        reason += QStringLiteral(" at ") + address;
    if (marker.damaged)
        reason += QStringLiteral(" (the crash marker was incomplete)");
    marker.exception.reason = reason;
    marker.exception.userInfo.insert(StackTraceKey, frames.join(QLatin1Char('\n')));
    return marker;
}

// openRegularEntry refuses a file that is not regular, and ELOOP means a link; both are reported
// as "it is not a regular file".
std::optional<Marker> readMarker(const QString &path, QString *error)
{
    // Only a marker of ours: never through a link, never waiting on a pipe.
    struct stat info = {};
    bool refused = false;
    const int fd = openRegularEntry(AT_FDCWD, QFile::encodeName(path).constData(), O_RDONLY, EntryOwner::Anyone, &info,
                                    &refused);
    if (fd < 0) {
        if (error)
            *error = !refused && errno != ELOOP ? QString::fromLocal8Bit(std::strerror(errno))
                                                : QStringLiteral("it is not a regular file");
        return std::nullopt;
    }
    // A marker is a few kilobytes; anything far larger is not one of ours.
    QByteArray bytes(1 << 20, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filled += n;
    }
    ::close(fd);
    bytes.truncate(filled);
    // Without a time of its own, the marker was last written when the run crashed.
    const double modified = double(info.st_mtim.tv_sec) - ReferenceDateUnixSeconds;
    // If the file time is not sane either, the date falls back to now.
    return parseMarker(bytes, isSaneCrashDate(modified) ? modified : Clock::current().now());
}

} // namespace crash
} // namespace platform
