#pragma once

// A scroll host of a fixed visible size for views measured without a window.

#include "outlineview/QNTableScrollHost.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace bench {

class FixedScrollHost : public QNTableScrollHost {
public:
    explicit FixedScrollHost(QSizeF size = QSizeF(600, 800)) : m_size(size) {}
    QPointF origin{0, 0};
    QSizeF contentSize() const override { return m_size; }
    QRectF documentVisibleRect() const override { return QRectF(origin, m_size); }
    void scrollToPoint(const QPointF &point) override { origin = point; }
    double lineScroll() const override { return 0; }
    void setLineScroll(double) override {}
    void setNeedsDisplayInRect(const QRectF &) override {}

private:
    QSizeF m_size;
};

} // namespace bench
