#include "platform/ui/Window.h"

#include <QWindow>

#include <algorithm>

#include "platform/core/NotificationCenter.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/Pointer.h"
#include "platform/ui/QtEventAdapter.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Sheets.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QToolBar>

namespace platform::ui {

namespace {

QHash<const QWidget *, Window *> &registry()
{
    static QHash<const QWidget *, Window *> windows;
    return windows;
}

ResponderPointer<Window> g_keyWindow;
ResponderPointer<Window> g_mainWindow;

// Attached windows in the order they were attached, and the activated ones
// most recent first. Both drop a window as it goes.
std::vector<Window *> &attachedWindows()
{
    static std::vector<Window *> windows;
    return windows;
}

std::vector<Window *> &activationOrder()
{
    static std::vector<Window *> windows;
    return windows;
}

void post(const QString &name, Window *window)
{
    NotificationCenter::defaultCenter().post(name, window);
}

// Hands the input events of widgets in attached windows to responders. One
// application-wide filter sees an event before the widget does, so Tab in a
// responder never reaches Qt's focus chain.
class WindowEventRouter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *object, QEvent *qtEvent) override
    {
        const QEvent::Type type = qtEvent->type();
        if (type == QEvent::KeyPress && static_cast<QKeyEvent *>(qtEvent)->matches(QKeySequence::Cancel))
            if (auto *menu = qobject_cast<QMenu *>(object))
                return closeMenuGivingKeysBack(menu, qtEvent);
        const bool routed = isKeyOrMouseEvent(type) || type == QEvent::Enter || type == QEvent::Leave
                            || type == QEvent::ContextMenu;
        if (!routed || !object->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(object);
        Window *window = Window::forWidget(widget);
        if (!window)
            return false;

        switch (qtEvent->type()) {
        case QEvent::KeyPress:
            if (isContextMenuKey(static_cast<QKeyEvent *>(qtEvent)))
                return openContextMenuFromKeyboard(widget, static_cast<QKeyEvent *>(qtEvent));
            // The window system asks for the context menu itself; the key is no command.
            if (static_cast<QKeyEvent *>(qtEvent)->key() == Qt::Key_Menu) {
                qtEvent->accept();
                return true;
            }
            return routeKey(window, widget, qtEvent);
        case QEvent::KeyRelease:
            return routeKey(window, widget, qtEvent);
        case QEvent::ContextMenu:
            return routeContextMenu(window, widget, static_cast<QContextMenuEvent *>(qtEvent));
        default:
            return routeMouse(window, widget, qtEvent);
        }
    }

private:
    // Qt leaves a menu bar in keyboard navigation when Escape closes the last
    // menu it opened: the next letters would open menus and Return run their
    // items. One Escape that closes a menu hands the keys back to the window,
    // as a second Escape would.
    bool closeMenuGivingKeysBack(QMenu *menu, QEvent *qtEvent)
    {
        if (m_inMenuEscape)
            return false;
        QWidget *active = QApplication::activeWindow();
        QPointer<QMenuBar> bar = active ? active->findChild<QMenuBar *>() : nullptr;
        {
            QScopedValueRollback<bool> inside(m_inMenuEscape, true);
            QCoreApplication::sendEvent(menu, qtEvent);
        }
        if (bar && bar->hasFocus() && !QApplication::activePopupWidget()) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(bar, &escape);
        }
        return true;
    }

    bool m_inMenuEscape = false;

    static std::optional<Event> eventFor(QEvent *qtEvent, QWidget *widget)
    {
        // Application::notify may have made it already.
        if (const Event *current = Event::current(); current && current->qtEvent() == qtEvent)
            return *current;
        return eventFromQt(qtEvent, widget);
    }

    static bool routeKey(Window *window, QWidget *widget, QEvent *qtEvent)
    {
        // Keys for a responder go to the first responder. Keys for other
        // widgets stay theirs; so do keys for the bare window while the
        // window itself is first responder (a dialog keeps its Escape).
        const bool responderWidget = dynamic_cast<Responder *>(widget) != nullptr;
        if (!responderWidget && (widget != window->widget() || window->firstResponder() == window))
            return false;
        const std::optional<Event> event = eventFor(qtEvent, widget);
        if (event)
            window->sendEvent(*event);
        qtEvent->accept();
        return true;
    }

    static bool routeMouse(Window *window, QWidget *widget, QEvent *qtEvent)
    {
        auto *view = dynamic_cast<Responder *>(widget);
        if (!view)
            return false;
        const std::optional<Event> event = eventFor(qtEvent, widget);
        const bool hover = qtEvent->type() == QEvent::Enter || qtEvent->type() == QEvent::Leave;
        if (event)
            window->sendEvent(*event, view);
        if (hover)
            return false;
        qtEvent->accept();
        return true;
    }

    // Shift+F10 asks for the context menu as the Menu key does (Qt makes that
    // one's request itself).
    static bool isContextMenuKey(const QKeyEvent *key)
    {
        return key->key() == Qt::Key_F10 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
    }

    // As Qt does for the Menu key: a keyboard request at the widget's cursor rectangle.
    static bool openContextMenuFromKeyboard(QWidget *widget, QKeyEvent *key)
    {
        key->accept();
        if (key->isAutoRepeat())
            return true;
        const QPoint pos = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, pos, widget->mapToGlobal(pos), key->modifiers());
        QCoreApplication::sendEvent(widget, &request);
        return true;
    }

    static bool routeContextMenu(Window *window, QWidget *widget, QContextMenuEvent *qtEvent)
    {
        auto *view = dynamic_cast<Responder *>(widget);
        if (!view)
            return false;
        const std::optional<Event> event = eventFromQt(qtEvent, widget);
        if (!event)
            return false;
        QMenu *menu = nullptr;
        {
            CurrentEventScope scope(*event);
            menu = view->menuForEvent(*event);
        }
        if (!menu)
            return false;
        validateMenu(menu);
        menu->popup(qtEvent->globalPos());
        qtEvent->accept();
        return true;
    }
};

class MaximizeRefusal : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::WindowStateChange || object != parent())
            return false;
        auto *window = static_cast<QWidget *>(object);
        if (window->windowState() & Qt::WindowMaximized)
            window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
        return false;
    }
};

void ensureRouter()
{
    static QPointer<WindowEventRouter> router;
    if (router || !QCoreApplication::instance())
        return;
    router = new WindowEventRouter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(router);
}

} // namespace

Window::Window(QWidget *topLevel) : m_widget(topLevel ? topLevel->window() : nullptr)
{
    if (m_widget) {
        setParent(m_widget);
        // A second window for the same widget replaces the first in lookups.
        registry().insert(m_widget.data(), this);
        attachedWindows().push_back(this);
        m_widget->installEventFilter(this);
    }
    ensureRouter();
    // File > Close: the same request as the close button, so whoever decides
    // (the window controller, a document with changes) is asked the same way.
    addAction(QStringLiteral("performClose:"), [this](const Sender &) {
        if (m_widget)
            m_widget->close();
    });
}

bool Window::eventFilter(QObject *object, QEvent *event)
{
    if (object != m_widget)
        return false;
    switch (event->type()) {
    case QEvent::WindowActivate:
        // The system activated the window: it becomes key, and main when it can.
        makeKeyWindow();
        makeMainWindow();
        break;
    case QEvent::Hide:
        // A window that is closed, hidden or minimized gives up its status.
        resignKey();
        resignMain();
        break;
    default:
        break;
    }
    return false;
}

Window::~Window()
{
    auto &windows = registry();
    for (auto it = windows.begin(); it != windows.end();) {
        if (it.value() == this)
            it = windows.erase(it);
        else
            ++it;
    }
    std::erase(attachedWindows(), this);
    std::erase(activationOrder(), this);
    if (g_keyWindow.get() == this)
        g_keyWindow = nullptr;
    if (g_mainWindow.get() == this)
        g_mainWindow = nullptr;
}

Window *Window::forWidget(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    return registry().value(widget->window(), nullptr);
}

Window *Window::attach(QWidget *widget)
{
    if (!widget)
        return nullptr;
    if (Window *window = forWidget(widget))
        return window;
    return new Window(widget->window());
}

void Window::setDelegate(WindowDelegate *delegate)
{
    if (delegate)
        m_delegate = delegate->lifetimeSlot();
    else
        m_delegate.reset();
}

// ---- first responder

Responder *Window::firstResponder() const
{
    if (Responder *responder = m_firstResponder.get())
        return responder;
    return const_cast<Window *>(this);
}

bool Window::makeFirstResponder(Responder *responder)
{
    const bool answer = changeFirstResponder(responder);
    if (WindowDelegate *d = delegate())
        d->windowDidMakeFirstResponder(this, responder ? responder : this);
    return answer;
}

bool Window::changeFirstResponder(Responder *responder)
{
    if (!responder)
        responder = this;
    Responder *current = firstResponder();
    if (responder == current) {
        focusFirstResponder();
        return true;
    }
    // A widget of another window cannot be this window's first responder.
    if (auto *widget = dynamic_cast<QWidget *>(responder); widget && widget->window() != m_widget)
        return false;
    if (!responder->acceptsFirstResponder())
        return false;
    if (!current->resignFirstResponder())
        return false;
    m_firstResponder = nullptr;
    if (responder != this && !responder->becomeFirstResponder()) {
        focusFirstResponder();
        return false;
    }
    m_firstResponder = responder == this ? nullptr : responder;
    focusFirstResponder();
    return true;
}

void Window::focusFirstResponder()
{
    if (!m_widget)
        return;
    if (auto *widget = dynamic_cast<QWidget *>(m_firstResponder.get())) {
        widget->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (QWidget *focused = m_widget->focusWidget())
        focused->clearFocus();
}

// ---- key and main status

bool Window::isKeyWindow() const
{
    return g_keyWindow.get() == this;
}

bool Window::isMainWindow() const
{
    return g_mainWindow.get() == this;
}

Window *Window::keyWindow()
{
    return g_keyWindow.get();
}

Window *Window::mainWindow()
{
    return g_mainWindow.get();
}

std::vector<Window *> Window::orderedWindows()
{
    std::vector<Window *> result;
    result.reserve(attachedWindows().size());
    auto take = [&result](Window *window) {
        if (window && std::find(result.begin(), result.end(), window) == result.end())
            result.push_back(window);
    };
    take(keyWindow());
    for (Window *window : activationOrder())
        take(window);
    for (Window *window : attachedWindows())
        take(window);
    return result;
}

void Window::noteActivated(bool behindKeyWindow)
{
    auto &order = activationOrder();
    std::erase(order, this);
    // A window made main while another is key goes just behind that one.
    Window *key = behindKeyWindow ? keyWindow() : nullptr;
    const bool behindKey = key && key != this && !order.empty() && order.front() == key;
    order.insert(order.begin() + (behindKey ? 1 : 0), this);
}

void Window::orderBelow(Window *other)
{
    if (!other || other == this)
        return;
    if (m_widget && !m_widget->isVisible())
        m_widget->show();
    auto &order = activationOrder();
    std::erase(order, this);
    auto it = std::find(order.begin(), order.end(), other);
    if (it == order.end()) {
        // Never activated: it goes behind the activated ones, as it stood.
        order.push_back(other);
        it = order.end() - 1;
    }
    order.insert(it + 1, this);
    if (other->widget() && other->widget()->isVisible())
        other->widget()->raise();
}

void Window::makeKeyWindow()
{
    if (isKeyWindow() || !canBecomeKeyWindow())
        return;
    noteActivated();
    if (Window *previous = g_keyWindow.get())
        previous->resignKey();
    g_keyWindow = this;
    if (WindowDelegate *d = delegate())
        d->windowDidBecomeKey(this);
    post(WindowDidBecomeKeyNotification, this);
}

void Window::makeMainWindow()
{
    if (isMainWindow() || !canBecomeMainWindow())
        return;
    noteActivated(true);
    if (Window *previous = g_mainWindow.get())
        previous->resignMain();
    g_mainWindow = this;
    if (WindowDelegate *d = delegate())
        d->windowDidBecomeMain(this);
    post(WindowDidBecomeMainNotification, this);
}

void Window::resignKey()
{
    if (!isKeyWindow())
        return;
    g_keyWindow = nullptr;
    if (WindowDelegate *d = delegate())
        d->windowDidResignKey(this);
    post(WindowDidResignKeyNotification, this);
}

void Window::resignMain()
{
    if (!isMainWindow())
        return;
    g_mainWindow = nullptr;
    if (WindowDelegate *d = delegate())
        d->windowDidResignMain(this);
    post(WindowDidResignMainNotification, this);
}

void Window::makeKeyAndOrderFront()
{
    // The window the user is to work in: a minimized one comes back first.
    if (m_widget && m_widget->isMinimized())
        m_widget->setWindowState(m_widget->windowState() & ~Qt::WindowMinimized);
    orderFront();
    if (m_widget)
        m_widget->activateWindow();
    makeKeyWindow();
    makeMainWindow();
}

// ---- title and visibility

QString Window::title() const
{
    return shownTitle(m_widget);
}

QString shownTitle(const QWidget *window, bool editedMark)
{
    if (!window)
        return QString();
    if (const QWindow *handle = window->windowHandle(); handle && editedMark)
        return handle->title();
    // As Qt shows it; a doubled "[*]" is a literal one.
    QString title = window->windowTitle();
    const QString mark = editedMark && window->isWindowModified() ? QStringLiteral("*") : QString();
    QString shown;
    for (qsizetype i = 0; i < title.size();) {
        if (title.mid(i, 6) == QLatin1String("[*][*]")) {
            shown += QLatin1String("[*]");
            i += 6;
        } else if (title.mid(i, 3) == QLatin1String("[*]")) {
            shown += mark;
            i += 3;
        } else {
            shown += title.at(i++);
        }
    }
    return shown;
}

void Window::setTitle(const QString &title)
{
    if (m_widget)
        m_widget->setWindowTitle(title);
}

bool Window::isVisible() const
{
    return m_widget && m_widget->isVisible();
}

void Window::orderFront()
{
    if (!m_widget)
        return;
    m_widget->show();
    m_widget->raise();
    noteActivated();
}

void Window::orderOut()
{
    if (m_widget)
        m_widget->hide();
    resignKey();
    resignMain();
}

QWidget *Window::attachedSheet() const
{
    return m_widget ? platform::ui::attachedSheet(m_widget.data()) : nullptr;
}

QPointF Window::mouseLocationOutsideOfEventStream() const
{
    const QPointF global = Pointer::current().location();
    return m_widget ? m_widget->mapFromGlobal(global) : global;
}

// ---- delivery

void Window::sendEvent(const Event &event, Responder *view)
{
    // While a sheet is up the window takes no keys and clicks.
    QWidget *sheet = attachedSheet();
    const bool sheetUp = sheet && sheet->isVisible();
    Event delivered = event;
    if (!delivered.windowWidget())
        delivered.setWindowWidget(m_widget.data());
    CurrentEventScope scope(delivered);
    const QPointer<Window> alive(this);

    Responder *target = view ? view : this;
    bool update = false;
    switch (delivered.type()) {
    case EventType::KeyDown:
        if (sheetUp)
            return;
        firstResponder()->keyDown(delivered);
        update = true;
        break;
    case EventType::KeyUp:
        if (sheetUp)
            return;
        firstResponder()->keyUp(delivered);
        update = true;
        break;
    case EventType::FlagsChanged:
        firstResponder()->flagsChanged(delivered);
        break;
    case EventType::LeftMouseDown:
        if (sheetUp)
            return;
        // As the platform's window does: the view under the click is offered
        // first responder status before it sees the click.
        if (target != this && target->acceptsFirstResponder())
            makeFirstResponder(target);
        // Qt gives focus to the widget clicked; when that is a responder that
        // did not become first responder, focus goes back.
        if (QWidget *focused = m_widget ? m_widget->focusWidget() : nullptr;
            focused && dynamic_cast<Responder *>(focused) && focused != dynamic_cast<QWidget *>(firstResponder()))
            focusFirstResponder();
        target->mouseDown(delivered);
        update = true;
        break;
    case EventType::LeftMouseUp:
        target->mouseUp(delivered);
        update = true;
        break;
    case EventType::LeftMouseDragged:
        target->mouseDragged(delivered);
        break;
    case EventType::MouseMoved:
        target->mouseMoved(delivered);
        break;
    case EventType::MouseEntered:
        target->mouseEntered(delivered);
        break;
    case EventType::MouseExited:
        target->mouseExited(delivered);
        break;
    case EventType::RightMouseDown:
        if (sheetUp)
            return;
        target->rightMouseDown(delivered);
        update = true;
        break;
    case EventType::RightMouseUp:
        target->rightMouseUp(delivered);
        update = true;
        break;
    case EventType::RightMouseDragged:
        target->rightMouseDragged(delivered);
        break;
    case EventType::OtherMouseDown:
        if (sheetUp)
            return;
        target->otherMouseDown(delivered);
        update = true;
        break;
    case EventType::OtherMouseUp:
        target->otherMouseUp(delivered);
        update = true;
        break;
    case EventType::OtherMouseDragged:
        target->otherMouseDragged(delivered);
        break;
    case EventType::ScrollWheel:
        if (sheetUp)
            return;
        target->scrollWheel(delivered);
        break;
    case EventType::None:
        break;
    }
    // The event may have closed the window.
    if (update && alive)
        updateToolbarItems();
}

// ---- field editor

namespace {
std::function<FieldEditor *(QWidget *)> &fieldEditorFactory()
{
    static std::function<FieldEditor *(QWidget *)> factory;
    return factory;
}
} // namespace

void Window::setFieldEditorFactory(std::function<FieldEditor *(QWidget *parent)> factory)
{
    fieldEditorFactory() = std::move(factory);
}

FieldEditor *Window::fieldEditorForObject(bool create, const void *)
{
    if (!m_fieldEditor && create && m_widget)
        m_fieldEditor = fieldEditorFactory() ? fieldEditorFactory()(m_widget) : new FieldEditor(m_widget);
    return static_cast<FieldEditor *>(m_fieldEditor.data());
}

void Window::setFieldEditor(FieldEditor *editor)
{
    if (editor == m_fieldEditor)
        return;
    if (auto *old = static_cast<FieldEditor *>(m_fieldEditor.data())) {
        old->forceEndEditing();
        old->deleteLater();
    }
    m_fieldEditor = editor;
    if (editor && m_widget) {
        editor->setParent(m_widget);
        editor->hide();
    }
}

void Window::endEditingFor(const void *object)
{
    auto *editor = static_cast<FieldEditor *>(m_fieldEditor.data());
    if (!editor || !editor->isEditing())
        return;
    if (object && object != static_cast<const void *>(editor->delegate()))
        return;
    editor->forceEndEditing();
}

void Window::updateToolbarItems()
{
    if (!m_widget)
        return;
    const auto toolbars = m_widget->findChildren<QToolBar *>();
    for (QToolBar *toolbar : toolbars)
        validateToolbar(toolbar);
}

void keepFromMaximizing(QWidget *window)
{
    if (!window || window->property("lovoNeverMaximized").toBool())
        return;
    window->setProperty("lovoNeverMaximized", true);
    if (window->windowFlags() & Qt::WindowMaximizeButtonHint)
        window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    window->installEventFilter(new MaximizeRefusal(window));
}

} // namespace platform::ui
