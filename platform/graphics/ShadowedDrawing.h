#pragma once

#include "platform/graphics/GraphicsContext.h"

#include <QBrush>
#include <QPainterPath>

class QPainter;

namespace platform {

// Draws the shadow that shadow would cast from filling path: the path's shape
// in the shadow colour, blurred by the blur radius and moved by the offset
// (y up, whatever painter's transform), within painter's clip.
void drawShadowOfPath(QPainter &painter, const QPainterPath &path, const Shadow &shadow);

// Fills path with brush, first casting the shadow of the current graphics
// context when painter is its painter and a shadow is set (as strong as a
// solid brush is opaque).
void fillPathCastingShadow(QPainter &painter, const QPainterPath &path, const QBrush &brush);

} // namespace platform
