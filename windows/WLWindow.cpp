#include "windows/WLWindow.h"

#include "outlineview/QNScrollView.h"
#include "outlineview/QNTreeView.h"
#include "platform/ui/FontManager.h"
#include "platform/ui/TabView.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowResources.h"

#include <QAbstractNativeEventFilter>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#ifdef LOVO_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

WLWindow::OutlineViewFactory &outlineViewFactory()
{
    static WLWindow::OutlineViewFactory factory;
    return factory;
}

QWidget *makeOutlineView(bool list, QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *view = nullptr;
    if (outlineViewFactory()) {
        view = outlineViewFactory()(list);
        layout->addWidget(view);
    } else {
        // The outline view in its scroll view.
        auto *scroll = new QNScrollView(page);
        auto *outline = new QNTreeView;
        scroll->setDocumentView(outline);
        layout->addWidget(scroll);
        view = outline;
    }
    view->setObjectName(list ? QStringLiteral("listView") : QStringLiteral("treeView"));
    return view;
}

std::unique_ptr<QWidget> buildDocumentWindow()
{
    auto window = std::make_unique<WLWindow>();
    window->resize(640, 480);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("contentView"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *tabView = new platform::ui::TabView(content);
    tabView->setObjectName(QStringLiteral("tabView"));
    layout->addWidget(tabView);
    // Placeholders: the window controller replaces them with its tabs.
    for (const char *name : {"Tab", "View"}) {
        auto *item = new platform::ui::TabViewItem(QString::fromLatin1(name));
        item->setView(new QWidget);
        tabView->addTabViewItem(item);
    }
    window->setCentralWidget(content);
    return window;
}

std::unique_ptr<QWidget> buildDocumentViews()
{
    auto top = std::make_unique<QWidget>();
    auto *tabView = new platform::ui::TabView(top.get());
    tabView->setObjectName(QStringLiteral("tabView"));
    const std::pair<const char *, bool> items[] = {{"TreeViewTabIdentifier", false}, {"ListViewTabIdentifier", true}};
    for (const auto &[identifier, list] : items) {
        auto *item = new platform::ui::TabViewItem(QString::fromLatin1(identifier));
        auto *page = new QWidget;
        makeOutlineView(list, page);
        item->setView(page);
        tabView->addTabViewItem(item);
    }
    return top;
}

class QtScreens final : public WLScreens {
public:
    QList<WLScreen> screens() const override
    {
        QList<WLScreen> result;
        QList<QScreen *> all = QGuiApplication::screens();
        QScreen *primary = QGuiApplication::primaryScreen();
        if (primary) {
            all.removeAll(primary);
            all.prepend(primary);
        }
        if (all.isEmpty())
            return result;
        const double top = all.first()->geometry().bottom() + 1.0;
        auto flip = [top](const QRect &r) { return QRectF(r.x(), top - (r.y() + r.height()), r.width(), r.height()); };
        for (QScreen *screen : all)
            result.append({flip(screen->geometry()), flip(screen->availableGeometry())});
        return result;
    }
};

const WLScreens *s_screens = nullptr;

bool isFinite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

double overlapArea(const QRectF &a, const QRectF &b)
{
    const QRectF both = a.intersected(b);
    return both.isEmpty() ? 0 : both.width() * both.height();
}

// The document window's platform side.
class DocumentPlatformWindow final : public platform::ui::Window {
public:
    using Window::Window;

    void makeKeyAndOrderFront() override
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->windowModality() == Qt::ApplicationModal && modal->window() != widget()) {
            orderBelow(Window::attach(modal));
            return;
        }
        Window::makeKeyAndOrderFront();
    }
};

class WindowAccessible final : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget *window) : QAccessibleWidget(window, QAccessible::Window) {}
    QAccessibleInterface *childAt(int x, int y) const override { return windowAccessibleChildAt(widget(), QPoint(x, y)); }
};

QAccessibleInterface *accessibleWindowFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("WLWindow") || className == QLatin1String("WLPanel")
        || className == QLatin1String("WLAccessoryWindow"))
        return new WindowAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

void installAccessibleWindows()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleWindowFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

QAccessibleInterface *windowAccessibleChildAt(QWidget *window, const QPoint &global)
{
    if (!window)
        return nullptr;
    const QPoint local = window->mapFromGlobal(global);
    const QList<QWidget *> children = window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    QWidget *hit = nullptr;
    // The last child is drawn on top.
    for (auto it = children.rbegin(); it != children.rend() && !hit; ++it) {
        if (!(*it)->isWindow() && (*it)->isVisible() && (*it)->geometry().contains(local))
            hit = *it;
    }
    return hit ? QAccessible::queryAccessibleInterface(hit) : nullptr;
}

WLWindow::WLWindow(QWidget *parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    installAccessibleWindows();
    // Only a top-level one is a window of its own.
    if (isWindow())
        new DocumentPlatformWindow(this);
}

void WLWindow::makeKeyAndOrderFront()
{
    platform::ui::Window::attach(this)->makeKeyAndOrderFront();
}

void WLWindow::showNotice(const QString &text)
{
    QWidget *content = contentView();
    auto *bar = content ? content->findChild<QFrame *>(QStringLiteral("noticeBar")) : nullptr;
    if (text.isEmpty()) {
        if (bar)
            bar->hide();
        return;
    }
    if (!content)
        return;
    if (!bar) {
        bar = new QFrame(content);
        bar->setObjectName(QStringLiteral("noticeBar"));
        bar->setFrameShape(QFrame::StyledPanel);
        bar->setAutoFillBackground(true);
        bar->setBackgroundRole(QPalette::ToolTipBase);
        bar->setForegroundRole(QPalette::ToolTipText);
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 4, 4, 4);
        auto *label = new QLabel(bar);
        label->setObjectName(QStringLiteral("noticeText"));
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setFocusPolicy(Qt::NoFocus);
        row->addWidget(label, 1);
        auto *close = new QToolButton(bar);
        close->setObjectName(QStringLiteral("noticeClose"));
        close->setText(QStringLiteral("\u00D7"));
        close->setToolTip(QStringLiteral("Hide this note"));
        close->setAutoRaise(true);
        close->setFocusPolicy(Qt::NoFocus);
        connect(close, &QToolButton::clicked, bar, &QWidget::hide);
        row->addWidget(close, 0, Qt::AlignTop);
        bar->setFocusPolicy(Qt::NoFocus);
        if (auto *box = qobject_cast<QBoxLayout *>(content->layout()))
            box->addWidget(bar);
    }
    bar->findChild<QLabel *>(QStringLiteral("noticeText"))->setText(text);
    bar->show();
}

QString WLWindow::noticeText() const
{
    QWidget *content = contentView();
    auto *bar = content ? content->findChild<QFrame *>(QStringLiteral("noticeBar")) : nullptr;
    if (!bar || bar->isHidden())
        return {};
    return bar->findChild<QLabel *>(QStringLiteral("noticeText"))->text();
}

WLPanel::WLPanel(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    installAccessibleWindows();
    new platform::ui::Panel(this);
}

WLAccessoryWindow::WLAccessoryWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    installAccessibleWindows();
    new platform::ui::Window(this);
}

void WLWindow::registerResources()
{
    using platform::ui::WindowResources;
    if (!WindowResources::hasResource(QStringLiteral("WLWindow")))
        WindowResources::registerBuilder(QStringLiteral("WLWindow"), buildDocumentWindow);
    if (!WindowResources::hasResource(QStringLiteral("documentViews")))
        WindowResources::registerBuilder(QStringLiteral("documentViews"), buildDocumentViews);
}

void WLWindow::setOutlineViewFactory(OutlineViewFactory factory)
{
    outlineViewFactory() = std::move(factory);
}

const WLScreens &WLScreens::current()
{
    static QtScreens qt;
    return s_screens ? *s_screens : qt;
}

void WLScreens::setCurrent(const WLScreens *screens)
{
    s_screens = screens;
}

namespace WLWindowFrames {

std::optional<QRectF> fitFrame(const QRectF &frame, const QList<WLScreen> &screens)
{
    if (!isFinite(frame) || frame.width() <= 0 || frame.height() <= 0)
        return std::nullopt;
    if (screens.isEmpty())
        return frame;
    const WLScreen *home = &screens.first();
    double best = 0;
    for (const WLScreen &screen : screens) {
        const double area = overlapArea(screen.visibleFrame, frame);
        if (area > best) {
            best = area;
            home = &screen;
        }
    }
    const QRectF area = home->visibleFrame;
    // Shrunk keeping the top edge (y up: the top is y + height).
    const double top = frame.y() + frame.height();
    const double width = std::min(frame.width(), area.width());
    const double height = std::min(frame.height(), area.height());
    QRectF fitted(frame.x(), top - height, width, height);

    const QRectF strip(fitted.x(), fitted.y() + fitted.height() - std::min(TitleBarHeight, height), fitted.width(),
                       std::min(TitleBarHeight, height));
    const bool reachable = std::any_of(screens.begin(), screens.end(), [&](const WLScreen &screen) {
        return overlapArea(screen.visibleFrame, strip) > 0;
    });
    if (!reachable) {
        fitted.moveLeft(std::clamp(fitted.x(), area.x(), area.x() + area.width() - fitted.width()));
        fitted.moveTop(std::clamp(fitted.y(), area.y(), area.y() + area.height() - fitted.height()));
    }
    return fitted;
}

QRectF toQtGeometry(const QRectF &frame, const QList<WLScreen> &screens)
{
    const double top = screens.isEmpty() ? 0 : screens.first().frame.y() + screens.first().frame.height();
    return QRectF(frame.x(), top - (frame.y() + frame.height()), frame.width(), frame.height());
}

QRectF fromQtGeometry(const QRectF &geometry, const QList<WLScreen> &screens)
{
    // The same flip both ways.
    return toQtGeometry(geometry, screens);
}

namespace {

// Decorations last seen on a window: the best guess for a window not yet shown.
QMargins s_knownMargins;

// Decorations as Qt has them (none before the window shows).
QMargins qtDecorationsOf(const QWidget *window)
{
    const QRect outer = window->frameGeometry(), inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

#ifdef LOVO_HAVE_XCB
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

struct FrameAtoms {
    xcb_atom_t extents, supported, check, request;
};

const FrameAtoms &frameAtoms(xcb_connection_t *connection)
{
    static const FrameAtoms atoms{internAtom(connection, "_NET_FRAME_EXTENTS"),
                                  internAtom(connection, "_NET_SUPPORTED"),
                                  internAtom(connection, "_NET_SUPPORTING_WM_CHECK"),
                                  internAtom(connection, "_NET_REQUEST_FRAME_EXTENTS")};
    return atoms;
}

// The 32-bit values of a property, or nothing when the window has none.
std::optional<std::vector<uint32_t>> cardinals(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                                               xcb_atom_t type, uint32_t length)
{
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, property, type, 0, length);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
    std::optional<std::vector<uint32_t>> values;
    if (reply && reply->type == type && reply->format == 32) {
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        values.emplace(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// Whether a window manager runs that supports the hint (atom).
bool managerSupports(xcb_connection_t *connection, xcb_atom_t atom)
{
    const FrameAtoms &atoms = frameAtoms(connection);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen || atom == XCB_ATOM_NONE)
        return false;
    const auto checkWindow = cardinals(connection, screen->root, atoms.check, XCB_ATOM_WINDOW, 1);
    if (!checkWindow || checkWindow->empty())
        return false;
    const auto supported = cardinals(connection, screen->root, atoms.supported, XCB_ATOM_ATOM, 4096);
    return supported && std::find(supported->begin(), supported->end(), atom) != supported->end();
}

// Whether a window manager runs that tells each window its decorations.
bool managerReportsFrames(xcb_connection_t *connection)
{
    return managerSupports(connection, frameAtoms(connection).extents);
}

// The window's _NET_FRAME_EXTENTS, nothing while it has none.
std::optional<QMargins> frameExtentsOf(xcb_connection_t *connection, xcb_window_t window)
{
    const auto extents = cardinals(connection, window, frameAtoms(connection).extents, XCB_ATOM_CARDINAL, 4);
    if (!extents || extents->size() != 4)
        return std::nullopt;
    // Left, right, top, bottom.
    return QMargins(int((*extents)[0]), int((*extents)[2]), int((*extents)[1]), int((*extents)[3]));
}

// What the window manager said of the window's decorations: none when no
// manager reports them, nothing while it has not answered.
std::optional<QMargins> x11Decorations(xcb_connection_t *connection, xcb_window_t window)
{
    if (!managerReportsFrames(connection))
        return QMargins();
    return frameExtentsOf(connection, window);
}

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The decorations the window manager will give a window it has not framed
// yet, asked for ahead of mapping; nothing when it cannot tell in time.
std::optional<QMargins> foretoldX11Decorations(xcb_connection_t *connection, xcb_window_t window)
{
    const FrameAtoms &atoms = frameAtoms(connection);
    if (!managerSupports(connection, atoms.request))
        return std::nullopt;
    if (std::optional<QMargins> known = frameExtentsOf(connection, window))
        return known;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = atoms.request;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&request));
    xcb_flush(connection);
    // A manager that supports the request answers at once. This runs before the
    // first window of a session shows; one that is slow costs that window a
    // second measuring of its rows, as without asking.
    constexpr int Tries = 40;
    for (int i = 0; i < Tries; ++i) {
        if (std::optional<QMargins> answer = frameExtentsOf(connection, window))
            return answer;
        QThread::msleep(5);
    }
    return std::nullopt;
}
#endif

std::optional<QMargins> reportedDecorations(const QWidget *window)
{
#ifdef LOVO_HAVE_XCB
    if (xcb_connection_t *connection = x11Connection()) {
        const QWindow *handle = window->windowHandle();
        if (!handle || !handle->handle())
            return std::nullopt;
        return x11Decorations(connection, xcb_window_t(handle->winId()));
    }
#endif
    // Elsewhere the platform knows the decorations once the window shows.
    if (!window->isVisible())
        return std::nullopt;
    return qtDecorationsOf(window);
}

WLWindowFrames::DecorationsSource &decorationsSource()
{
    static WLWindowFrames::DecorationsSource source;
    return source;
}

// The window manager's answer for the window, nothing while it has not given one.
std::optional<QMargins> answeredDecorations(const QWidget *window)
{
    const std::optional<QMargins> margins =
        decorationsSource() ? decorationsSource()(window) : reportedDecorations(window);
    if (margins && window->isVisible() && !margins->isNull())
        s_knownMargins = *margins;
    return margins;
}

// The decorations a window is sized for until they are known: before it shows,
// those its platform says it gives where it can tell that early (decorations
// of its own), else the last seen. Guessed wrong, the window's views change
// width once it shows, and a long title is laid out all over again.
QMargins expectedDecorationsOf(QWidget *window)
{
    if (window->isVisible())
        return s_knownMargins;
#ifdef LOVO_HAVE_XCB
    // There the window manager alone knows: it is asked for the first window.
    xcb_connection_t *connection = x11Connection();
    if (connection && !s_knownMargins.isNull())
        return s_knownMargins;
#endif
    window->winId();
    const QWindow *handle = window->windowHandle();
    if (!handle || !handle->handle())
        return s_knownMargins;
#ifdef LOVO_HAVE_XCB
    if (connection)
        return foretoldX11Decorations(connection, xcb_window_t(handle->winId())).value_or(s_knownMargins);
#endif
    const QMargins foretold = handle->frameMargins();
    return foretold.isNull() ? s_knownMargins : foretold;
}

// The decorations to count: the window manager's answer, else what Qt has.
QMargins decorationsOf(const QWidget *window)
{
    return answeredDecorations(window).value_or(qtDecorationsOf(window));
}

// Puts the outer frame (Qt form) at outer: the position is the frame's, the
// size the client area's, short of the decorations.
void place(QWidget *window, const QRect &outer, const QMargins &margins, bool move = true)
{
    const QSize client(outer.width() - margins.left() - margins.right(), outer.height() - margins.top() - margins.bottom());
    if (window->size() != client)
        window->resize(client.expandedTo(QSize(1, 1)));
    // Where the frame is, by the decorations given: Qt may not have them yet,
    // and a move made by its own count would shift the frame by them.
    const QPoint at = window->isVisible() ? window->geometry().topLeft() - QPoint(margins.left(), margins.top())
                                          : window->frameGeometry().topLeft();
    if (move && at != outer.topLeft())
        window->move(outer.topLeft());
}

// The outer frame a window is to have, kept until the window manager has said
// which decorations it gives the window: only then can the client area be
// sized so that the whole frame comes out as stored. The answer is awaited,
// never guessed from time; a manager that never gives one is given up on
// after a long while.
class PendingFrame final : public QObject {
public:
    static constexpr int GiveUpMilliseconds = 60000;

    PendingFrame(QWidget *window, const QRect &outer) : QObject(window), m_window(window), m_outer(outer)
    {
        setObjectName(QStringLiteral("pendingFrame"));
        window->installEventFilter(this);
        place(window, outer, expectedDecorationsOf(window));
        watchManager();
        if (window->isVisible())
            await();
    }
    static PendingFrame *of(const QWidget *window)
    {
        return window ? window->findChild<PendingFrame *>(QStringLiteral("pendingFrame"), Qt::FindDirectChildrenOnly)
                      : nullptr;
    }
    QRect outer() const { return m_outer; }
    void setOuter(const QRect &outer)
    {
        m_outer = outer;
        place(m_window, outer, expectedDecorationsOf(m_window));
    }
    // Applies the frame if the window manager has answered by now.
    void check()
    {
        if (m_done || !m_window->isVisible())
            return;
        if (m_sized) {
            settlePosition();
            return;
        }
        if (const std::optional<QMargins> margins = answeredDecorations(m_window))
            size(*margins);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object != m_window)
            return false;
        if (event->type() == QEvent::Show) {
            await();
        } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && m_window->isVisible()) {
            check();
        }
        return false;
    }

private:
    void await()
    {
        if (m_awaiting)
            return;
        m_awaiting = true;
        QTimer::singleShot(GiveUpMilliseconds, this, [this] { finish(decorationsOf(m_window)); });
        // The answer may already be there, or come with the window's first events.
        QTimer::singleShot(0, this, [this] { check(); });
    }
    // The answer sets the client area's size at once. It may come before Qt
    // knows where the window manager put the frame: the position is set right
    // once Qt has the decorations too.
    void size(const QMargins &margins)
    {
        m_sized = true;
        m_margins = margins;
        place(m_window, m_outer, margins, false);
        settlePosition();
    }
    void settlePosition()
    {
#ifdef LOVO_HAVE_XCB
        if (x11Connection() && !m_margins.isNull() && qtDecorationsOf(m_window).isNull())
            return;
#endif
        finish(m_margins);
    }
    void finish(const QMargins &margins)
    {
        if (m_done)
            return;
        m_done = true;
        // No longer found as the window's pending frame, though not yet deleted.
        setObjectName(QString());
        m_window->removeEventFilter(this);
        if (m_window->frameGeometry().topLeft() != m_outer.topLeft())
            m_window->move(m_outer.topLeft());
        place(m_window, m_outer, margins, false);
        deleteLater();
    }
    static void watchManager();

    QWidget *m_window;
    QRect m_outer;
    QMargins m_margins;
    bool m_awaiting = false;
    bool m_sized = false;
    bool m_done = false;
};

#ifdef LOVO_HAVE_XCB
// The window manager sets a window's _NET_FRAME_EXTENTS when it frames it:
// the answer a pending frame waits for.
class FrameExtentsWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    // Owned by the application, so that it goes with it.
    FrameExtentsWatch() : QObject(qApp) {}
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        xcb_connection_t *connection = x11Connection();
        if (!connection || notify->atom != frameAtoms(connection).extents)
            return false;
        const xcb_window_t window = notify->window;
        // After Qt has seen the event too.
        QTimer::singleShot(0, qApp, [window] { WLWindowFrames::decorationsDidChange(window); });
        return false;
    }
};
#endif

void PendingFrame::watchManager()
{
#ifdef LOVO_HAVE_XCB
    static bool installed = false;
    if (!installed && x11Connection()) {
        installed = true;
        qApp->installNativeEventFilter(new FrameExtentsWatch);
    }
#endif
}

} // namespace

void setDecorationsSource(DecorationsSource source)
{
    decorationsSource() = std::move(source);
}

void decorationsDidChange(QWidget *window)
{
    if (PendingFrame *pending = PendingFrame::of(window))
        pending->check();
}

void decorationsDidChange(quintptr nativeWindow)
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->windowHandle() && window->windowHandle()->handle() && window->windowHandle()->winId() == nativeWindow)
            decorationsDidChange(window);
}

bool isFramePending(const QWidget *window)
{
    return PendingFrame::of(window) != nullptr;
}

QRectF frameOfWindow(const QWidget *window)
{
    if (!window)
        return QRectF();
    // A frame still waiting for the decorations is the one the window is to have.
    if (PendingFrame *pending = PendingFrame::of(window))
        return fromQtGeometry(QRectF(pending->outer()), WLScreens::current().screens());
    // The client area and the decorations the window manager said it gave.
    if (const std::optional<QMargins> margins = answeredDecorations(window))
        return fromQtGeometry(QRectF(window->geometry().marginsAdded(*margins)), WLScreens::current().screens());
    return fromQtGeometry(QRectF(window->frameGeometry()), WLScreens::current().screens());
}

bool applyFrame(QWidget *window, const QRectF &frame)
{
    if (!window)
        return false;
    const QList<WLScreen> screens = WLScreens::current().screens();
    const std::optional<QRectF> fitted = fitFrame(frame, screens);
    if (!fitted)
        return false;
    // The stored frame is the outer one, title bar and borders included.
    const QRect outer = toQtGeometry(*fitted, screens).toAlignedRect();
    if (PendingFrame *pending = PendingFrame::of(window)) {
        pending->setOuter(outer);
        return true;
    }
    // A window shown but not yet framed waits for its decorations as a hidden one does.
    if (window->isVisible())
        if (const std::optional<QMargins> margins = answeredDecorations(window)) {
            place(window, outer, *margins);
            return true;
        }
    new PendingFrame(window, outer);
    return true;
}

namespace {

bool isTopLeftOfAnotherWindow(const QWidget *window, const QRectF &frame)
{
    constexpr double Near = 2;
    for (QWidget *other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || !qobject_cast<WLWindow *>(other))
            continue;
        const QRectF shown = frameOfWindow(other);
        if (std::abs(shown.x() - frame.x()) < Near
            && std::abs(shown.y() + shown.height() - (frame.y() + frame.height())) < Near)
            return true;
    }
    return false;
}

} // namespace

QRectF cascadedFrame(const QWidget *window, const QRectF &frame, const QList<WLScreen> &screens)
{
    const std::optional<QRectF> fitted = fitFrame(frame, screens);
    if (!fitted)
        return frame;
    QRectF area;
    for (const WLScreen &screen : screens)
        if (screen.visibleFrame.intersects(*fitted) && area.isEmpty())
            area = screen.visibleFrame;
    QRectF placed = *fitted;
    // Bounded: a screen full of windows ends the search somewhere.
    for (int step = 0; step < 64 && isTopLeftOfAnotherWindow(window, placed); ++step) {
        placed.translate(CascadeStep, -CascadeStep);
        if (!area.isEmpty() && (placed.right() > area.right() || placed.y() < area.y()))
            placed.moveTo(area.x(), area.y() + area.height() - placed.height());
    }
    return placed;
}

QRectF normalFrameOfWindow(const QWidget *window)
{
    if (!window || !(window->isMaximized() || window->isFullScreen()))
        return frameOfWindow(window);
    // Full screen shows no decorations: the ones seen last stand in.
    QMargins margins = window->isFullScreen() ? s_knownMargins : decorationsOf(window);
    if (margins.isNull())
        margins = s_knownMargins;
    const QRect normal = window->normalGeometry();
    if (!normal.isValid())
        return frameOfWindow(window);
    return fromQtGeometry(QRectF(normal.marginsAdded(margins)), WLScreens::current().screens());
}

QRectF zoomedFrame(const ZoomMeasure &measure, const QRectF &windowFrame, const QSizeF &minSize,
                   const QRectF &defaultFrame, const QList<WLScreen> &screens)
{
    const double top = windowFrame.y() + windowFrame.height();
    const double left = windowFrame.x();
    if (!std::isfinite(measure.columnsWidth) || !std::isfinite(measure.lastColumnMinWidth)
        || !std::isfinite(measure.contentHeight) || !std::isfinite(measure.chrome.width())
        || !std::isfinite(measure.chrome.height()))
        return windowFrame;
    double width = windowFrame.width();
    if (measure.fitWidth)
        width = std::ceil(std::max(0.0, measure.columnsWidth) + std::max(0.0, measure.lastColumnMinWidth))
                + measure.chrome.width();
    double height = std::max(0.0, measure.contentHeight) + measure.chrome.height();
    if (!std::isfinite(width) || !std::isfinite(height) || !isFinite(windowFrame))
        return windowFrame;
    width = std::max(width, minSize.width());
    height = std::max(height, minSize.height());
    const double x = isFinite(defaultFrame) ? std::max(defaultFrame.x(), left) : left;
    const double y = isFinite(defaultFrame) ? std::max(defaultFrame.y(), top - height) : top - height;
    // A huge outline asks for more than any screen: the screen's area it gets.
    const std::optional<QRectF> fitted = fitFrame(QRectF(x, y, width, height), screens);
    if (!fitted)
        return windowFrame;
    QRectF result = *fitted;
    // Shrunk to the screen, it is also moved onto the default frame.
    if (isFinite(defaultFrame) && result.width() <= defaultFrame.width())
        result.moveLeft(std::clamp(result.x(), defaultFrame.x(), defaultFrame.x() + defaultFrame.width() - result.width()));
    if (isFinite(defaultFrame) && result.height() <= defaultFrame.height())
        result.moveTop(std::clamp(result.y(), defaultFrame.y(), defaultFrame.y() + defaultFrame.height() - result.height()));
    if (result.width() < minSize.width())
        result.setWidth(minSize.width());
    if (result.height() < minSize.height()) {
        const double resultTop = result.y() + result.height();
        result = QRectF(result.x(), resultTop - minSize.height(), result.width(), minSize.height());
    }
    return result;
}

QSizeF versionBrowserSize(const QSizeF &current, const QSizeF &zoomed, const QSizeF &maxPreferred,
                          const QSizeF &maxAllowed)
{
    auto side = [](double current, double zoomed, double preferred, double allowed) {
        return std::min(allowed, std::max(preferred, std::max(current, zoomed)));
    };
    return QSizeF(side(current.width(), zoomed.width(), maxPreferred.width(), maxAllowed.width()),
                  side(current.height(), zoomed.height(), maxPreferred.height(), maxAllowed.height()));
}

} // namespace WLWindowFrames
