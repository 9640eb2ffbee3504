/*
 * Maps between y-up frames, measured from the bottom left of the superview, and Qt's y-down widget
 * geometry, and gives VYRView a painter flipped to match. setFrame keeps the exact fractional
 * frame and moves the widget only when the rounded geometry changes. frame and bounds read that
 * kept frame first. resizeEvent drops the kept frame when the widget's size no longer matches it.
 * paintEvent flips both the painter and the dirty rectangle before calling drawRect.
 */
#include "windows/VYRView.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Window.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace vyr {

// Each edge is rounded on its own, so frames that touch still touch after rounding. Example: frame
// (10.4, 5, 20, 30) in a parent 100 high gives x 10, right 30, top 65, bottom 95, which is
// QRect(10, 65, 20, 30).
QRect widgetGeometryForFrame(const QRectF &frame, double parentHeight)
{
    const int x = int(std::lround(frame.x()));
    const int right = int(std::lround(frame.x() + frame.width()));
    const int top = int(std::lround(parentHeight - frame.y() - frame.height()));
    const int bottom = int(std::lround(parentHeight - frame.y()));
    return QRect(x, top, std::max(0, right - x), std::max(0, bottom - top));
}

bool mouseInRect(const QPointF &point, const QRectF &rect, bool flipped)
{
    const double minX = rect.x(), maxX = rect.x() + rect.width();
    const double minY = rect.y(), maxY = rect.y() + rect.height();
    if (!(point.x() >= minX && point.x() < maxX))
        return false;
    // Unflipped, the top edge is maxY and is included. Example: for y from 0 to 10, a point at y
    // 10 is inside unflipped and outside flipped.
    return flipped ? (point.y() >= minY && point.y() < maxY) : (point.y() > minY && point.y() <= maxY);
}

} // namespace vyr

VYRView::VYRView(QWidget *parent) : QWidget(parent) {}

QRectF VYRView::frame() const
{
    if (m_hasFrame)
        return m_frame;
    const QRect g = geometry();
    // With no parent, the parent height is taken as the widget's bottom, so the frame reads y 0.
    const double parentHeight = parentWidget() ? parentWidget()->height() : g.y() + g.height();
    return QRectF(g.x(), parentHeight - g.y() - g.height(), g.width(), g.height());
}

void VYRView::setFrame(const QRectF &frame)
{
    m_frame = frame;
    m_hasFrame = true;
    const double parentHeight = parentWidget() ? parentWidget()->height() : frame.y() + frame.height();
    const QRect g = vyr::widgetGeometryForFrame(frame, parentHeight);
    // Skips setGeometry when a sub-pixel frame change rounds to the same rectangle.
    if (g != geometry())
        setGeometry(g);
}

QRectF VYRView::bounds() const
{
    if (m_hasFrame)
        return QRectF(0, 0, m_frame.width(), m_frame.height());
    return QRectF(0, 0, width(), height());
}

void VYRView::display()
{
    // Paints at once; setNeedsDisplay only schedules a paint.
    repaint();
}

bool VYRView::isActive() const
{
    // The platform window is asked first; Qt's active-window state is only a fallback.
    if (const platform::ui::Window *w = platform::ui::Window::forWidget(this))
        return w->isMainWindow() || w->isKeyWindow();
    return window() && window()->isActiveWindow();
}

QRectF VYRView::widgetRectForRect(const QRectF &rect) const
{
    // Example: in a view 100 high, a rect at y 10 and 20 high becomes widget y 70.
    return QRectF(rect.x(), height() - rect.y() - rect.height(), rect.width(), rect.height());
}

void VYRView::applyViewTransform(QPainter &painter) const
{
    // Translate first, then mirror, so view y 0 lands on the widget's bottom row.
    painter.translate(0, height());
    painter.scale(1, -1);
}

void VYRView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    platform::GraphicsContext context(painter);
    applyViewTransform(painter);
    const QRectF dirty = event->rect();
    // The y-down dirty region is turned into view coordinates with the same formula as
    // widgetRectForRect.
    drawRect(painter, QRectF(dirty.x(), height() - dirty.y() - dirty.height(), dirty.width(), dirty.height()));
}

void VYRView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Geometry set from outside (a layout, a test) replaces the kept frame.
    if (m_hasFrame && vyr::widgetGeometryForFrame(m_frame, parentWidget() ? parentWidget()->height() : 0).size() != size())
        m_hasFrame = false;
}

void VYRView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Repaints on activation changes, since drawing may depend on isActive.
    if (event->type() == QEvent::ActivationChange)
        update();
}
