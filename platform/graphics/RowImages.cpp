/*
 * Defines the small vector pictures drawn in outline rows, in four colour variants, and registers
 * each one with Image's named registry. Each draw function paints in a fixed point box, 10 by 9
 * for caps and 14 by 12 for marks, and takes all its colours from a Palette. registerRowImages
 * crosses every entry of kRowImages with every entry of kVariants and names each image as base
 * name plus suffix. The registry builds an Image from a Drawing that calls the draw function with
 * that variant's palette, but only when the name is first asked for. rowImageNames lists the same
 * names in the same order.
 */
#include "platform/graphics/RowImages.h"

#include "platform/graphics/Image.h"

#include <QPainter>
#include <QPainterPath>

namespace platform {

namespace {

// The colours of one variant.
struct Palette {
    QColor glyph;        // caps, chevrons
    QColor glyphStrong;  // window outline, arrow
    QColor boxFill;      // inside of an open check box
    QColor boxStroke;    // its border
    QColor accent;       // checked box, expanded branch disc, partial dash
    QColor accentStroke; // border of an accented box
    QColor onAccent;     // marks drawn over the accent
    QColor paper;        // note page
    QColor paperShown;   // note page while the note is shown
    QColor pageStroke;   // note page border
    QColor lines;        // text lines on the page
};

// Each value has a suffix in kVariants and a palette in paletteFor.
enum class Variant { Plain, Alt, Print, PrintMono };

// Returns references to function-local statics, which live for the whole program, so registered
// drawings can keep pointers to them.
const Palette &paletteFor(Variant variant)
{
    // Plain rows lie on white; highlighted rows on a light blue, so their
    // marks are darker and bluer; print marks are a little darker for paper;
    // monochrome print uses black and greys only.
    static const Palette plain{QColor(0x8a, 0x8a, 0x8a), QColor(0x5e, 0x5e, 0x5e), QColor(0xff, 0xff, 0xff),
                               QColor(0x8f, 0x8f, 0x8f), QColor(0x3b, 0x82, 0xd9), QColor(0x2f, 0x6c, 0xb8),
                               QColor(0xff, 0xff, 0xff), QColor(0xff, 0xff, 0xff), QColor(0xff, 0xf0, 0xa8),
                               QColor(0x86, 0x86, 0x86), QColor(0xa6, 0xa6, 0xa6)};
    static const Palette alt{QColor(0x4f, 0x6a, 0x8c), QColor(0x2d, 0x4a, 0x70), QColor(0xff, 0xff, 0xff),
                             QColor(0x5a, 0x7a, 0xa3), QColor(0x2a, 0x6f, 0xcf), QColor(0x1f, 0x58, 0xa8),
                             QColor(0xff, 0xff, 0xff), QColor(0xff, 0xff, 0xff), QColor(0xff, 0xec, 0x96),
                             QColor(0x4f, 0x6a, 0x8c), QColor(0x6f, 0x88, 0xa8)};
    static const Palette print{QColor(0x6e, 0x6e, 0x6e), QColor(0x40, 0x40, 0x40), QColor(0xff, 0xff, 0xff),
                               QColor(0x6e, 0x6e, 0x6e), QColor(0x2f, 0x6f, 0xc4), QColor(0x24, 0x5a, 0xa0),
                               QColor(0xff, 0xff, 0xff), QColor(0xff, 0xff, 0xff), QColor(0xff, 0xf0, 0xa8),
                               QColor(0x5a, 0x5a, 0x5a), QColor(0x80, 0x80, 0x80)};
    static const Palette mono{QColor(0x00, 0x00, 0x00), QColor(0x00, 0x00, 0x00), QColor(0xff, 0xff, 0xff),
                              QColor(0x00, 0x00, 0x00), QColor(0x00, 0x00, 0x00), QColor(0x00, 0x00, 0x00),
                              QColor(0xff, 0xff, 0xff), QColor(0xff, 0xff, 0xff), QColor(0xc8, 0xc8, 0xc8),
                              QColor(0x00, 0x00, 0x00), QColor(0x59, 0x59, 0x59)};
    switch (variant) {
    case Variant::Plain:
        return plain;
    case Variant::Alt:
        return alt;
    case Variant::Print:
        return print;
    case Variant::PrintMono:
        return mono;
    }
    // Reached only for a value outside the enumerators; it falls back to the plain palette.
    return plain;
}

const QSizeF kCapSize(10, 9);
const QSizeF kMarkSize(14, 12);

// Round caps and joins unless a mark asks for flat or mitred ones.
QPen strokePen(const QColor &color, double width, Qt::PenCapStyle cap = Qt::RoundCap,
               Qt::PenJoinStyle join = Qt::RoundJoin)
{
    return QPen(color, width, Qt::SolidLine, cap, join);
}

// The first point starts the path and the rest extend it; an empty list gives an empty path.
QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    return path;
}

QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path = polyline(points);
    // Closing adds the edge back to the first point, so strokes join there too.
    path.closeSubpath();
    return path;
}

// ---- caps (10 x 9): the shapes of the label caps, in grey

void drawItemCap(QPainter &painter, const Palette &p)
{
    QPainterPath dot;
    // Radius 2.5 around 4.5 spans 2 to 7 on both axes, inside the 10 by 9 cap.
    dot.addEllipse(QPointF(4.5, 4.5), 2.5, 2.5);
    painter.fillPath(dot, p.glyph);
}

void drawBranchCapCollapsed(QPainter &painter, const Palette &p)
{
    // Points right; the expanded cap's triangle points down.
    painter.fillPath(polygon({{1.5, 1}, {1.5, 8}, {7.5, 4.5}}), p.glyph);
}

void drawBranchCapExpanded(QPainter &painter, const Palette &p)
{
    painter.fillPath(polygon({{0.5, 2}, {7.5, 2}, {4, 8}}), p.glyph);
}

// ---- marks (14 x 12)

QPainterPath notePage()
{
    // A page with its top right corner cut off between (7.5, 0.5) and (10.5, 3.5); half-point
    // coordinates put 1-point strokes exactly on whole pixels at ratio 1.
    return polygon({{3.5, 0.5}, {7.5, 0.5}, {10.5, 3.5}, {10.5, 11.5}, {3.5, 11.5}});
}

void drawNotePage(QPainter &painter, const QColor &paper, const QColor &border, const QColor &lines)
{
    const QPainterPath page = notePage();
    painter.fillPath(page, paper);
    const QPen pen = strokePen(border, 1, Qt::FlatCap, Qt::MiterJoin);
    painter.strokePath(page, pen);
    // The fold runs down from the top of the cut and across to the page's right edge.
    painter.strokePath(polyline({{7.5, 0.5}, {7.5, 3.5}, {10.5, 3.5}}), pen);
    const QPen linePen = strokePen(lines, 1, Qt::FlatCap);
    // Three text lines two points apart, each from x 5 to x 9.
    for (double y : {5.5, 7.5, 9.5})
        painter.strokePath(polyline({{5, y}, {9, y}}), linePen);
}

void drawNote(QPainter &painter, const Palette &p)
{
    drawNotePage(painter, p.paper, p.pageStroke, p.lines);
}

void drawNoteShown(QPainter &painter, const Palette &p)
{
    // The shown page draws its border and its lines in glyphStrong.
    drawNotePage(painter, p.paperShown, p.glyphStrong, p.glyphStrong);
}

void drawOpenInWindow(QPainter &painter, const Palette &p)
{
    // A window left open at its top right, and an arrow leaving through the gap.
    painter.strokePath(polyline({{6.5, 2.5}, {2.5, 2.5}, {2.5, 10.5}, {10.5, 10.5}, {10.5, 6.5}}),
               strokePen(p.glyphStrong, 1, Qt::FlatCap, Qt::MiterJoin));
    // The arrow is thicker than the frame; its shaft runs up and right through the frame's gap,
    // and its head is an open corner at (11.5, 1.5).
    const QPen arrow = strokePen(p.glyphStrong, 1.3);
    painter.strokePath(polyline({{5.5, 7.5}, {11.5, 1.5}}), arrow);
    painter.strokePath(polyline({{7.5, 1.5}, {11.5, 1.5}, {11.5, 5.5}}), arrow);
}

void drawBranch(QPainter &painter, const Palette &p)
{
    painter.strokePath(polyline({{5, 2}, {9, 6}, {5, 10}}), strokePen(p.glyph, 1.6));
}

void drawBranchExpanded(QPainter &painter, const Palette &p)
{
    QPainterPath disc;
    // Radius 5.5 around (7, 6) spans 1.5 to 12.5 across and 0.5 to 11.5 down, inside the 14 by 12
    // box.
    disc.addEllipse(QPointF(7, 6), 5.5, 5.5);
    painter.fillPath(disc, p.accent);
    // A smaller version of the collapsed branch's chevron, drawn over the disc.
    painter.strokePath(polyline({{5.75, 3.5}, {8.25, 6}, {5.75, 8.5}}), strokePen(p.onAccent, 1.4));
}

QPainterPath checkBoxOutline()
{
    QPainterPath box;
    // An 11-point square with corners of radius 2, starting at x 1.5 and y 0.5, so its 1-point
    // border falls on whole pixels.
    box.addRoundedRect(QRectF(1.5, 0.5, 11, 11), 2, 2);
    return box;
}

QPainterPath checkMark()
{
    return polyline({{4, 6.2}, {6.2, 8.6}, {10, 3.6}});
}

void drawCheckBoxFrame(QPainter &painter, const QColor &fill, const QColor &border)
{
    // Filled and stroked as one path: a PDF then holds the outline once.
    painter.save();
    // Saved and restored because the pen and brush are painter state that the caller keeps using.
    painter.setPen(strokePen(border, 1, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(fill);
    painter.drawPath(checkBoxOutline());
    painter.restore();
}

void drawCheckBox(QPainter &painter, const Palette &p)
{
    drawCheckBoxFrame(painter, p.boxFill, p.boxStroke);
}

void drawCheckBoxChecked(QPainter &painter, const Palette &p)
{
    drawCheckBoxFrame(painter, p.accent, p.accentStroke);
    painter.strokePath(checkMark(), strokePen(p.onAccent, 1.6));
}

void drawCheckBoxMix(QPainter &painter, const Palette &p)
{
    drawCheckBoxFrame(painter, p.boxFill, p.boxStroke);
    // The mixed state is a flat accent dash across an open box.
    painter.strokePath(polyline({{4, 6}, {10, 6}}), strokePen(p.accent, 2, Qt::FlatCap));
}

void drawCheckBoxAllChildren(QPainter &painter, const Palette &p)
{
    // Checked through its children: an open box with the mark in the accent.
    drawCheckBoxFrame(painter, p.boxFill, p.accentStroke);
    painter.strokePath(checkMark(), strokePen(p.accent, 1.6));
}

// A plain function pointer, so the registered makers can copy it by value.
struct RowImage {
    const char *name;
    QSizeF size;
    void (*draw)(QPainter &, const Palette &);
};

// 12 images, each registered once per variant.
const RowImage kRowImages[] = {
    {"itemCap", kCapSize, drawItemCap},
    {"branchCapOutlineStyleExpanded", kCapSize, drawBranchCapExpanded},
    {"branchCapOutlineStyle", kCapSize, drawBranchCapCollapsed},
    {"note", kMarkSize, drawNote},
    {"noteShown", kMarkSize, drawNoteShown},
    {"openInWindow", kMarkSize, drawOpenInWindow},
    {"branch", kMarkSize, drawBranch},
    {"branchExpanded", kMarkSize, drawBranchExpanded},
    {"checkBoxChecked", kMarkSize, drawCheckBoxChecked},
    {"checkBoxMix", kMarkSize, drawCheckBoxMix},
    {"checkBoxAllChildren", kMarkSize, drawCheckBoxAllChildren},
    {"checkBox", kMarkSize, drawCheckBox},
};

// The plain variant has an empty suffix, so its names are the base names, e.g. note, noteAlt,
// notePrint and notePrintMono.
const struct {
    const char *suffix;
    Variant variant;
} kVariants[] = {
    {"", Variant::Plain},
    {"Alt", Variant::Alt},
    {"Print", Variant::Print},
    {"PrintMono", Variant::PrintMono},
};

} // namespace

QStringList rowImageBaseNames()
{
    QStringList names;
    for (const RowImage &image : kRowImages)
        names.append(QString::fromLatin1(image.name));
    return names;
}

QStringList rowImageNames()
{
    QStringList names;
    // Variant-major: all 12 plain names come first, then each suffix in turn, 48 names in all.
    for (const auto &variant : kVariants) {
        for (const RowImage &image : kRowImages)
            names.append(QString::fromLatin1(image.name) + QString::fromLatin1(variant.suffix));
    }
    return names;
}

void registerRowImages()
{
    // Called by Image's registry on its first use; the registerImageNamed calls here re-enter that
    // registry after its flag is already set.
    for (const auto &variant : kVariants) {
        for (const RowImage &image : kRowImages) {
            const Palette *palette = &paletteFor(variant.variant);
            const auto draw = image.draw;
            const QSizeF size = image.size;
            // Captures the size, the function and the palette pointer by value. Nothing is drawn
            // until the name is first requested, and each rendering calls the drawing again at its
            // ratio.
            Image::registerImageNamed(QString::fromLatin1(image.name) + QString::fromLatin1(variant.suffix), [=] {
                return Image::imageWithDrawing(size, [=](QPainter &painter) { draw(painter, *palette); });
            });
        }
    }
}

} // namespace platform
