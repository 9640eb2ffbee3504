/*
 * Keeps colour stops sorted by location and hands them to Qt gradients with each location clamped
 * into 0...1. drawInRect spans a linear gradient across the rect through its centre, in the
 * direction unitVector gives; the circle variant builds a radial gradient from the start circle to
 * the end one and fills only the end circle.
 */
#include "platform/graphics/Gradient.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {

Gradient::Gradient(QList<Stop> stops) : m_stops(std::move(stops))
{
    // Stable, so stops sharing a location keep their given order, which decides the colours on
    // each side of a hard edge.
    std::stable_sort(m_stops.begin(), m_stops.end(),
                     [](const Stop &a, const Stop &b) { return a.location < b.location; });
}

QGradientStops Gradient::qtStops() const
{
    QGradientStops result;
    result.reserve(m_stops.size());
    for (const Stop &stop : m_stops) {
        // A NaN or infinite location becomes 0 and others are pinned, e.g. 1.4 becomes 1 and -0.2
        // becomes 0.
        const double location = std::isfinite(stop.location) ? std::clamp(stop.location, 0.0, 1.0) : 0.0;
        result.append({location, stop.color.toQColor()});
    }
    return result;
}

namespace {

// cos and sin of an angle in degrees, exact on the axes so that axis-aligned
// gradients start and end on the rect's edges.
void unitVector(double degrees, double *dx, double *dy)
{
    double a = std::fmod(degrees, 360.0);
    if (a < 0)
        a += 360.0;
    if (a == 0.0) {
        *dx = 1, *dy = 0;
    } else if (a == 90.0) {
        *dx = 0, *dy = 1;
    } else if (a == 180.0) {
        *dx = -1, *dy = 0;
    } else if (a == 270.0) {
        *dx = 0, *dy = -1;
    } else {
        const double radians = a * std::numbers::pi / 180.0;
        *dx = std::cos(radians), *dy = std::sin(radians);
    }
}

} // namespace

void Gradient::drawInRect(QPainter &painter, const QRectF &rect, double angle) const
{
    if (isNull() || rect.isEmpty() || !std::isfinite(angle))
        return;
    double dx, dy;
    unitVector(angle, &dx, &dy);
    // The line through the centre, long enough to reach the farthest corners.
    const double half = (std::abs(dx) * rect.width() + std::abs(dy) * rect.height()) / 2.0;
    const QPointF centre = rect.center();
    // For a 100 by 50 rect at 0 degrees, half is 50, so the line runs from the midpoint of the
    // left edge to that of the right edge.
    QLinearGradient gradient(centre - QPointF(dx, dy) * half, centre + QPointF(dx, dy) * half);
    gradient.setStops(qtStops());
    painter.fillRect(rect, gradient);
}

void Gradient::drawFromCenterRadiusToCenterRadius(QPainter &painter, const QPointF &startCenter, double startRadius,
                                                  const QPointF &endCenter, double endRadius) const
{
    if (isNull() || !(endRadius > 0))
        return;
    QRadialGradient gradient(endCenter, endRadius, startCenter, std::max(0.0, startRadius));
    gradient.setStops(qtStops());
    QPainterPath circle;
    circle.addEllipse(endCenter, endRadius, endRadius);
    painter.fillPath(circle, gradient);
}

} // namespace platform
