/*
 * Implements a controller that builds its main window from a named resource on first request,
 * attaches the platform window with itself as delegate and window controller, and sends the user's
 * close through performClose. window() is where loading happens; showWindow depends on it, while
 * title synchronization and platformWindow do nothing until a window has loaded. close() hides the
 * window, leaves the document and defers deletion through the run loop. The destructor cancels
 * this controller's delayed messages, detaches from document and platform window, and deletes the
 * window it owns.
 */
#include "platform/ui/WindowController.h"

#include "platform/core/Exception.h"
#include "platform/ui/WindowResources.h"

#include <QCloseEvent>

namespace platform::ui {

WindowController::WindowController(const QString &windowResourceName, QObject *parent)
    : QObject(parent), m_resourceName(windowResourceName)
{
}

WindowController::~WindowController()
{
    RunLoop::current().cancelAll(messageTarget());
    if (m_document)
        m_document->removeWindowController(this);
    if (m_window) {
        m_window->removeEventFilter(this);
        // Clears the delegate only while it is still this controller, so a delegate someone else
        // installed is kept.
        if (Window *platform = Window::forWidget(m_window)) {
            if (platform->delegate() == this)
                platform->setDelegate(nullptr);
        }
        delete m_window;
    }
}

QMainWindow *WindowController::window()
{
    // While loading, a call from windowWillLoad gets nullptr instead of starting a second load.
    if (m_window || m_loading)
        return m_window;
    m_loading = true;
    windowWillLoad();
    std::unique_ptr<QWidget> loaded = WindowResources::load(m_resourceName);
    auto *mainWindow = qobject_cast<QMainWindow *>(loaded.get());
    if (!mainWindow) {
        m_loading = false;
        // raiseLoadFailure never returns, so a null mainWindow never reaches release; the
        // unique_ptr deletes a loaded widget that is not a QMainWindow, and m_loading is reset
        // first so a later call can try again.
        raiseLoadFailure(WindowResources::notLoadedReason(m_resourceName));
    }
    // The controller now owns the window and deletes it in its destructor.
    loaded.release();
    m_window = mainWindow;
    m_window->installEventFilter(this);
    Window *platform = Window::attach(m_window);
    platform->setDelegate(this);
    platform->setWindowController(this);
    m_loading = false;
    windowDidLoad();
    return m_window;
}

Window *WindowController::platformWindow() const
{
    return m_window ? Window::forWidget(m_window) : nullptr;
}

void WindowController::setDocument(Document *document)
{
    m_document = document;
    if (m_window)
        synchronizeWindowTitleWithDocumentName();
}

void WindowController::showWindow()
{
    QMainWindow *shown = window();
    if (!shown || m_closed)
        return;
    shown->show();
    shown->raise();
    if (Window *platform = platformWindow())
        platform->makeKeyAndOrderFront();
}

void WindowController::close()
{
    if (m_closed)
        return;
    m_closed = true;
    // m_closed is already set, so a close() called from windowWillClose returns at once.
    if (m_window)
        windowWillClose();
    if (m_window) {
        m_window->removeEventFilter(this);
        m_window->hide();
    }
    if (m_document)
        m_document->removeWindowController(this);
    m_document = nullptr;
    // After the messages already scheduled (their callbacks still report),
    // never inside the caller.
    QPointer<WindowController> self(this);
    // Scheduled on the application's target rather than this controller's, so the destructor's
    // cancelAll on its own target leaves it alone; the QPointer covers a controller deleted before
    // the callback runs.
    RunLoop::current().perform(MessageTarget::application(), QStringLiteral("releaseWindowController"),
                               QVariant::fromValue(static_cast<const void *>(this)), 0, [self] {
                                   if (self)
                                       self->deleteLater();
                               });
}

void WindowController::synchronizeWindowTitleWithDocumentName()
{
    if (!m_window)
        return;
    const QString name = m_document ? m_document->displayName() : QString();
    m_window->setWindowTitle(windowTitleForDocumentDisplayName(name));
}

void WindowController::raiseLoadFailure(const QString &reason)
{
    throw Exception(InternalInconsistencyException, reason);
}

bool WindowController::eventFilter(QObject *object, QEvent *event)
{
    // The user closing the window goes through the controller.
    if (object == m_window && event->type() == QEvent::Close && !m_closed) {
        // Ignoring the event keeps Qt from closing the window itself; performClose decides, and
        // returning true stops the event here.
        event->ignore();
        performClose();
        return true;
    }
    return QObject::eventFilter(object, event);
}

} // namespace platform::ui
