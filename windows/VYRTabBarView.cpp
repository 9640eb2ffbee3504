/*
 * Supplies the tab bar's concrete look on top of the tab bar engine. It installs the tab-view
 * hooks, picks one of two process-wide grey gradient sets, and paints in three layers: a cached
 * background, the overflow face, and then the base class's drawing. The background (ground,
 * gradient, strip and line) is drawn once into an image and redrawn only when the pixel size, the
 * device pixel ratio, the active state or the look changes. Whenever the bar may have changed
 * window, it resubscribes to that window's key and main notices so that activity changes trigger a
 * repaint.
 */
#include "windows/VYRTabBarView.h"

#include "model/NSShadowPrivateCategories.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ShadowedDrawing.h"
#include "platform/ui/Window.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

namespace {

bool g_classicLook = false;

// Each pair is (white level, location), made into an opaque grey stop at that location along the
// gradient.
platform::Gradient greys(std::initializer_list<std::pair<double, double>> stops)
{
    QList<platform::Gradient::Stop> list;
    for (const auto &[white, location] : stops)
        list.append({platform::Color::colorWithCalibratedWhite(white, 1.0), location});
    return platform::Gradient(list);
}

struct Looks {
    platform::Gradient background, backgroundDeactive, selected, selectedDeactive;
};

const Looks &classicLooks()
{
    // Built once on the first call. The classic and later sets are each kept for the life of the
    // process.
    static const Looks looks{greys({{0.661, 0}, {0.74, 0.1}, {0.84, 0.6}, {0.89, 0.9}, {0.91, 1}}),
                             greys({{0.96, 0}, {0.96, 1}}),
                             greys({{0.94, 0}, {0.89, 0.06}, {0.86, 0.6}, {0.84, 0.94}, {0.92, 1}}),
                             greys({{0.96, 0}, {0.94, 1}})};
    return looks;
}

const Looks &laterLooks()
{
    static const Looks looks{greys({{0.92, 0}, {0.88, 0.06}, {0.9, 0.6}, {0.93, 0.9}, {0.97, 1}}),
                             greys({{0.96, 0}, {0.96, 1}}),
                             greys({{0.97, 0}, {0.91, 0.06}, {0.91, 0.6}, {0.9, 0.94}, {0.94, 1}}),
                             greys({{0.96, 0}, {0.94, 1}})};
    return looks;
}

const Looks &looks()
{
    // The flag is read on every call, so the gradient accessors follow the current setting. Both
    // sets can end up built.
    return g_classicLook ? classicLooks() : laterLooks();
}

const VYRTabView::TabBarViewClass &styledBarClass()
{
    // Holds pointers to this class's selected gradients. initializeClass compares against its
    // first pointer to tell whether these hooks are in place.
    static const VYRTabView::TabBarViewClass barClass{&VYRTabBarView::selectedBackgroundGradient,
                                                      &VYRTabBarView::selectedBackgroundGradientDeactive};
    return barClass;
}

} // namespace

void VYRTabBarView::initializeClass()
{
    // Set again after a test put every hook back.
    if (&VYRTabBarViewBase::tabViewClass() != &VYRTabView::tabViewClass())
        VYRTabBarViewBase::setTabViewClass(&VYRTabView::tabViewClass());
    // Compares function pointers, not gradients: any other installed bar class, or the defaults
    // after a reset, gets replaced.
    if (VYRTabView::tabBarViewClass().selectedBackgroundGradient != styledBarClass().selectedBackgroundGradient)
        VYRTabView::setTabBarViewClass(&styledBarClass());
    VYRTabView::initializeClass();
}

// The comma expression runs initializeClass before the base constructor, so the hooks are already
// set while VYRTabBarViewBase builds its buttons. The expression then yields parent.
VYRTabBarView::VYRTabBarView(QWidget *parent) : VYRTabBarViewBase((initializeClass(), parent))
{
    setLeftPadding(2);
    setBottomPadding(1);
}

void VYRTabBarView::viewDidMoveToWindow()
{
    platform::ui::Window *window = platform::ui::Window::forWidget(this);
    // m_observedWindow is a QPointer. If the watched window was destroyed, it reads null while
    // handles remain, so the test falls through and the old handles are cleared. For the same live
    // window nothing is redone.
    if (window == m_observedWindow && (window || m_windowObservers.empty()))
        return;
    m_windowObservers.clear();
    m_observedWindow = window;
    if (!window)
        return;
    auto &center = platform::NotificationCenter::defaultCenter();
    // All four notices funnel into windowMainKeyStateChanged, which only marks the bar for
    // display.
    for (const char *name : {"NSWindowDidBecomeKeyNotification", "NSWindowDidBecomeMainNotification",
                             "NSWindowDidResignKeyNotification", "NSWindowDidResignMainNotification"})
        m_windowObservers.emplace_back(
            center, center.addObserver(QString::fromLatin1(name), window,
                                       [this](const platform::Notification &) { windowMainKeyStateChanged(); }));
}

bool VYRTabBarView::event(QEvent *event)
{
    // A parent change or a show is where the containing window can change. The base still receives
    // the event afterwards.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        viewDidMoveToWindow();
    return VYRTabBarViewBase::event(event);
}

const platform::Gradient &VYRTabBarView::backgroundGradient()
{
    return looks().background;
}

const platform::Gradient &VYRTabBarView::backgroundGradientDeactive()
{
    return looks().backgroundDeactive;
}

const platform::Gradient &VYRTabBarView::selectedBackgroundGradient()
{
    return looks().selected;
}

const platform::Gradient &VYRTabBarView::selectedBackgroundGradientDeactive()
{
    return looks().selectedDeactive;
}

bool VYRTabBarView::usesClassicLook()
{
    return g_classicLook;
}

void VYRTabBarView::setUsesClassicLook(bool classic)
{
    g_classicLook = classic;
}

void VYRTabBarView::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    const bool active = isActive();
    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();

    // Steps 1 to 4 depend only on the size and the look: drawn once, then copied.
    const double ratio = std::max(1.0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    if (m_background.size() != pixels || m_backgroundActive != active || m_backgroundClassic != usesClassicLook() ||
        m_background.devicePixelRatio() != ratio) {
        // RGB32 has no alpha. That is enough because drawBackground first fills the whole bounds.
        m_background = QImage(pixels, QImage::Format_RGB32);
        m_background.setDevicePixelRatio(ratio);
        m_backgroundActive = active;
        m_backgroundClassic = usesClassicLook();
        QPainter backgroundPainter(&m_background);
        platform::GraphicsContext backgroundContext(backgroundPainter);
        applyViewTransform(backgroundPainter);
        drawBackground(backgroundPainter, active);
    }
    painter.save();
    // The image carries its own device pixel ratio, so it is drawn at the device origin with the
    // view transform removed.
    painter.resetTransform();
    painter.drawImage(QPointF(0, 0), m_background);
    painter.restore();

    drawOverflowFace(painter, active, context);
    // 6: the engine's part.
    VYRTabBarViewBase::drawRect(painter, dirtyRect);
}

void VYRTabBarView::drawBackground(QPainter &painter, bool active)
{
    const QRectF B = bounds();
    const double D = bottomPadding();
    // 1, 2: the bar's ground and its gradient.
    painter.fillRect(B, platform::Color::colorWithCalibratedWhite(active ? 0.68 : 0.88).toQColor());
    (active ? backgroundGradient() : backgroundGradientDeactive())
        .drawInRect(painter, QRectF(B.x(), std::ceil(B.y() + 1), B.width(), std::ceil(B.height() - 1)), 270);

    // 3: the strip under the tabs takes the colour of the tab faces' bottom.
    if (D >= 0) {
        const QRectF I(B.x(), B.y() + D, B.width(), B.height() - D);
        QPainterPath frame;
        frame.setFillRule(Qt::OddEvenFill);
        frame.addRect(B.adjusted(-30, -30, 30, 30));
        frame.addRect(I);
        const platform::Gradient &faces =
            active ? selectedBackgroundGradient() : selectedBackgroundGradientDeactive();
        // The strip takes the last stop of the tab face gradient, or white when that gradient is
        // null.
        const platform::Color bottom = faces.isNull() ? platform::Color::whiteColor() : faces.stops().last().color;
        if (usesClassicLook()) {
            platform::Shadow shadow;
            // The shadow is 4 points upward with blur 4, slightly darker when active. It is only
            // set in the classic look, and resetShadow after the fill keeps it out of later
            // drawing.
            shadow.shadowColor = platform::Color::colorWithCalibratedWhite(0, active ? 0.064 : 0.05);
            shadow.shadowOffset = QPointF(0, -4);
            shadow.shadowBlurRadius = 4;
            shadow.set();
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(B);
        platform::fillPathCastingShadow(painter, frame, bottom.toQColor());
        painter.restore();
        NSShadowPrivateCategories::resetShadow();

        // 4: a faint line along the top of the strip (1 pt wide, centred half a point up).
        painter.fillRect(QRectF(I.x(), std::ceil(I.y()), I.width(), 1), QColor::fromRgbF(0, 0, 0, 0.1f));
    }
}

void VYRTabBarView::drawOverflowFace(QPainter &painter, bool active, platform::GraphicsContext *context)
{
    const QRectF B = bounds();

    // 5: the overflow button sits on a face continuing the pinned tab.
    VYRTabViewBase *pinned = pinnedItemView();
    // This needs overflow, a pinned tab and a drawBackgroundFrame hook. Without any one of them,
    // nothing is drawn.
    if (isOverflow() && pinned && tabViewClass().drawBackgroundFrame) {
        const QRectF P = pinned->frame();
        // The state is saved on the graphics context when one is current, otherwise on the
        // painter, and restored the same way below.
        if (context)
            context->saveGraphicsState();
        else
            painter.save();
        painter.setClipRect(QRectF(B.x(), P.y(), B.width(), P.height()), Qt::IntersectClip);
        // The face starts at the middle of the pinned tab and runs to the bar's right edge. For
        // example, a pinned tab at x 300 and width 110 gives m = 355; in a bar 0 to 500 wide, the
        // face is 145 wide.
        const double m = P.x() + P.width() / 2;
        // The last argument is true only when the pinned tab is also the selected one and its
        // right edge mode is -1.
        tabViewClass().drawBackgroundFrame(painter, active, QRectF(m, P.y(), B.x() + B.width() - m, P.height()),
                                           overflowButtonFrame(), -1, 1, isFlipped(),
                                           pinned == selectedItemView() && pinned->rightEdgeMode() == -1);
        if (context)
            context->restoreGraphicsState();
        else
            painter.restore();
    }
}
