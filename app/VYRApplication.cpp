#include "app/VYRApplication.h"

#include "app/WLAppController.h"
#include "app/QNExceptionReporter.h"
#include "app/WLDocumentController.h"
#include "platform/core/Exception.h"
#include "platform/core/ExceptionHandling.h"
#include "platform/core/Log.h"
#include "platform/ui/QtEventAdapter.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/VersionBrowser.h"
#include "platform/undo/UndoManager.h"

#include <QEvent>
#include <QMetaEnum>
#include <QTimer>
#include <QWidget>
#include <QToolBar>
#include <QWidget>
#include <QWindow>

#include <typeinfo>

namespace {

int g_deliveryDepth = 0;
bool g_windowUpdatePending = false;

// Whether an event for receiver belongs to the modal window up now (its
// widgets, its native window, the helpers it owns).
bool belongsToActiveModal(QObject *receiver)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !receiver)
        return false;
    if (receiver->isWidgetType())
        return static_cast<QWidget *>(receiver)->window() == modal;
    if (receiver == modal->windowHandle())
        return true;
    for (QObject *object = receiver; object; object = object->parent())
        if (object == modal)
            return true;
    return false;
}

QString eventTypeName(QEvent::Type type)
{
    const QMetaEnum meta = QMetaEnum::fromType<QEvent::Type>();
    const char *key = meta.valueToKey(int(type));
    return key ? QString::fromLatin1(key) : QString::number(int(type));
}

} // namespace

VYRApplication::VYRApplication(int &argc, char **argv) : platform::ui::Application(argc, argv)
{
    installExceptionHandling();
    platform::ui::ResponderChain::setApplication(this);
    addAction(QStringLiteral("terminate:"), [this](const platform::ui::Sender &) { terminate(); });
}

VYRApplication::~VYRApplication()
{
    platform::uncaughtExceptionHandler() = nullptr;
}

VYRApplication *VYRApplication::instance()
{
    return qobject_cast<VYRApplication *>(QCoreApplication::instance());
}

bool VYRApplication::notify(QObject *receiver, QEvent *event)
{
    return deliverEvent(receiver, event, [&] { return platform::ui::Application::notify(receiver, event); });
}

bool VYRApplication::deliverEvent(QObject *receiver, QEvent *event, const std::function<bool()> &deliver)
{
    // While the alert of a terminating program is up, nothing of the program
    // runs over the broken state: only the alert's own events are delivered.
    if (platform::ExceptionHandler::isTerminating() && !belongsToActiveModal(receiver))
        return false;
    // Toolbar items are checked after input and after a window shows or
    // becomes active: a window that just opened shows checked items too.
    const bool windowShown = event && (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)
                             && receiver && receiver->isWidgetType() && static_cast<QWidget *>(receiver)->isWindow();
    const bool updatesWindows = event && (platform::ui::isKeyOrMouseEvent(event->type()) || windowShown);
    bool result = false;
    ++g_deliveryDepth;
    // Caught at every level, not only the outermost: Qt's own code (painting
    // above all) must never be unwound by one of our exceptions.
    try {
        result = deliver();
    } catch (...) {
        const QString receiverClass = receiver ? QString::fromLatin1(receiver->metaObject()->className())
                                               : QStringLiteral("(none)");
        handleUncaughtException(std::current_exception(),
                                QStringLiteral("receiver %1, event %2")
                                    .arg(receiverClass, event ? eventTypeName(event->type()) : QStringLiteral("(none)")));
    }
    --g_deliveryDepth;
    if (g_deliveryDepth == 0) {
        // One undo group per event.
        platform::QtEventTurn::shared().endTurn();
        if (updatesWindows && !g_windowUpdatePending && QCoreApplication::instance()) {
            g_windowUpdatePending = true;
            QTimer::singleShot(0, QCoreApplication::instance(), [] {
                g_windowUpdatePending = false;
                updateWindows();
            });
        }
    }
    return result;
}

void VYRApplication::logUncaughtException(std::exception_ptr exception, const QString &where)
{
    const platform::ExceptionInfo info = platform::describeException(exception);
    platform::log(QStringLiteral("Uncaught exception %1: %2 (%3)").arg(info.name, info.reason, where));
}

void VYRApplication::handleUncaughtException(std::exception_ptr exception, const QString &where)
{
    try {
        const platform::ExceptionInfo info = platform::describeException(exception);
        platform::log(QStringLiteral("Uncaught exception %1: %2 (%3)").arg(info.name, info.reason, where));
        platform::ExceptionHandler::defaultExceptionHandler().handle(info, platform::HandleTopLevelExceptionMask);
    } catch (...) {
        // Reporting must never unwind the delivery it guards.
        platform::ExceptionHandler::defaultExceptionHandler().handle(exception, platform::HandleTopLevelExceptionMask);
    }
}

void VYRApplication::installExceptionHandling()
{
    platform::uncaughtExceptionHandler() = [](std::exception_ptr exception, const QString &where) {
        handleUncaughtException(exception, where);
    };
    // Before the delegate is there or after it has gone: a report, no alert.
    platform::ExceptionHandler::defaultExceptionHandler().setUndelegatedReporter(&QNExceptionReporter::reportWithoutAlert);
}

void VYRApplication::updateWindows()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QToolBar *toolbar : window->findChildren<QToolBar *>())
            platform::ui::validateToolbar(toolbar);
    }
}

bool VYRApplication::runTermination(WLDocumentController *controller, const std::function<void()> &quit)
{
    if (!controller) {
        quit();
        return true;
    }
    // A window in the version browser leaves it before anything is asked or recorded.
    platform::ui::VersionBrowser::exitAll();
    controller->willStartTerminate();
    if (!controller->reviewUnsavedDocumentsForTermination()) {
        // Quitting did not happen.
        controller->didEndTerminate();
        return false;
    }
    // The quit goes ahead: recorded now, while the windows exist, and only now, so that a
    // cancelled or failed quit never replaces the last good record.
    controller->recordForQuit();
    if (WLAppController *delegate = WLAppController::shared(); delegate && delegate->documentController() == controller)
        delegate->writeRestorableState();
    controller->closeAllDocumentsForQuit();
    quit();
    return true;
}

bool VYRApplication::terminate()
{
    return runTermination(WLDocumentController::shared(), [this] { QCoreApplication::exit(m_exitStatus); });
}
