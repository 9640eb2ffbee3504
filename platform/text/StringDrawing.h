#pragma once

#include "platform/text/AttributedString.h"
#include "platform/text/ParagraphStyle.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace platform {

// Measuring and drawing short texts without a layout manager of one's own.
// Lines are laid out as a layout manager lays them out (font leading
// included), without line fragment padding, so a size measured here is the
// room the drawing takes; text without a font is drawn in Helvetica 12,
// without a colour in black. Drawing goes to the current graphics context
// (nothing when there is none) or to the painter given; coordinates are y down.
//
// In a rectangle the paragraph style of each paragraph's first character
// decides: alignment across the rectangle's width; word or character
// wrapping at its width; clipping or truncation at the head, middle or tail
// (one line per paragraph, an ellipsis "…" where text is left out). Drawing
// is clipped to the rectangle.
class StringDrawing {
public:
    // Room the text takes unwrapped: the widest line by the sum of the line heights.
    static QSizeF size(const AttributedString &string);
    static QSizeF sizeWithAttributes(const QString &string, const AttributedString::Attributes &attributes);

    // Room the text takes wrapped (or truncated) within a width; the height
    // is the sum of the line heights, unbounded by size's height.
    static QRectF boundingRectWithSize(const AttributedString &string, QSizeF size);

    // The top-left corner of the first line at point, unwrapped.
    static void drawAtPoint(const AttributedString &string, QPointF point);
    static void drawAtPoint(const AttributedString &string, QPointF point, QPainter &painter);
    static void drawAtPointWithAttributes(const QString &string, QPointF point,
                                          const AttributedString::Attributes &attributes);

    static void drawInRect(const AttributedString &string, QRectF rect);
    static void drawInRect(const AttributedString &string, QRectF rect, QPainter &painter);
    static void drawInRectWithAttributes(const QString &string, QRectF rect,
                                         const AttributedString::Attributes &attributes);
    // Same with the alignment and line break mode replacing every paragraph's own.
    static void drawInRect(const AttributedString &string, QRectF rect, TextAlignment alignment,
                           LineBreakMode lineBreakMode);

    // The text as it is drawn in a line of the given width under a truncating
    // mode: unchanged when it fits, else with "…" standing for what is left
    // out at the head, middle or tail (an ellipsis alone when nothing else
    // fits). Other modes answer the text unchanged.
    static AttributedString truncatedString(const AttributedString &paragraph, double width, LineBreakMode mode);

    static const QString &ellipsis();
};

} // namespace platform
