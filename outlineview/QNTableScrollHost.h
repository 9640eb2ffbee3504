#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

// What the table view needs of the scroll view that shows it. Coordinates are
// the table view's own virtual ones (points, y down). Printing has no scroll
// view: the table view then works without one.
class QNTableScrollHost {
public:
    virtual ~QNTableScrollHost() = default;
    // The size of the area that shows the table view.
    virtual QSizeF contentSize() const = 0;
    // The part of the table view that is shown.
    virtual QRectF documentVisibleRect() const = 0;
    // Scrolls so that the shown part starts at origin.
    virtual void scrollToPoint(const QPointF &origin) = 0;
    virtual double lineScroll() const = 0;
    virtual void setLineScroll(double lineScroll) = 0;
    // Repaints the part of rect that is shown.
    virtual void setNeedsDisplayInRect(const QRectF &rect) = 0;
};
