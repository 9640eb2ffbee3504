#pragma once

// The field editor's document layout while a paragraph is long: Qt's own
// lays a paragraph out as one QTextLayout, which itemizes, breaks and shapes
// all of it again after every key. This one keeps a long paragraph in pieces
// that each start at a line's start, and lays out again only the pieces from
// the line before a change until a piece ends where an old one began.
// Short paragraphs are laid out into their blocks' own layouts, as Qt does.

#include <QAbstractTextDocumentLayout>
#include <QBasicTimer>
#include <QTextBlock>
#include <QTextLayout>

#include <cstdint>
#include <memory>
#include <vector>

class QPaintDevice;

namespace platform::ui {

// A line of a document found by position, whichever layout holds it.
struct DocumentLine {
    QTextLine line; // invalid when none
    // Document position of the first character of the line's QTextLayout.
    int layoutStart = 0;
    // Where the line's QTextLayout is drawn.
    QPointF origin;
    // The line ends its paragraph.
    bool lastInBlock = false;
};

class LongParagraphLayout final : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    // Paragraphs longer than this make a document need this layout.
    static constexpr int LongParagraph = 8192;
    // Characters laid out at once for a piece of a long paragraph.
    static constexpr int PieceLength = 2048;
    // Characters laid out after a change's own lines before what it pushes
    // along waits: the rest is laid out between events, or when it is drawn
    // or asked about.
    static constexpr int LaidAtOnce = 2 * PieceLength;

    explicit LongParagraphLayout(QTextDocument *document);
    ~LongParagraphLayout() override;

    static bool hasLongParagraph(const QTextDocument &document);
    // Whether this layout shows the document as Qt's own does: what it does
    // not reproduce (tables, frames, images, lists, right-to-left or
    // justified text, set line heights, composed text in a long paragraph,
    // a long paragraph in several formats, with formats laid over it or with
    // characters other than simple ones,
    // unwrapped text) keeps Qt's layout.
    // scanText: also read every character of a long paragraph (else the
    // caller has read what changed).
    static bool suits(const QTextDocument &document, const QPaintDevice *device, bool scanText = true);
    static bool blockSuits(const QTextBlock &block, bool scanText = true);
    // Whether the document still suits after a change of [from, from +
    // added) to a document that suited: what the change brought is looked
    // at, with the paragraphs it touches (their characters are the
    // caller's to read).
    static bool changeSuits(const QTextDocument &document, const QPaintDevice *device, int from, int added);
    // Fragments, characters and formats the checks above have looked at so
    // far: what choosing the layout at a change costs.
    static std::uint64_t suitabilityWork();
    // Selections looked at by paints so far, once per paragraph and once per
    // piece drawn: what the selections handed to a paint cost.
    static std::uint64_t selectionsDrawn();
    // Characters a long paragraph may hold: Latin text, whose items Qt ends
    // only where formats change and every so many characters, so that a
    // piece is shaped in the items the whole paragraph is shaped in (other
    // scripts, directions, tabs and line separators end items too).
    static bool isSimpleCharacter(QChar c)
    {
        const char16_t u = c.unicode();
        return (u >= 0x20 && u < 0x7F) || (u >= 0xA1 && u <= 0x24F && u != 0xAD) || (u >= 0x2010 && u <= 0x2027)
            || (u >= 0x2030 && u <= 0x205E) || u == 0x20AC;
    }

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    // False while a change waits to be laid out (at the next question or paint).
    bool isLaidOut() const { return !m_dirty; }
    // False while text after a change waits to be laid out; the document's
    // size is then the one it will have as far as that text is concerned.
    bool isSettled() const;
    // The line holding a position (the line it starts at a wrap).
    DocumentLine lineForPosition(int position) const;
    // The line `delta` lines after (before, when negative) the one holding
    // position; invalid past the first or last line.
    DocumentLine lineAfter(int position, int delta) const;
    // The format of the character at a position, found by search: a cursor
    // set there would lay out the paragraph's own layout, whole.
    QTextCharFormat characterFormat(int position) const
    {
        return const_cast<LongParagraphLayout *>(this)->format(position);
    }
    // Grapheme steps within a paragraph, as the block's own layout would give.
    int nextCursorPosition(int position, QTextLayout::CursorMode mode) const;
    int previousCursorPosition(int position, QTextLayout::CursorMode mode) const;

protected:
    void documentChanged(int from, int removed, int added) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // The paragraph's own format and layout, without its characters' formats.
    static bool blockItselfSuits(const QTextBlock &block);
    struct Piece;
    struct Block;
    struct Change;
    // Lays the document out whole when next asked.
    void markDirty();
    void reportSize();
    void layOutAll() const;
    void layOutBlock(const QTextBlock &block, Block &laid, Block *old, int changeAt, int removed,
                     int added) const;
    // Lays out the block's pieces from `at`, using the old ones where it meets them.
    void layOutPieces(const QTextBlock &block, Block &laid, std::vector<Piece> was, int at,
                      const Change *change) const;
    // Lays out some of what waits in block `index`: `budget` characters more.
    void layOutWaiting(size_t index, int budget) const;
    // Lays out what waits above `y`, or before `position`.
    void settleAbove(double y) const;
    void settleBefore(int position) const;
    // What was laid out from `top` down outside the layout between events is asked to be
    // repainted at the next turn.
    void askRepaintOfLaid(double top) const;
    void place() const;
    const Block *blockRecord(const QTextBlock &block) const;

    mutable std::vector<std::unique_ptr<Block>> m_blocks;
    mutable bool m_dirty = true;
    mutable QSizeF m_size;
    // The size last told in documentSizeChanged.
    QSizeF m_reportedSize;
    bool m_sizeReportQueued = false;
    // Lays out what waits, between events.
    mutable QBasicTimer m_waiting;
    // Laid out for a question or a paint (whose clip may not hold it): asked to be
    // repainted at the next turn.
    mutable QRectF m_laidUnasked;
};

} // namespace platform::ui
