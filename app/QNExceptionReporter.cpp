#include "app/QNExceptionReporter.h"

#include "model/WLUIString.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Bundle.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/ui/ModalPresenter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <cstdio>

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
    if (QStandardPaths::isTestModeEnabled())
        return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .filePath(QStringLiteral("Lovo report home"));
    return QDir::homePath();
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

void QNExceptionReporter::resetReportedExceptions() {}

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
    QString reason = exception.reason;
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
    return QDir(folder).filePath(base + QStringLiteral(".text"));
}

// ---- Writing -------------------------------------------------------------------

bool QNExceptionReporter::fileReportWithException(const platform::ExceptionInfo &exception, const QString &path,
                                                  QString *error)
{
    QByteArray earlier;
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(existing.readAll());
        earlier = text.toUtf8();
    } else {
        earlier = "- End of Report -\n\n";
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(formatReport(exception, earlier));
    return true;
}

bool QNExceptionReporter::writeReport(QString *error, QString *path)
{
    const QString where = reportPath();
    if (path)
        *path = where;
    return fileReportWithException(m_exception, where, error);
}

void QNExceptionReporter::alert(const QString &path, bool saved, const QString &error)
{
    platform::ui::Alert alert;
    alert.style = platform::ui::Alert::Style::Critical;
    alert.messageText = WLUIString::unexpectedStuation();
    alert.informativeText = WLUIString::situation() + QLatin1Char(':') + m_exception.name + QLatin1Char('\n')
                          + m_exception.reason + QStringLiteral("\n\n") + WLUIString::saveTheReportAt()
                          + QLatin1Char('\n') + path + QStringLiteral(".\n\n") + WLUIString::pleaseSendTheReport();
    platform::ui::ModalPresenter::current().runAlert(alert);
}

void QNExceptionReporter::reportAndAlert()
{
    QString error;
    const QString path = reportPath();
    const bool saved = fileReportWithException(m_exception, path, &error);
    alert(path, saved, error);
}
