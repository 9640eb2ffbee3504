#pragma once

#include <QPainterPath>
#include <QRectF>

// Outlines for close boxes and rounded frames. Points are placed relative to
// the rectangle's origin exactly as listed, whichever way y grows.
namespace NSBezierPathPrivateCategories {

// Appends a closed X-shaped outline filling rect with arms width wide (a new
// subpath of path).
void appendBezierPathWithCrossInRectWidth(QPainterPath &path, const QRectF &rect, double width);

// A closed outline of rect with corners rounded by radius, starting at
// (x + radius, y) and running through the corner at (x, y) first.
QPainterPath roundRectWithRectRadius(const QRectF &rect, double radius);

} // namespace NSBezierPathPrivateCategories
