#pragma once

// Line layout shared by the layout manager and string drawing: paragraphs
// laid out with QTextLayout on a 72-units-per-inch device, so 1 point is 1
// unit on every target and line breaks never depend on where text is drawn.

#include "platform/core/Range.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"

#include <QFont>
#include <QRectF>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QPaintDevice;
class QPainter;
class QTextLayout;
class QTextLine;

namespace platform::textlayout {

// Where the layout ends a paragraph.
constexpr bool isParagraphTerminator(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2029;
}

// The device text is laid out for.
QPaintDevice *layoutDevice();

// Text without a font attribute is drawn in this one.
const Font &defaultFont();

// What text layout needs of a font, made once per font and size (main thread only).
class FontInfo {
public:
    explicit FontInfo(const Font &font);

    const QFont &qfont() const { return m_qfont; }
    double pointSize() const { return m_pointSize; }
    double ascent() const { return m_ascent; }
    double descent() const { return m_descent; }
    double leading() const { return m_leading; }

    // Advance of a character that lays out alone: drawn by this font itself,
    // left to right, no shaping, the line height of the font. Negative for
    // any other character.
    double simpleAdvance(char16_t c) const
    {
        const double *page = m_pages[c >> 8].get();
        if (page) {
            const double v = page[c & 0xFF];
            if (v == v)
                return v;
        }
        return computeSimpleAdvance(c);
    }

private:
    double computeSimpleAdvance(char16_t c) const;

    QFont m_qfont;
    double m_pointSize = 0;
    double m_ascent = 0;
    double m_descent = 0;
    double m_leading = 0;
    // Pages of 256 characters, each character found when first asked for (NaN until
    // then): a paragraph of thousands of fonts asks few of each.
    mutable std::array<std::unique_ptr<double[]>, 256> m_pages;
};

const FontInfo &fontInfo(const Font &font);
// The font of a run's attributes (the default font when it has none).
const FontInfo &fontInfoForAttributes(const AttributedString::Attributes &attributes);

// Whether a run's attributes leave line metrics to its font alone (no
// paragraph spacing, indents, line height changes, kerning or raised text).
bool attributesKeepFontMetrics(const AttributedString::Attributes &attributes, const Font **font,
                               TextAlignment *alignment);

struct LayoutOptions {
    double containerWidth = std::numeric_limits<double>::infinity();
    double containerHeight = std::numeric_limits<double>::infinity();
    double lineFragmentPadding = 0;
    bool usesFontLeading = true;
    // Unwrapped: each paragraph is one line whatever its style says.
    bool wraps = true;
    // Replace the paragraph styles' own.
    std::optional<TextAlignment> alignment;
    std::optional<LineBreakMode> lineBreakMode;
    // Wrapped paragraphs longer than this are laid out in pieces of about
    // half as many characters, each starting at a line's start.
    qsizetype longParagraph = 65536;
    // The pieces of a long paragraph of simple text are laid out ahead in
    // other threads, at the starts foreseen for them; each is used only once
    // the piece before it shows it starts there, so lines are the same either way.
    bool piecesAhead = true;

    bool operator==(const LayoutOptions &) const = default;
};

struct Line {
    qsizetype paragraph = 0;
    // The piece of the paragraph laid out on its own, and the line's index
    // in that piece's QTextLayout; -1 for a line without glyphs.
    int piece = 0;
    int layoutLine = -1;
    // Characters on the line, the paragraph's terminator included on its last line.
    Range characters;
    QRectF fragment;
    QRectF used;
    double baseline = 0;
};

// For tests: how many format ranges the cutting of paragraphs into pieces has looked at
// since the program started.
qint64 formatRangesLookedAt();
// For tests: called after each piece of a paragraph laid out in pieces (none: nothing).
void setAfterPieceSeam(std::function<void()> afterPiece);

class TextLines {
public:
    TextLines();
    ~TextLines();

    void layOut(const AttributedString &text, const LayoutOptions &options);

    const AttributedString &text() const { return m_text; }
    const std::vector<Line> &lines() const { return m_lines; }
    QRectF usedRect() const { return m_usedRect; }
    // Characters laid into the container.
    Range laidCharacters() const { return m_laid; }

    // Index of the line holding a character (the last line for the end of
    // the text), -1 when none does.
    qsizetype lineForCharacter(qsizetype index) const;
    // x of a character's leading edge on its line, in container coordinates.
    double xForCharacter(const Line &line, qsizetype index) const;
    qsizetype characterForX(const Line &line, double x, double *fraction) const;

    // Drawing with the container's origin at origin; only lines meeting the
    // painter's visible area. temporary holds drawing-only attributes over the
    // same text (may be null).
    void drawBackground(QPainter &painter, Range range, QPointF origin, const AttributedString *temporary) const;
    void drawGlyphs(QPainter &painter, Range range, QPointF origin, const AttributedString *temporary) const;

private:
    struct Piece;
    struct Paragraph;
    // The QTextLayout line of a line with glyphs, and where its layout's
    // text starts in the whole text.
    QTextLine textLineOf(const Line &line, qsizetype *offset) const;
    struct ParagraphShape;
    // Each lays lines out from y down, and sets full once the next line does not fit.
    void layOutParagraph(Paragraph &paragraph, const LayoutOptions &options, double &y, bool &full);
    void placeEmptyLine(const Paragraph &paragraph, const LayoutOptions &options, double &y, bool &full);
    ParagraphShape shapeOf(const Paragraph &paragraph, const AttributedString::Attributes &firstAttributes,
                           Range firstRun, const LayoutOptions &options) const;
    void placePieces(Paragraph &paragraph, const ParagraphShape &shape, double &y, bool &full);
    // Places the first count lines of a piece starting at character at of the paragraph, the
    // first of them the paragraph's line firstLine; returns how many fitted.
    int placeLines(const Paragraph &paragraph, const ParagraphShape &shape, QTextLayout &layout, qsizetype at,
                   int count, int firstLine, double &y, bool &full);
    bool hasRoomFor(double y, double height, const LayoutOptions &options) const;
    std::pair<qsizetype, qsizetype> visibleLines(QPainter &painter, QPointF origin) const;

    AttributedString m_text;
    std::vector<std::unique_ptr<Paragraph>> m_paragraphs;
    std::vector<Line> m_lines;
    QRectF m_usedRect;
    Range m_laid{0, 0};
    double m_maxLineHeight = 0;
};

} // namespace platform::textlayout
