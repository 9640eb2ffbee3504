#pragma once

#include "platform/graphics/Color.h"

#include <QList>
#include <QPointF>

class QPainter;

namespace platform {

// The shadow that drawing casts while it is set. The offset is measured with
// y up whatever the painter's orientation, so (0, -1) falls one point below
// what casts it; a null or fully transparent colour casts nothing.
struct Shadow {
    QPointF shadowOffset;
    double shadowBlurRadius = 0.0;
    Color shadowColor;

    bool castsShadow() const { return !shadowColor.isNull() && shadowColor.alphaComponent() > 0.0; }
    // The offset in a painter whose y grows downwards.
    QPointF offsetForFlippedPainter() const { return {shadowOffset.x(), -shadowOffset.y()}; }
    // Makes this the shadow of the current graphics context (nothing when there is none).
    void set() const;

    bool operator==(const Shadow &other) const = default;
};

// The painter that drawing goes to, with the state Qt's painter does not
// carry (the shadow). Making one makes it current until it is destroyed,
// when the previous one becomes current again. Main thread only.
class GraphicsContext {
public:
    explicit GraphicsContext(QPainter &painter);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext &) = delete;
    GraphicsContext &operator=(const GraphicsContext &) = delete;

    // Null when no drawing is going on.
    static GraphicsContext *currentContext();

    QPainter &painter() const { return m_painter; }
    const Shadow &shadow() const { return m_shadow; }
    void setShadow(const Shadow &shadow) { m_shadow = shadow; }

    // Saves and restores the painter's state together with the shadow.
    void saveGraphicsState();
    // Nothing when nothing was saved.
    void restoreGraphicsState();

private:
    QPainter &m_painter;
    Shadow m_shadow;
    QList<Shadow> m_saved;
    GraphicsContext *m_previous = nullptr;
};

} // namespace platform
