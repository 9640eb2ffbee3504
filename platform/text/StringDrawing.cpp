/*
 * Measures and draws attributed strings through the text layout engine. Sizing and drawing at a
 * point lay the text out without wrapping. Drawing in a rect first shortens each paragraph whose
 * line break mode truncates, using truncatedString's head, ellipsis and tail, then lays out
 * wrapped to the rect's width and draws backgrounds and glyphs clipped to the rect. The overloads
 * without a painter draw into GraphicsContext::currentContext and do nothing when there is none.
 */
#include "platform/text/StringDrawing.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/text/TextLayoutEngine.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace platform {

using textlayout::LayoutOptions;
using textlayout::TextLines;

namespace {

bool isTruncating(LineBreakMode mode)
{
    return mode == LineBreakMode::TruncatingHead || mode == LineBreakMode::TruncatingMiddle
        || mode == LineBreakMode::TruncatingTail;
}

LineBreakMode lineBreakModeOf(const AttributedString::Attributes &attributes)
{
    const QVariant v = attributes.value(ParagraphStyleAttributeName);
    // Only a value stored exactly as a ParagraphStyle is read; anything else falls back to the
    // default style's mode.
    if (v.metaType() == QMetaType::fromType<ParagraphStyle>())
        return static_cast<const ParagraphStyle *>(v.constData())->lineBreakMode;
    return ParagraphStyle::defaultParagraphStyle().lineBreakMode;
}

LayoutOptions unwrapped()
{
    LayoutOptions options;
    options.wraps = false;
    return options;
}

// Each paragraph whose mode truncates, cut to the width.
AttributedString truncatedParagraphs(const AttributedString &string, double width,
                                     std::optional<LineBreakMode> mode)
{
    const QString &text = string.string();
    AttributedString result;
    bool changed = false;
    qsizetype start = 0;
    const qsizetype length = text.size();
    while (start < length) {
        qsizetype end = start;
        while (end < length && !textlayout::isParagraphTerminator(text[end].unicode()))
            ++end;
        // A mode passed in overrides each paragraph's own; otherwise it comes from the attributes
        // at the paragraph's first character.
        const LineBreakMode paragraphMode = mode.value_or(lineBreakModeOf(string.attributesAtIndex(start)));
        const Range body(start, end - start);
        AttributedString piece = string.attributedSubstringFromRange(body);
        if (isTruncating(paragraphMode) && body.length > 0) {
            AttributedString cut = StringDrawing::truncatedString(piece, width, paragraphMode);
            if (cut != piece) {
                changed = true;
                piece = cut;
            }
        }
        result.appendAttributedString(piece);
        qsizetype next = end;
        if (end < length)
            next = (text[end] == u'\r' && end + 1 < length && text[end + 1] == u'\n') ? end + 2 : end + 1;
        if (next > end)
            result.appendAttributedString(string.attributedSubstringFromRange(Range(end, next - end)));
        start = next;
    }
    // When no paragraph was cut, the original string is returned instead of the rebuilt copy.
    return changed ? result : string;
}

void drawIn(const AttributedString &string, QRectF rect, QPainter &painter, std::optional<TextAlignment> alignment,
            std::optional<LineBreakMode> mode)
{
    // !(x > 0) also rejects NaN sizes.
    if (string.isEmpty() || !(rect.width() > 0) || !(rect.height() > 0))
        return;
    // Truncating first lets a truncating paragraph stay on one line when it is laid out wrapped.
    const AttributedString text = truncatedParagraphs(string, rect.width(), mode);
    LayoutOptions options;
    options.containerWidth = rect.width();
    options.alignment = alignment;
    options.lineBreakMode = mode;
    TextLines lines;
    lines.layOut(text, options);
    painter.save();
    // IntersectClip narrows any clip already set; restore() undoes it.
    painter.setClipRect(rect, Qt::IntersectClip);
    // Backgrounds go first so glyphs are painted over them.
    lines.drawBackground(painter, text.fullRange(), rect.topLeft(), nullptr);
    lines.drawGlyphs(painter, text.fullRange(), rect.topLeft(), nullptr);
    painter.restore();
}

} // namespace

const QString &StringDrawing::ellipsis()
{
    static const QString e(QChar(0x2026));
    return e;
}

QSizeF StringDrawing::size(const AttributedString &string)
{
    TextLines lines;
    lines.layOut(string, unwrapped());
    const QRectF used = lines.usedRect();
    // right and bottom rather than width and height, so any offset from the origin is included in
    // the size.
    return QSizeF(std::max(0.0, used.right()), std::max(0.0, used.bottom()));
}

QSizeF StringDrawing::sizeWithAttributes(const QString &string, const AttributedString::Attributes &attributes)
{
    return size(AttributedString(string, attributes));
}

QRectF StringDrawing::boundingRectWithSize(const AttributedString &string, QSizeF size)
{
    const AttributedString text = truncatedParagraphs(string, size.width(), std::nullopt);
    LayoutOptions options;
    // A width of 0 or less means no width limit for the layout.
    options.containerWidth = size.width() > 0 ? size.width() : std::numeric_limits<double>::infinity();
    TextLines lines;
    lines.layOut(text, options);
    const QRectF used = lines.usedRect();
    return QRectF(0, 0, std::max(0.0, used.right()), std::max(0.0, used.bottom()));
}

void StringDrawing::drawAtPoint(const AttributedString &string, QPointF point)
{
    if (GraphicsContext *context = GraphicsContext::currentContext())
        drawAtPoint(string, point, context->painter());
}

void StringDrawing::drawAtPoint(const AttributedString &string, QPointF point, QPainter &painter)
{
    if (string.isEmpty())
        return;
    TextLines lines;
    lines.layOut(string, unwrapped());
    lines.drawBackground(painter, string.fullRange(), point, nullptr);
    lines.drawGlyphs(painter, string.fullRange(), point, nullptr);
}

void StringDrawing::drawAtPointWithAttributes(const QString &string, QPointF point,
                                              const AttributedString::Attributes &attributes)
{
    drawAtPoint(AttributedString(string, attributes), point);
}

void StringDrawing::drawInRect(const AttributedString &string, QRectF rect)
{
    if (GraphicsContext *context = GraphicsContext::currentContext())
        drawIn(string, rect, context->painter(), std::nullopt, std::nullopt);
}

void StringDrawing::drawInRect(const AttributedString &string, QRectF rect, QPainter &painter)
{
    drawIn(string, rect, painter, std::nullopt, std::nullopt);
}

void StringDrawing::drawInRectWithAttributes(const QString &string, QRectF rect,
                                             const AttributedString::Attributes &attributes)
{
    drawInRect(AttributedString(string, attributes), rect);
}

void StringDrawing::drawInRect(const AttributedString &string, QRectF rect, TextAlignment alignment,
                               LineBreakMode lineBreakMode)
{
    if (GraphicsContext *context = GraphicsContext::currentContext())
        drawIn(string, rect, context->painter(), alignment, lineBreakMode);
}

AttributedString StringDrawing::truncatedString(const AttributedString &paragraph, double width, LineBreakMode mode)
{
    if (!isTruncating(mode) || paragraph.isEmpty())
        return paragraph;
    auto widthOf = [](const AttributedString &s) {
        TextLines lines;
        lines.layOut(s, unwrapped());
        return lines.usedRect().width();
    };
    if (widthOf(paragraph) <= width)
        return paragraph;

    const qsizetype n = paragraph.length();
    const QString &text = paragraph.string();
    TextLines lines;
    lines.layOut(paragraph, unwrapped());
    // Laid out unwrapped, the non-empty paragraph is a single line.
    const textlayout::Line &line = lines.lines().front();
    // Offsets from the line's start, so alignment does not matter.
    const double origin = lines.xForCharacter(line, 0);
    auto x = [&](qsizetype i) { return lines.xForCharacter(line, i) - origin; };
    const double total = x(n);
    // Never split a surrogate pair.
    auto boundary = [&](qsizetype i, int direction) {
        // Head moves back and tail moves forward, so neither cut lands between a high and a low
        // surrogate.
        while (i > 0 && i < n && text[i].isLowSurrogate())
            i += direction;
        return i;
    };
    auto withEllipsis = [&](qsizetype keepHead, qsizetype tailFrom) {
        AttributedString result = paragraph.attributedSubstringFromRange(Range(0, keepHead));
        // The ellipsis takes the style of the last kept head character, else the first kept tail
        // character.
        const qsizetype styleIndex = keepHead > 0 ? keepHead - 1 : std::min(tailFrom, n - 1);
        result.appendAttributedString(AttributedString(ellipsis(), paragraph.attributesAtIndex(styleIndex)));
        result.appendAttributedString(paragraph.attributedSubstringFromRange(Range(tailFrom, n - tailFrom)));
        return result;
    };
    const double ellipsisWidth = widthOf(AttributedString(ellipsis(), paragraph.attributesAtIndex(0)));
    // Width left for kept text: with 10 pt characters, a width of 55 and a 10 pt ellipsis, room is
    // 45.
    const double room = width - ellipsisWidth;

    // First guesses from the positions in the whole line, then step until it fits.
    qsizetype head = 0;
    qsizetype tail = n;
    if (mode == LineBreakMode::TruncatingTail) {
        // Keeps the longest prefix that fits room; in the example above x(5) = 50 > 45, so head
        // ends at 4.
        while (head < n && x(head + 1) <= room)
            ++head;
    } else if (mode == LineBreakMode::TruncatingHead) {
        while (tail > 0 && total - x(tail - 1) <= room)
            --tail;
    } else {
        // The middle mode gives the head up to half the room and the tail whatever the head
        // leaves.
        while (head < n && x(head + 1) <= room / 2)
            ++head;
        while (tail > head && total - x(tail - 1) <= room - x(head))
            --tail;
    }
    head = boundary(head, -1);
    tail = boundary(tail, 1);
    AttributedString result = withEllipsis(head, tail);
    bool takeFromHead = mode != LineBreakMode::TruncatingHead;
    // The guesses come from positions in the whole line and may still be too wide; each pass drops
    // one more character, alternating sides in the middle mode, until the text fits or only the
    // ellipsis is left.
    while (widthOf(result) > width && (head > 0 || tail < n)) {
        if ((takeFromHead && head > 0) || tail >= n)
            head = boundary(head - 1, -1);
        else
            tail = boundary(tail + 1, 1);
        if (mode == LineBreakMode::TruncatingMiddle)
            takeFromHead = !takeFromHead;
        result = withEllipsis(head, tail);
    }
    return result;
}

} // namespace platform
