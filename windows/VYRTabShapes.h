#pragma once

#include <QPainterPath>
#include <QRectF>

// Outlines of a tab: the face (with its feet on the bar) and the highlight of
// a spring-loading target. Points are in the drawing view's coordinates, y up
// unless flipped.
namespace VYRTabBarPrievetaCategory {

void appendTabShapeWithBoundsContentFrameLeftEdgeModeRightEdgeModeIsFlipped(QPainterPath &path, const QRectF &bounds,
                                                                            const QRectF &contentFrame, int leftEdgeMode,
                                                                            int rightEdgeMode, bool isFlipped);

void appendTabShapeForHighlightWithContentFrameLeftEdgeModeRightEdgeModeIsFlipped(QPainterPath &path,
                                                                                  const QRectF &contentFrame,
                                                                                  int leftEdgeMode, int rightEdgeMode,
                                                                                  bool isFlipped);

// A rounded corner from the path's current point through corner to end, as
// the tangent arc of the two lines meeting there.
void appendArcThroughCorner(QPainterPath &path, const QPointF &corner, const QPointF &end);

} // namespace VYRTabBarPrievetaCategory
