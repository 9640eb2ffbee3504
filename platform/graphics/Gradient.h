#pragma once

#include "platform/graphics/Color.h"

#include <QGradientStops>
#include <QList>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace platform {

// A colour gradient: colours at locations from 0 to 1, drawn along a line or
// between two circles. An immutable value; shared ones are built once.
class Gradient {
public:
    struct Stop {
        Color color;
        double location = 0.0;
        bool operator==(const Stop &other) const = default;
    };

    Gradient() = default;
    // The stops are kept ordered by location (equal locations in the given order).
    explicit Gradient(QList<Stop> stops);

    const QList<Stop> &stops() const { return m_stops; }
    int numberOfColorStops() const { return int(m_stops.size()); }
    bool isNull() const { return m_stops.isEmpty(); }

    // For Qt's gradients; locations are clamped into 0...1.
    QGradientStops qtStops() const;

    // Fills rect with the gradient running across it at angle degrees,
    // measured in the painter's coordinates from +x towards +y: location 0 at
    // the rect's edge where the line enters, 1 where it leaves.
    void drawInRect(QPainter &painter, const QRectF &rect, double angle) const;
    // Draws between the start circle (location 0) and the end circle
    // (location 1); nothing is drawn outside the end circle.
    void drawFromCenterRadiusToCenterRadius(QPainter &painter, const QPointF &startCenter, double startRadius,
                                            const QPointF &endCenter, double endRadius) const;

    bool operator==(const Gradient &other) const = default;

private:
    QList<Stop> m_stops;
};

} // namespace platform
