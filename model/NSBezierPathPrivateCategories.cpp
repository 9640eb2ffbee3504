/*
 * Builds two closed outlines with Qt painter paths: an X-shaped cross appended as a new subpath of
 * a caller's path, and a rounded rectangle returned as a fresh path. Both work out their points
 * from the rectangle's width and height, then place them at its origin.
 */
#include "model/NSBezierPathPrivateCategories.h"

#include <QPolygonF>

namespace NSBezierPathPrivateCategories {

void appendBezierPathWithCrossInRectWidth(QPainterPath &path, const QRectF &rect, double width)
{
    // The arm width is measured across the diagonal arms.
    const double d = width / 1.4142135623730951;
    const double W = rect.width();
    const double H = rect.height();
    // Twelve vertices walk round the X; with W = H = 10 and width 1.414, d = 1, so the first arm
    // starts at (0, 1) and (1, 0) and the notch beside the centre lies at (5, 4).
    QPolygonF cross{
        QPointF(0, d),
        QPointF(d, 0),
        QPointF(W / 2, H / 2 - d),
        QPointF(W - d, 0),
        QPointF(W, d),
        QPointF(W / 2 + d, H / 2),
        QPointF(W, H - d),
        QPointF(W - d, H),
        QPointF(W / 2, H / 2 + d),
        QPointF(d, H),
        QPointF(0, H - d),
        QPointF(W / 2 - d, H / 2),
    };
    cross.translate(rect.topLeft());
    path.moveTo(cross.first());
    for (qsizetype i = 1; i < cross.size(); ++i)
        path.lineTo(cross[i]);
    path.closeSubpath();
}

QPainterPath roundRectWithRectRadius(const QRectF &rect, double radius)
{
    const double x = rect.x();
    const double y = rect.y();
    const double X = rect.x() + rect.width();
    const double Y = rect.y() + rect.height();
    const double r = radius;
    QPainterPath path;
    path.moveTo(x + r, y);
    // Each corner is a cubic whose control points lie r/2 along both edges from the corner, e.g.
    // for r = 8 at (x + 4, y) and (x, y + 4).
    path.cubicTo(x + r / 2, y, x, y + r / 2, x, y + r);
    path.lineTo(x, Y - r);
    path.cubicTo(x, Y - r / 2, x + r / 2, Y, x + r, Y);
    path.lineTo(X - r, Y);
    path.cubicTo(X - r / 2, Y, X, Y - r / 2, X, Y - r);
    path.lineTo(X, y + r);
    path.cubicTo(X, y + r / 2, X - r / 2, y, X - r, y);
    path.closeSubpath();
    return path;
}

} // namespace NSBezierPathPrivateCategories
