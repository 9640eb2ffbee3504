// The application delegate's part in exception handling: the filter, and the
// reports of crashes of earlier runs.
#include "app/QNExceptionReporter.h"
#include "app/WLAppController.h"
#include "model/QNExceptionController.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTextEdit>

namespace {

// A widget counts as a text object only when it is a QTextEdit, QPlainTextEdit or QLineEdit; a
// null widget fails every cast and gives false.
bool isTextObject(const QWidget *widget)
{
    return qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget)
        || qobject_cast<const QLineEdit *>(widget);
}

// A right click, or a Control-click, on a window whose first responder is a text object.
bool isContextClickOnText(const platform::ui::Event *event)
{
    if (!event)
        return false;
    const bool contextClick =
        event->type() == platform::EventType::RightMouseDown
        || (event->type() == platform::EventType::LeftMouseDown && (event->modifierFlags() & platform::Modifier::Control));
    if (!contextClick)
        return false;
    // The platform window's first responder is asked first; only an event without one falls back
    // to the Qt focus widget of its window widget.
    if (platform::ui::Window *window = event->window())
        return isTextObject(dynamic_cast<QWidget *>(window->firstResponder()));
    const QWidget *windowWidget = event->windowWidget();
    return windowWidget && isTextObject(windowWidget->focusWidget());
}

} // namespace

bool WLAppController::shouldHandleExceptionMask(platform::ExceptionHandler &, const platform::ExceptionInfo &exception,
                                                unsigned mask)
{
    if (exception.name == platform::AccessibilityException)
        return false;
    if (isContextClickOnText(platform::ui::Event::current()))
        return false;
    // Exceptions the program catches itself come with HandleOtherExceptionMask; of those, only the
    // one named as QNExceptionController's goes on to be reported.
    if ((mask & platform::HandleOtherExceptionMask) && exception.name != QNExceptionController::name())
        return false;
    QNExceptionReporter reporter;
    reporter.setDate(platform::Clock::current().now());
    reporter.setException(exception);
    reporter.setMask(mask);
    if (mask & platform::HandleUncaughtExceptionMask) {
        // The process ends right after: the report is written here and now,
        // and only the main thread can still show the alert.
        QString error;
        QString path;
        const bool saved = reporter.writeReport(&error, &path);
        if (inMainThread())
            reporter.alert(path, saved, error);
        return true;
    }
    // Off the main thread, a copy of the reporter is queued to the application object's thread so
    // the alert is shown there; without an application instance nothing is reported, yet true is
    // still answered.
    if (inMainThread()) {
        reporter.reportAndAlert();
    } else if (QCoreApplication *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [reporter]() mutable { reporter.reportAndAlert(); }, Qt::QueuedConnection);
    }
    return true;
}

QString WLAppController::crashMarkerFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Crash Reports"));
}

int WLAppController::reportCrashesOfEarlierRuns(const QString &folder)
{
    platform::ui::Alert alert;
    // The alert is shown only when at least one marker was reported, so a clean folder launches
    // without one.
    const int reported = reportCrashesOfEarlierRuns(folder, &alert);
    if (reported > 0)
        platform::ui::ModalPresenter::current().runAlert(alert);
    return reported;
}

int WLAppController::reportCrashesOfEarlierRuns(const QString &folder, platform::ui::Alert *alert)
{
    // The count covers every readable marker, saved or not; unreadable ones are removed and not
    // counted.
    int reported = 0;
    QString firstPath;
    QString firstError;
    bool firstSaved = false;
    QNExceptionReporter first;
    for (const QString &path : platform::crash::leftMarkers(folder)) {
        QString error;
        const std::optional<platform::crash::Marker> marker = platform::crash::readMarker(path, &error);
        if (!marker) {
            platform::log(QStringLiteral("A crash marker could not be read and is removed: %1: %2").arg(path, error));
            QFile::remove(path);
            continue;
        }
        QNExceptionReporter reporter;
        reporter.setDate(marker->date);
        reporter.setException(marker->exception);
        reporter.setMask(platform::HandleUncaughtSystemExceptionMask);
        QString reportPath;
        const bool saved = reporter.writeReport(&error, &reportPath);
        // A marker whose report could not be written stays for the next launch.
        if (saved)
            QFile::remove(path);
        // Only the first readable marker feeds the single alert: with three markers where the
        // second fails to save, the answer is 3, the alert describes the first, and the second
        // marker stays on disk.
        if (reported++ == 0) {
            first = reporter;
            firstPath = reportPath;
            firstSaved = saved;
            firstError = error;
        }
    }
    // A null alert pointer is allowed: the reports are still written and the count is still
    // returned.
    if (reported > 0 && alert)
        *alert = first.alertFor(firstPath, firstSaved, firstError);
    return reported;
}
