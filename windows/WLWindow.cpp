#include "windows/WLWindow.h"

#include "outlineview/QNScrollView.h"
#include "outlineview/QNTreeView.h"
#include "platform/ui/FontManager.h"
#include "platform/ui/TabView.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowResources.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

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

QMargins decorationsOf(const QWidget *window)
{
    const QRect outer = window->frameGeometry(), inner = window->geometry();
    const QMargins margins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                           outer.bottom() - inner.bottom());
    if (window->isVisible() && !margins.isNull())
        s_knownMargins = margins;
    return margins;
}

// Puts the outer frame (Qt form) at outer: the position is the frame's, the
// size the client area's, short of the decorations.
void place(QWidget *window, const QRect &outer, const QMargins &margins)
{
    const QSize client(outer.width() - margins.left() - margins.right(), outer.height() - margins.top() - margins.bottom());
    if (window->size() != client)
        window->resize(client.expandedTo(QSize(1, 1)));
    if (window->frameGeometry().topLeft() != outer.topLeft())
        window->move(outer.topLeft());
}

// The outer frame a window is to have, kept until its decorations are known:
// the window manager adds them once the window shows, and only then can the
// client area be sized so that the whole frame comes out as stored.
class PendingFrame final : public QObject {
public:
    static constexpr int SettleMilliseconds = 1000;

    PendingFrame(QWidget *window, const QRect &outer) : QObject(window), m_window(window), m_outer(outer)
    {
        setObjectName(QStringLiteral("pendingFrame"));
        window->installEventFilter(this);
        place(window, outer, s_knownMargins);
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
        place(m_window, outer, s_knownMargins);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object != m_window)
            return false;
        if (event->type() == QEvent::Show) {
            // A window without decorations (no window manager) never gets any:
            // it keeps the frame as placed.
            QTimer::singleShot(SettleMilliseconds, this, [this] { finish(true); });
        } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && m_window->isVisible()) {
            finish(false);
        }
        return false;
    }

private:
    void finish(bool anyway)
    {
        if (m_done)
            return;
        const QMargins margins = decorationsOf(m_window);
        if (margins.isNull() && !anyway)
            return;
        m_done = true;
        m_window->removeEventFilter(this);
        place(m_window, m_outer, margins);
        deleteLater();
    }

    QWidget *m_window;
    QRect m_outer;
    bool m_done = false;
};

} // namespace

QRectF frameOfWindow(const QWidget *window)
{
    if (!window)
        return QRectF();
    // A frame still waiting for the decorations is the one the window is to have.
    if (PendingFrame *pending = PendingFrame::of(window))
        return fromQtGeometry(QRectF(pending->outer()), WLScreens::current().screens());
    decorationsOf(window);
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
    if (window->isVisible())
        place(window, outer, decorationsOf(window));
    else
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
