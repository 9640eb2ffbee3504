/*
 * Builds the outlines a tab is painted with: the face, which rises from the bar edge of its bounds
 * into the content frame, and a highlight over the content frame alone. Both functions first turn
 * isFlipped into a baseline, a top edge and a sign s, so one walk of points serves both
 * orientations. Each corner is rounded by appendArcThroughCorner, which continues from the path's
 * current point, so every arc must come right after the line that ends where the arc starts.
 */
#include "windows/VYRTabShapes.h"

namespace VYRTabBarPrievetaCategory {

// Example: from (0,0) through corner (2,0) to (2,2), the controls are (1.1046,0) and (2,1.1046).
void appendArcThroughCorner(QPainterPath &path, const QPointF &corner, const QPointF &end)
{
    // A quarter circle as one cubic: the controls sit 0.5523 of the way to the corner.
    constexpr double k = 0.5522847498;
    const QPointF start = path.currentPosition();
    path.cubicTo(start + (corner - start) * k, end + (corner - end) * k, end);
}

void appendTabShapeWithBoundsContentFrameLeftEdgeModeRightEdgeModeIsFlipped(QPainterPath &path, const QRectF &B,
                                                                            const QRectF &C, int leftEdgeMode,
                                                                            int rightEdgeMode, bool isFlipped)
{
    const double s = isFlipped ? -1.0 : 1.0; // upwards, towards the tab's top
    // b is the bounds' edge on the bar side, c the content frame's edge on the bar side, and t the
    // content frame's top; flipping swaps which of y and y + height each takes.
    const double b = isFlipped ? B.y() + B.height() : B.y();
    const double c = isFlipped ? C.y() + C.height() : C.y();
    const double t = isFlipped ? C.y() : C.y() + C.height();
    const double l = C.x(), r = C.x() + C.width();
    const double left = B.x(), right = B.x() + B.width();

    path.moveTo(left, b);
    path.lineTo(left, c);
    // Mode 1 runs along c to 2 short of l, rounds a 2-point corner upwards, climbs to t and rounds
    // into the top; any other mode goes straight up the bounds' left edge, so the face then spans
    // the whole bounds width.
    if (leftEdgeMode == 1) {
        path.lineTo(l - 2, c);
        appendArcThroughCorner(path, QPointF(l, c), QPointF(l, c + 2 * s));
        path.lineTo(l, t - 2 * s);
        appendArcThroughCorner(path, QPointF(l, t), QPointF(l + 2, t));
    } else {
        path.lineTo(left, t);
    }
    if (rightEdgeMode == 1) {
        path.lineTo(r - 2, t);
        appendArcThroughCorner(path, QPointF(r, t), QPointF(r, t - 2 * s));
        path.lineTo(r, c + 2 * s);
        // The arc ends 2 points beyond r, mirroring the left foot that starts 2 points before l.
        appendArcThroughCorner(path, QPointF(r, c), QPointF(r + 2, c));
        path.lineTo(right, c);
    } else {
        path.lineTo(right, t);
    }
    path.lineTo(right, b);
    path.closeSubpath();
}

void appendTabShapeForHighlightWithContentFrameLeftEdgeModeRightEdgeModeIsFlipped(QPainterPath &path, const QRectF &C,
                                                                                  int leftEdgeMode, int rightEdgeMode,
                                                                                  bool isFlipped)
{
    const double s = isFlipped ? -1.0 : 1.0;
    const double b = isFlipped ? C.y() + C.height() : C.y();
    const double t = isFlipped ? C.y() : C.y() + C.height();
    const double l = C.x(), r = C.x() + C.width();

    // Modes -1 and 1 round both corners of a side with a 4-point radius; with l = 10, mode -1
    // starts at 14 on the baseline and ends its top arc at 6, and mode 1 does the reverse; any
    // other mode gives a square side.
    if (leftEdgeMode == -1 || leftEdgeMode == 1) {
        const double foot = leftEdgeMode == -1 ? 4 : -4;
        path.moveTo(l + foot, b);
        appendArcThroughCorner(path, QPointF(l, b), QPointF(l, b + 4 * s));
        path.lineTo(l, t - 4 * s);
        appendArcThroughCorner(path, QPointF(l, t), QPointF(l - foot, t));
    } else {
        path.moveTo(l, b);
        path.lineTo(l, t);
    }
    if (rightEdgeMode == -1 || rightEdgeMode == 1) {
        const double foot = rightEdgeMode == -1 ? 4 : -4;
        path.lineTo(r + foot, t);
        appendArcThroughCorner(path, QPointF(r, t), QPointF(r, t - 4 * s));
        path.lineTo(r, b + 4 * s);
        appendArcThroughCorner(path, QPointF(r, b), QPointF(r - foot, b));
    } else {
        path.lineTo(r, t);
        path.lineTo(r, b);
    }
    path.closeSubpath();
}

} // namespace VYRTabBarPrievetaCategory
