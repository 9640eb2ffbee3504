#include "app/QNExceptionReporter.h"

#include "model/WLUIString.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/RegularFile.h"
#include "platform/core/Bundle.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/ui/ModalPresenter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr double ReferenceDateUnixSeconds = 978307200.0;
const QString DefaultModelFile = QStringLiteral("/sys/devices/virtual/dmi/id/product_name");

struct Seams {
    QString modelFile = DefaultModelFile;
    QString operatingSystem;
    QTimeZone zone = QTimeZone::systemTimeZone();
    const platform::AtomicWriteFaults *faults = nullptr;
    QString home;
};

Seams &seams()
{
    static Seams s;
    return s;
}

// What this launch reported: one alert at a time, each exception once.
struct ReportState {
    bool alertShowing = false;
    QHash<QString, int> seen; // name, reason and first frame -> times seen
};

ReportState &state()
{
    static ReportState s;
    return s;
}

QString cut(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QStringLiteral(" [cut]");
}

QString nullOr(const QString &text)
{
    return text.isNull() ? QStringLiteral("(null)") : text;
}

QString infoValue(const QString &key)
{
    const QVariant value = platform::Bundle::objectForInfoDictionaryKey(key);
    return value.isValid() ? value.toString() : QString();
}

QDateTime dateTimeOf(double date)
{
    return QDateTime::fromMSecsSinceEpoch(qint64((date + ReferenceDateUnixSeconds) * 1000.0), seams().zone);
}

// Under test the user's folders are never touched: reports go to a folder of
// the test location (QStandardPaths' test mode) unless a test names one.
QString homeFolder()
{
    if (!seams().home.isEmpty())
        return seams().home;
    if (QStandardPaths::isTestModeEnabled()) {
        const QString home = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                 .filePath(QStringLiteral("Lovo report home"));
        QDir().mkpath(home);
        return home;
    }
    return QDir::homePath();
}

// A name the day's reports may go to: free, or a regular file of the user's that has room.
bool takesReports(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
           && qint64(info.st_size) <= QNExceptionReporter::MaxDayFileBytes;
}

QString desktopFolder()
{
    if (!seams().home.isEmpty() || QStandardPaths::isTestModeEnabled())
        return QDir(homeFolder()).filePath(QStringLiteral("Desktop"));
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

} // namespace

// ---- Seams ---------------------------------------------------------------------

void QNExceptionReporter::setModelFile(const QString &path)
{
    seams().modelFile = path.isNull() ? DefaultModelFile : path;
}

void QNExceptionReporter::setOperatingSystemText(const QString &text)
{
    seams().operatingSystem = text;
}

void QNExceptionReporter::setHomeFolder(const QString &path)
{
    seams().home = path;
}

void QNExceptionReporter::setTimeZone(const QTimeZone &zone)
{
    seams().zone = zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

void QNExceptionReporter::setWriteFaults(const platform::AtomicWriteFaults *faults)
{
    seams().faults = faults;
}

void QNExceptionReporter::resetReportedExceptions()
{
    state().seen.clear();
}

// ---- Texts -----------------------------------------------------------------------

QString QNExceptionReporter::machineName()
{
    QFile file(seams().modelFile);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Unknown");
    const QByteArray bytes = file.read(128);
    for (char c : bytes)
        if (static_cast<unsigned char>(c) > 0x7F || c == 0)
            return QStringLiteral("Unknown");
    const QString name = QString::fromLatin1(bytes).trimmed();
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

QString QNExceptionReporter::operatingSystemVersionString()
{
    if (!seams().operatingSystem.isNull())
        return seams().operatingSystem;
    return QStringLiteral("%1 (%2 %3)")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion());
}

QString QNExceptionReporter::describeDate(double date)
{
    const QDateTime time = dateTimeOf(date);
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "))
         + QStringLiteral("%1%2%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray QNExceptionReporter::formatReport(const platform::ExceptionInfo &exception, const QByteArray &earlier) const
{
    const QString reason = exception.reason.isNull() ? QString() : cut(exception.reason, MaxReasonInFile);
    QString text;
    text += QStringLiteral("-\nAt:\n") + describeDate(m_date);
    text += QStringLiteral("\n\nOS:\n") + operatingSystemVersionString();
    text += QStringLiteral("\n\nModel:\n") + machineName();
    text += QStringLiteral("\n\nProduct:\n") + nullOr(infoValue(QStringLiteral("CFBundleShortVersionString")))
          + QLatin1Char('(') + nullOr(infoValue(QStringLiteral("CFBundleVersion"))) + QLatin1Char(')');
    text += QStringLiteral("\n\nException name:\n") + nullOr(exception.name);
    text += QStringLiteral("\n\nReason:\n") + nullOr(reason);
    const QVariant stack = exception.userInfo.value(platform::StackTraceKey);
    text += QStringLiteral("\n\nStack:\n") + (stack.isValid() ? stack.toString() : QStringLiteral("(null)"));
    text += QStringLiteral("\n\n\n");
    return text.toUtf8() + earlier;
}

QString QNExceptionReporter::reportPath() const
{
    const QDate day = dateTimeOf(m_date).date();
    // The Desktop is never created: without one, the home folder.
    const QString desktop = desktopFolder();
    const QString folder = !desktop.isEmpty() && QFileInfo(desktop).isDir() ? desktop : homeFolder();
    const QString base = QStringLiteral("%1_report_%2_%3_%4")
                             .arg(infoValue(QStringLiteral("CFBundleExecutable")))
                             .arg(day.year())
                             .arg(day.month())
                             .arg(day.day());
    // A day's file that grew too large is left as it is, and so is whatever else has its name
    // (a link, a folder, another user's file): the day goes on in the next name.
    QString path = QDir(folder).filePath(base + QStringLiteral(".text"));
    for (int part = 2; !takesReports(path) && part <= MaxDayFiles; ++part)
        path = QDir(folder).filePath(QStringLiteral("%1_%2.text").arg(base).arg(part));
    return path;
}

// ---- Writing -------------------------------------------------------------------

bool QNExceptionReporter::fileReportWithException(const platform::ExceptionInfo &exception, const QString &path,
                                                  QString *error)
{
    // The earlier reports follow the new one byte for byte, whatever they
    // hold; a file that is there but cannot be read is never replaced, and
    // nothing is ever written through a link.
    QByteArray earlier;
    struct stat info = {};
    using platform::EntryType;
    const EntryType type = platform::entryType(path, &info);
    if (type != EntryType::Absent && type != EntryType::Unseen) {
        // Opened without waiting and read only when a regular file: a pipe or a device
        // there would hold the program for ever.
        platform::Error readError;
        if (type != EntryType::Regular || info.st_uid != ::geteuid()
            || !platform::readRegularFile(path, &earlier, &readError, {{}, 1})) {
            if (error) {
                if (type == EntryType::Folder)
                    *error = QStringLiteral("It is a folder.");
                else if (type == EntryType::Link)
                    *error = QStringLiteral("It is a link.");
                else if (type != EntryType::Regular)
                    *error = QStringLiteral("It is not a regular file.");
                else if (info.st_uid != ::geteuid())
                    *error = QStringLiteral("It belongs to another user.");
                else
                    *error = readError.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString();
                if (error->isEmpty())
                    *error = QStringLiteral("It cannot be read.");
            }
            return false;
        }
    } else {
        earlier = "- End of Report -\n\n";
    }
    platform::Error writeError;
    if (!platform::writeOwnFileAtomically(path, formatReport(exception, earlier), &writeError, seams().faults)) {
        if (error) {
            *error = platform::reasonGiven(writeError);
        }
        return false;
    }
    return true;
}

bool QNExceptionReporter::writeReport(QString *error, QString *pathOut)
{
    const QString path = reportPath();
    if (pathOut)
        *pathOut = path;
    QString why;
    const bool saved = fileReportWithException(m_exception, path, &why);
    if (!saved) {
        // Not lost: the report goes where someone may still see it.
        const QByteArray report = formatReport(m_exception, {});
        std::fprintf(stderr, "Lovo: the exception report could not be saved at %s (%s):\n%s", qPrintable(path),
                     qPrintable(why), report.constData());
    }
    if (error)
        *error = why;
    return saved;
}

void QNExceptionReporter::alert(const QString &path, bool saved, const QString &error)
{
    platform::ui::ModalPresenter::current().runAlert(alertFor(path, saved, error));
}

platform::ui::Alert QNExceptionReporter::alertFor(const QString &path, bool saved, const QString &error) const
{
    platform::ui::Alert alert;
    alert.style = platform::ui::Alert::Style::Critical;
    alert.messageText = WLUIString::unexpectedStuation();
    QString where = (saved ? WLUIString::saveTheReportAt()
                           : platform::Bundle::localizedString(QStringLiteral("messageReportNotSaved")))
                  + QLatin1Char('\n') + path + QLatin1Char('.');
    if (!saved)
        where += QLatin1Char('\n') + error;
    alert.informativeText = WLUIString::situation() + QLatin1Char(':') + m_exception.name + QLatin1Char('\n')
                          + cut(m_exception.reason, MaxReasonInAlert) + QStringLiteral("\n\n") + where
                          + QStringLiteral("\n\n") + WLUIString::pleaseSendTheReport();
    return alert;
}

void QNExceptionReporter::reportAndAlert()
{
    ReportState &s = state();
    const QString key = m_exception.name + QLatin1Char('\n') + m_exception.reason + QLatin1Char('\n')
                      + m_exception.firstFrame();
    const int times = ++s.seen[key];
    if (times > 1) {
        // A timer or a loop that keeps failing: one report, and a count.
        platform::log(QStringLiteral("The same exception again, %1 times this launch: %2: %3")
                          .arg(times)
                          .arg(m_exception.name, m_exception.reason.left(200)));
        return;
    }
    QString error;
    QString path;
    const bool saved = writeReport(&error, &path);
    // The alert's modal loop delivers events, so another exception can come
    // while it is up: that one is written, not alerted. Without an
    // application object (static destructors) there is nothing to show an alert.
    if (s.alertShowing || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    s.alertShowing = true;
    struct Done {
        ~Done() { state().alertShowing = false; }
    } done;
    alert(path, saved, error);
}

void QNExceptionReporter::reportWithoutAlert(const platform::ExceptionInfo &exception, unsigned mask)
{
    QNExceptionReporter reporter;
    reporter.setDate(platform::Clock::current().now());
    reporter.setException(exception);
    reporter.setMask(mask);
    reporter.writeReport();
}
