#include "platform/ui/LongParagraphLayout.h"

#include "platform/text/BlockFragments.h"

#include <QPainter>
#include <QStyle>
#include <QPaintDevice>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextCursor>
#include <QTextList>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

namespace platform::ui {

namespace {

// Qt's document layout keeps lengths in 1/64 units.
qint64 fixed(double v)
{
    return qRound64(v * 64.0);
}

double real(qint64 v)
{
    return double(v) / 64.0;
}

// Where an unkept line of a piece is put: below any clip (QTextLayout keeps
// positions in 26.6 fixed point in an int).
constexpr double OutOfSight = 4.0e6;

// The line of a layout holding a position, found by halving over its first `lines` lines.
int lineIndexAt(const QTextLayout &layout, int lines, int position)
{
    int low = 0, high = lines - 1;
    if (high < 0)
        return -1;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (layout.lineAt(middle).textStart() <= position)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

// Qt shapes a paragraph's runs of one format in items of at most this many
// characters, counted from each run's start; no kerning joins two items.
constexpr int ShapedItemLength = 4096;

// Room laid out past an item's end near a piece's start: a line or two.
constexpr int ShortWindow = 256;

// The characters of a block by its runs of one format (a block's fragments,
// as its iterator gives them), listed once for all the pieces laid out after a
// change. A run's text is read only when a piece needs it: it is a copy of it whole.
class BlockText {
public:
    explicit BlockText(const QTextBlock &block) : m_block(block) {}

    // The characters [from, to), with their formats from `from`: one range
    // a run, as Qt ends an item only where the format changes.
    QString text(int from, int to, QList<QTextLayout::FormatRange> *formats)
    {
        QString text;
        text.reserve(to - from);
        for (auto run = runAt(from); run != m_runs.end() && run->start < to; ++run) {
            if (run->end <= from)
                continue;
            if (!run->read) {
                run->text = run->fragment.text();
                run->read = true;
            }
            const int a = std::max(run->start, from), b = std::min(run->end, to);
            text += QStringView(run->text).mid(a - run->start, b - a);
            if (formats)
                formats->append({a - from, b - a, run->fragment.charFormat()});
        }
        return text;
    }

    // Empty ranges at the places in [from, to) where the whole paragraph's
    // layout ends an item, so that a piece is shaped in the same items.
    QList<QTextLayout::FormatRange> itemBoundaries(int from, int to)
    {
        QList<QTextLayout::FormatRange> ranges;
        // Only a run longer than an item is cut inside.
        for (auto run = runAt(from); run != m_runs.end() && run->start < to; ++run) {
            if (run->end - run->start <= ShapedItemLength || run->end <= from)
                continue;
            int k = run->start + ShapedItemLength;
            if (k < from)
                k += ((from - k) / ShapedItemLength) * ShapedItemLength;
            for (; k < std::min(run->end, to); k += ShapedItemLength)
                if (k > from)
                    ranges.append({k - from, 0, QTextCharFormat()});
        }
        return ranges;
    }

private:
    struct Run {
        // From the block's start.
        int start;
        int end;
        QTextFragment fragment;
        QString text;
        bool read = false;
    };

    // The run holding `from`, the runs listed first.
    std::vector<Run>::iterator runAt(int from)
    {
        if (!m_listed) {
            m_listed = true;
            const int base = m_block.position();
            qt::forEachFragment(m_block, [&](const QTextFragment &fragment, int position) {
                m_runs.push_back({position - base, position - base + fragment.length(), fragment, QString()});
                return true;
            });
        }
        auto run = std::upper_bound(m_runs.begin(), m_runs.end(), from,
                                    [](int at, const Run &r) { return at < r.start; });
        return run == m_runs.begin() ? run : run - 1;
    }

    QTextBlock m_block;
    std::vector<Run> m_runs;
    bool m_listed = false;
};

// The formats laid over the block's layout (the plainer style where a face
// lacks glyphs) that meet [from, to), from `from`.
QList<QTextLayout::FormatRange> overlaidFormats(const QTextBlock &block, int from, int to)
{
    QList<QTextLayout::FormatRange> ranges;
    const QTextLayout *layout = block.layout();
    if (!layout)
        return ranges;
    for (const QTextLayout::FormatRange &r : layout->formats()) {
        const int a = std::max(r.start, from), b = std::min(r.start + r.length, to);
        if (a < b)
            ranges.append({a - from, b - a, r.format});
    }
    return ranges;
}

// Where a paragraph's lines go across, as Qt's layout puts them (1/64).
struct LineBounds {
    qint64 left = 0;
    qint64 right = 0;
    qint64 indent = 0;
};

LineBounds lineBounds(const QTextBlockFormat &format, qint64 width, qint64 indent)
{
    return {fixed(format.leftMargin()), width - fixed(format.rightMargin()), indent};
}

// Lays out the lines of a layout, all kept for now. Returns their count.
int layLines(QTextLayout &layout, bool blockStart, const LineBounds &bounds)
{
    layout.beginLayout();
    qint64 y = 0;
    for (int i = 0;; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        qint64 left = bounds.left;
        if (blockStart && i == 0)
            left += bounds.indent;
        line.setLineWidth(real(bounds.right - left));
        line.setPosition(QPointF(real(left), real(y)));
        y += fixed(line.height());
    }
    layout.endLayout();
    return layout.lineCount();
}

// Keeps the first `count` lines of a layout: the rest are put out of
// sight. Answers their height and extent.
void keepLines(QTextLayout &layout, int count, qint64 *height, double *xmin, double *xmax)
{
    *height = 0;
    *xmin = 1e300;
    *xmax = -1e300;
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        if (i >= count) {
            line.setPosition(QPointF(0, OutOfSight));
            continue;
        }
        *height += fixed(line.height());
        *xmin = std::min(*xmin, line.x());
        *xmax = std::max(*xmax, line.x() + std::max(line.width(), line.naturalTextWidth()));
    }
}

bool sameOption(const QTextOption &a, const QTextOption &b)
{
    return a.wrapMode() == b.wrapMode() && a.alignment() == b.alignment() && a.flags() == b.flags()
        && a.tabStopDistance() == b.tabStopDistance() && a.tabs() == b.tabs()
        && a.useDesignMetrics() == b.useDesignMetrics() && a.textDirection() == b.textDirection();
}

} // namespace

struct LongParagraphLayout::Piece {
    // First character, from the block's start.
    int offset = 0;
    // Its first `lines` lines are its own; the last one laid out starts the next piece.
    int lines = 0;
    // Characters of its own lines.
    int length = 0;
    // Top from the block's top, and height of its lines (1/64).
    qint64 top = 0;
    qint64 height = 0;
    double left = 0;
    double right = 0;
    std::unique_ptr<QTextLayout> layout;
    QList<QTextLayout::FormatRange> overlaid;
    QList<QTextLayout::FormatRange> items;
    // Laid out by the last change.
    bool fresh = false;
};

struct LongParagraphLayout::Block {
    bool inPieces = false;
    int length = 0;
    qint64 top = 0;
    qint64 height = 0;
    double x = 0;
    double left = 0;
    double right = 0;
    double topMargin = 0;
    double bottomMargin = 0;
    // What the lines were laid out for: a change of it lays out all again.
    QTextOption option;
    qint64 width = 0;
    qint64 indent = 0;
    QFont font;
    std::vector<Piece> pieces;
    // Where the text a change pushed along starts to wait to be laid out:
    // the pieces after it are the old ones, their lines as they were. -1
    // when nothing waits.
    int pendingAt = -1;

    // The first of the old pieces after the waiting text.
    std::vector<Piece>::iterator stalePieces()
    {
        return std::upper_bound(pieces.begin(), pieces.end(), pendingAt,
                                [](int at, const Piece &piece) { return at < piece.offset; });
    }
};

struct LongParagraphLayout::Change {
    // Where the old text after it starts, and how much longer it made the text.
    int end = 0;
    int delta = 0;
    // Laid out whatever it costs up to here; then this many characters more
    // at most before the rest waits.
    int settled = 0;
    int budget = 0;
};

LongParagraphLayout::LongParagraphLayout(QTextDocument *document) : QAbstractTextDocumentLayout(document) {}

LongParagraphLayout::~LongParagraphLayout() = default;

bool LongParagraphLayout::hasLongParagraph(const QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.length() > LongParagraph)
            return true;
    return false;
}

namespace {

std::uint64_t s_suitabilityWork = 0;
std::uint64_t s_selectionsDrawn = 0;

bool charFormatSuits(const QTextCharFormat &format)
{
    return !format.isImageFormat() && format.objectType() == QTextFormat::NoObject
        && format.verticalAlignment() == QTextCharFormat::AlignNormal;
}

// The document's own settings: Qt scales margins to the device's resolution
// against 96 dots per inch, and frames are not laid out in pieces.
bool documentSuits(const QTextDocument &document, const QPaintDevice *device)
{
    if (!device || device->logicalDpiY() != 96 || document.textWidth() <= 0)
        return false;
    return document.rootFrame()->childFrames().isEmpty();
}

// Whether the formats of the block's fragments that meet [from, to) suit, and with
// scanText their characters. A paragraph of many runs may repeat few formats or hold
// thousands: each is looked at once.
bool fragmentsSuit(const QTextBlock &block, int from, int to, bool scanText)
{
    std::unordered_set<int> seen;
    bool suitable = true;
    qt::forEachFragment(block, [&](const QTextFragment &fragment, int position) {
        ++s_suitabilityWork;
        if (position >= to)
            return false;
        if (position + fragment.length() <= from)
            return true;
        if (scanText) {
            const QString text = fragment.text();
            for (const QChar c : text)
                if (!LongParagraphLayout::isSimpleCharacter(c))
                    return suitable = false;
        }
        if (seen.insert(fragment.charFormatIndex()).second)
            suitable = charFormatSuits(fragment.charFormat());
        return suitable;
    });
    return suitable;
}

} // namespace

std::uint64_t LongParagraphLayout::suitabilityWork()
{
    return s_suitabilityWork;
}

std::uint64_t LongParagraphLayout::selectionsDrawn()
{
    return s_selectionsDrawn;
}

bool LongParagraphLayout::blockItselfSuits(const QTextBlock &block)
{
    const QTextBlockFormat format = block.blockFormat();
    if (block.textList() || format.indent() != 0 || format.background().style() != Qt::NoBrush
        || format.lineHeightType() != QTextBlockFormat::SingleHeight || format.nonBreakableLines()
        || format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth) || format.pageBreakPolicy() != 0
        || format.hasProperty(QTextFormat::BlockMarker))
        return false;
    const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
    if (format.hasProperty(QTextFormat::BlockAlignment) && (align & Qt::AlignJustify))
        return false;
    Qt::LayoutDirection direction = format.layoutDirection();
    if (direction != Qt::LeftToRight && block.textDirection() != Qt::LeftToRight)
        return false;
    if (const QTextLayout *layout = block.layout(); layout && !layout->preeditAreaText().isEmpty()
                                                    && block.length() > LongParagraph)
        return false;
    // A long paragraph is laid out in pieces only with no formats laid over
    // it: a piece is then shaped in the items Qt shapes the whole paragraph
    // in, which end where the format changes.
    const bool longBlock = block.length() > LongParagraph;
    return !(longBlock && block.layout() && !block.layout()->formats().isEmpty());
}

bool LongParagraphLayout::blockSuits(const QTextBlock &block, bool scanText)
{
    if (!blockItselfSuits(block))
        return false;
    const bool longBlock = block.length() > LongParagraph;
    return fragmentsSuit(block, block.position(), block.position() + block.length(), longBlock && scanText);
}

bool LongParagraphLayout::changeSuits(const QTextDocument &document, const QPaintDevice *device, int from, int added)
{
    if (!documentSuits(document, device))
        return false;
    // A key's few characters are looked at one by one: walking a paragraph's
    // fragments up to them costs what the paragraph holds.
    constexpr int FewCharacters = 256;
    const int end = from + added;
    QTextBlock block = document.findBlock(from);
    if (!block.isValid())
        block = document.lastBlock();
    for (; block.isValid() && block.position() <= end; block = block.next()) {
        ++s_suitabilityWork;
        if (!blockItselfSuits(block))
            return false;
        const int a = std::max(from, block.position());
        const int b = std::min(end, block.position() + block.length() - 1);
        if (b - a <= FewCharacters) {
            QTextCursor cursor(const_cast<QTextDocument *>(&document));
            QTextCharFormat previous;
            for (int i = a; i < b; ++i) {
                ++s_suitabilityWork;
                // The format of the character before the cursor: i + 1 is inside the block.
                cursor.setPosition(i + 1);
                const QTextCharFormat format = cursor.charFormat();
                if ((i == a || format != previous) && !charFormatSuits(format))
                    return false;
                previous = format;
            }
            continue;
        }
        if (!fragmentsSuit(block, a, b, false))
            return false;
    }
    return true;
}

bool LongParagraphLayout::suits(const QTextDocument &document, const QPaintDevice *device, bool scanText)
{
    if (!documentSuits(document, device))
        return false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (!blockSuits(block, scanText))
            return false;
    return true;
}

void LongParagraphLayout::documentChanged(int from, int removed, int added)
{
    QTextDocument *doc = document();
    const qsizetype oldCount = qsizetype(m_blocks.size());
    const int newCount = doc->blockCount();
    if (m_dirty || oldCount == 0) {
        markDirty();
        return;
    }
    const QSizeF oldSize = m_size;
    QTextBlock first = doc->findBlock(std::max(0, from));
    if (!first.isValid())
        first = doc->lastBlock();
    QTextBlock last = doc->findBlock(from + added);
    if (!last.isValid())
        last = doc->lastBlock();
    const int firstIndex = first.blockNumber();
    const int lastNew = last.blockNumber();
    const qsizetype lastOld = lastNew - (newCount - oldCount);
    if (firstIndex > lastNew || lastOld < firstIndex || lastOld >= oldCount) {
        layOutAll();
        emit update();
        if (m_size != oldSize)
            reportSize();
        return;
    }
    const qint64 oldTop = m_blocks[size_t(firstIndex)]->top;
    std::vector<std::unique_ptr<Block>> old;
    for (qsizetype i = firstIndex; i <= lastOld; ++i)
        old.push_back(std::move(m_blocks[size_t(i)]));
    m_blocks.erase(m_blocks.begin() + firstIndex, m_blocks.begin() + lastOld + 1);
    std::vector<std::unique_ptr<Block>> laid;
    const bool inPlace = old.size() == 1 && firstIndex == lastNew
        && old.front()->length + (added - removed) == first.length() && from >= first.position();
    // A change over the whole block (a new look for all of it) lays it out whole too.
    const bool wholeBlock = from <= first.position() && std::min(removed, added) >= first.length() - 1;
    if (!inPlace || wholeBlock) {
        // Laid out again whole: not before it is asked for, so that the several
        // changes of setting a text and its look lay it out once.
        m_blocks.insert(m_blocks.begin() + firstIndex, std::make_move_iterator(old.begin()),
                        std::make_move_iterator(old.end()));
        markDirty();
        return;
    }
    for (QTextBlock block = first;; block = block.next()) {
        auto record = std::make_unique<Block>();
        if (inPlace)
            layOutBlock(block, *record, old.front().get(), from - first.position(), removed, added);
        else
            layOutBlock(block, *record, nullptr, -1, 0, 0);
        laid.push_back(std::move(record));
        if (block == last)
            break;
    }
    m_blocks.insert(m_blocks.begin() + firstIndex, std::make_move_iterator(laid.begin()),
                    std::make_move_iterator(laid.end()));
    place();
    Block &changed = *m_blocks[size_t(firstIndex)];
    double top = real(std::min(oldTop, changed.top));
    if (!inPlace) {
        emit update(QRectF(0, top, 1.0e9, 1.0e9));
    } else {
        // Only the pieces laid out again, unless the lines after them moved.
        top = real(changed.top);
        qint64 from64 = changed.height, to64 = 0;
        for (Piece &piece : changed.pieces)
            if (piece.fresh) {
                from64 = std::min(from64, piece.top);
                to64 = std::max(to64, piece.top + piece.height);
                piece.fresh = false;
            }
        if (!changed.inPieces || m_size != oldSize || from64 > to64)
            emit update(QRectF(0, top, 1.0e9, 1.0e9));
        else
            emit update(QRectF(0, top + real(from64), 1.0e9, real(to64 - from64)));
    }
    if (changed.pendingAt >= 0)
        m_waiting.start(0, this);
    if (m_size != oldSize)
        reportSize();
}

bool LongParagraphLayout::isSettled() const
{
    if (m_dirty)
        return false;
    for (const auto &block : m_blocks)
        if (block->pendingAt >= 0)
            return false;
    return true;
}

void LongParagraphLayout::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_waiting.timerId()) {
        QAbstractTextDocumentLayout::timerEvent(event);
        return;
    }
    if (!m_laidUnasked.isNull())
        emit update(std::exchange(m_laidUnasked, QRectF()));
    // A layout of everything to come leaves nothing waiting.
    if (m_dirty) {
        m_waiting.stop();
        return;
    }
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        if (m_blocks[i]->pendingAt < 0)
            continue;
        const double top = real(m_blocks[i]->top);
        layOutWaiting(i, LaidAtOnce);
        place();
        emit update(QRectF(0, top, 1.0e9, 1.0e9));
        break;
    }
    if (!isSettled())
        return;
    m_waiting.stop();
    if (m_size != m_reportedSize)
        reportSize();
}

void LongParagraphLayout::layOutWaiting(size_t index, int budget) const
{
    Block &record = *m_blocks[index];
    const int at = record.pendingAt;
    if (at < 0)
        return;
    // The old pieces after the waiting text are met again where its lines
    // end where one of them starts.
    const auto stale = record.stalePieces();
    std::vector<Piece> was(std::make_move_iterator(stale), std::make_move_iterator(record.pieces.end()));
    record.pieces.erase(stale, record.pieces.end());
    Change change;
    change.settled = at;
    change.budget = budget;
    layOutPieces(document()->findBlockByNumber(int(index)), record, std::move(was), at, &change);
    for (Piece &piece : record.pieces)
        piece.fresh = false;
}

void LongParagraphLayout::askRepaintOfLaid(double top) const
{
    m_laidUnasked |= QRectF(0, top, 1.0e9, 1.0e9);
    m_waiting.start(0, const_cast<LongParagraphLayout *>(this));
}

void LongParagraphLayout::settleAbove(double y) const
{
    if (m_dirty)
        layOutAll();
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        Block &record = *m_blocks[i];
        while (record.pendingAt >= 0) {
            // The waiting text is drawn from the first old piece after it.
            const auto stale = record.stalePieces();
            const qint64 waitsAt = record.top + (stale == record.pieces.end() ? record.height : stale->top);
            if (real(waitsAt) > y)
                return;
            askRepaintOfLaid(real(record.top));
            layOutWaiting(i, LaidAtOnce);
            place();
        }
    }
}

void LongParagraphLayout::settleBefore(int position) const
{
    if (m_dirty)
        layOutAll();
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid() || size_t(block.blockNumber()) >= m_blocks.size())
        return;
    Block &record = *m_blocks[size_t(block.blockNumber())];
    bool laid = false;
    while (record.pendingAt >= 0 && record.pendingAt <= position - block.position()) {
        layOutWaiting(size_t(block.blockNumber()), LaidAtOnce);
        laid = true;
    }
    if (laid) {
        askRepaintOfLaid(real(record.top));
        place();
    }
}

void LongParagraphLayout::reportSize()
{
    m_reportedSize = m_size;
    emit documentSizeChanged(m_size);
}

void LongParagraphLayout::markDirty()
{
    m_dirty = true;
    emit update();
    if (m_sizeReportQueued)
        return;
    // Whoever follows the size hears of it at the next turn, as after a
    // layout of Qt's own that runs on a timer.
    m_sizeReportQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_sizeReportQueued = false;
            const QSizeF reported = m_reportedSize;
            if (documentSize() != reported)
                reportSize();
        },
        Qt::QueuedConnection);
}

void LongParagraphLayout::layOutAll() const
{
    m_blocks.clear();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        auto record = std::make_unique<Block>();
        layOutBlock(block, *record, nullptr, -1, 0, 0);
        m_blocks.push_back(std::move(record));
    }
    m_dirty = false;
    place();
}

void LongParagraphLayout::layOutBlock(const QTextBlock &block, Block &laid, Block *old, int changeAt,
                                      int removed, int added) const
{
    QTextDocument *doc = document();
    const QTextBlockFormat format = block.blockFormat();
    const double margin = doc->documentMargin();
    laid.x = margin;
    laid.length = block.length();
    laid.topMargin = format.topMargin();
    laid.bottomMargin = format.bottomMargin();
    laid.width = fixed(doc->textWidth() - 2 * margin);
    laid.font = doc->defaultFont();

    QTextOption option = doc->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    option.setTabs(format.tabPositions());
    Qt::Alignment align = doc->defaultTextOption().alignment();
    if (format.hasProperty(QTextFormat::BlockAlignment))
        align = format.alignment();
    option.setAlignment(QStyle::visualAlignment(Qt::LeftToRight, align));
    laid.option = option;
    laid.indent = fixed(format.textIndent());

    const LineBounds bounds = lineBounds(format, laid.width, laid.indent);
    const int length = block.length() - 1;
    if (length <= LongParagraph) {
        QTextLayout *layout = block.layout();
        layout->setTextOption(option);
        double xmin = 0, xmax = 0;
        qint64 height = 0;
        keepLines(*layout, layLines(*layout, true, bounds), &height, &xmin, &xmax);
        laid.inPieces = false;
        laid.height = height;
        laid.left = xmin;
        laid.right = xmax;
        return;
    }
    laid.inPieces = true;
    const bool reuse = old && old->inPieces && changeAt >= 0 && old->width == laid.width && sameOption(old->option, option)
        && old->indent == laid.indent && old->font == laid.font && !old->pieces.empty();
    if (!reuse) {
        layOutPieces(block, laid, {}, 0, nullptr);
        return;
    }
    // From the piece holding the line before the change: a change may pull
    // a word up onto it.
    std::vector<Piece> &was = old->pieces;
    qsizetype p = std::upper_bound(was.begin(), was.end(), changeAt,
                                   [](int at, const Piece &piece) { return at < piece.offset; })
        - was.begin() - 1;
    p = std::max<qsizetype>(p, 0);
    if (old->pendingAt >= 0 && changeAt >= old->pendingAt) {
        // In the text that waits: its old pieces' lines start where lines
        // started before, not where they start now. From the last piece laid out.
        while (p > 0 && was[size_t(p)].offset >= old->pendingAt)
            --p;
    } else {
        const int line = lineIndexAt(*was[size_t(p)].layout, was[size_t(p)].lines, changeAt - was[size_t(p)].offset);
        if (line <= 0 && p > 0)
            --p;
    }
    for (qsizetype i = 0; i < p; ++i)
        laid.pieces.push_back(std::move(was[size_t(i)]));
    const int at = was[size_t(p)].offset;
    was.erase(was.begin(), was.begin() + p + 1);
    Change change;
    change.end = changeAt + removed;
    change.delta = added - removed;
    // What a key pushes along to the paragraph's end is laid out a little at
    // a time after the lines near it.
    change.settled = changeAt + added;
    change.budget = LaidAtOnce;
    layOutPieces(block, laid, std::move(was), at, &change);
}

void LongParagraphLayout::layOutPieces(const QTextBlock &block, Block &laid, std::vector<Piece> was, int at,
                                       const Change *change) const
{
    const QTextBlockFormat format = block.blockFormat();
    const LineBounds bounds = lineBounds(format, laid.width, laid.indent);
    const QTextOption &option = laid.option;
    const QFont font = paintDevice() ? QFont(laid.font, paintDevice()) : laid.font;
    const int length = block.length() - 1;
    const int changeEnd = change ? change->end : 0;
    const int delta = change ? change->delta : 0;
    std::vector<Piece> &pieces = laid.pieces;
    laid.pendingAt = -1;
    qsizetype oldNext = 0;
    int spent = 0;
    // A piece that starts on a line where an item ends is laid out in a
    // short window: such a line is laid out again whenever a change before it
    // moves its text across the item's end.
    BlockText reader(block);
    auto windowAt = [&](int at) {
        const QList<QTextLayout::FormatRange> ahead = reader.itemBoundaries(at, at + PieceLength);
        if (!ahead.isEmpty() && ahead.front().start < ShortWindow)
            return ahead.front().start + ShortWindow;
        return PieceLength;
    };
    int window = windowAt(at);
    while (true) {
        const int to = std::min(length, at + window);
        const bool lastPiece = to == length;
        QList<QTextLayout::FormatRange> ranges;
        const QString text = reader.text(at, to, &ranges);
        Piece piece;
        piece.offset = at;
        piece.overlaid = overlaidFormats(block, at, to);
        ranges += piece.overlaid;
        const QList<QTextLayout::FormatRange> items = reader.itemBoundaries(at, to);
        ranges += items;
        piece.layout = std::make_unique<QTextLayout>(text, font, paintDevice());
        piece.layout->setFormats(ranges);
        piece.layout->setTextOption(option);
        piece.layout->setCacheEnabled(true);
        piece.fresh = true;
        const int laidLines = layLines(*piece.layout, at == 0, bounds);
        // All but the last line, which the window may have cut short; and a
        // line where an item ends gets a piece of its own.
        int kept = lastPiece ? laidLines : laidLines - 1;
        if (!lastPiece && kept > 0 && !items.isEmpty()
            && items.front().start < piece.layout->lineAt(kept).textStart()) {
            const int line = lineIndexAt(*piece.layout, kept, items.front().start);
            kept = line > 0 ? line : 1;
        }
        if (!lastPiece && kept < 1) {
            window *= 2;
            continue;
        }
        keepLines(*piece.layout, kept, &piece.height, &piece.left, &piece.right);
        piece.lines = kept;
        const int next = lastPiece ? length : at + piece.layout->lineAt(piece.lines).textStart();
        piece.length = next - at;
        // The item ends its kept lines are shaped with: a piece can be used
        // again where they are the same.
        piece.items = reader.itemBoundaries(at, next);
        pieces.push_back(std::move(piece));
        if (change && at >= change->settled)
            spent += next - at;
        if (lastPiece)
            break;
        // An old piece holds the same text and lines when it starts where
        // this one ends, after the change, and is shaped in the same items.
        while (oldNext < qsizetype(was.size()) && was[size_t(oldNext)].offset + delta < next)
            ++oldNext;
        int reached = next;
        while (oldNext < qsizetype(was.size()) && was[size_t(oldNext)].offset >= changeEnd
               && was[size_t(oldNext)].offset + delta == reached) {
            Piece &candidate = was[size_t(oldNext)];
            const int b = reached + candidate.length;
            if (overlaidFormats(block, reached, b) != candidate.overlaid
                || reader.itemBoundaries(reached, b) != candidate.items)
                break;
            candidate.offset = reached;
            pieces.push_back(std::move(candidate));
            reached = b;
            ++oldNext;
        }
        if (reached == length)
            break;
        if (reached == next && change && next >= change->settled && spent >= change->budget) {
            // The rest waits: the old pieces past here stand in for it, as
            // they were, until it is laid out.
            laid.pendingAt = next;
            for (; oldNext < qsizetype(was.size()); ++oldNext)
                if (was[size_t(oldNext)].offset + delta > next) {
                    Piece &stale = was[size_t(oldNext)];
                    stale.offset += delta;
                    stale.fresh = false;
                    pieces.push_back(std::move(stale));
                }
            break;
        }
        at = reached;
        window = windowAt(at);
    }
    qint64 y = 0;
    laid.left = 1e300;
    laid.right = -1e300;
    for (Piece &piece : pieces) {
        piece.top = y;
        y += piece.height;
        laid.left = std::min(laid.left, piece.left);
        laid.right = std::max(laid.right, piece.right);
    }
    laid.height = y;
}

void LongParagraphLayout::place() const
{
    QTextDocument *doc = document();
    const qint64 margin = fixed(doc->documentMargin());
    qint64 y = margin;
    double width = 0;
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        Block &block = *m_blocks[i];
        // The first block's top margin is not laid out, as in Qt's layout.
        if (i > 0)
            y += fixed(std::max(block.topMargin, m_blocks[i - 1]->bottomMargin));
        block.top = y;
        y += block.height;
        width = std::max(width, block.x + block.right);
        const double blockY = real(block.top);
        if (!block.inPieces) {
            continue;
        }
        for (const Piece &piece : block.pieces)
            piece.layout->setPosition(QPointF(block.x, blockY + real(piece.top)));
    }
    y += margin;
    // Short blocks' layouts sit where Qt's own would.
    QTextBlock block = doc->begin();
    for (size_t i = 0; i < m_blocks.size() && block.isValid(); ++i, block = block.next())
        if (!m_blocks[i]->inPieces)
            block.layout()->setPosition(QPointF(m_blocks[i]->x, real(m_blocks[i]->top)));
    m_size = QSizeF(std::max(doc->textWidth(), width + doc->documentMargin()), real(y));
}

const LongParagraphLayout::Block *LongParagraphLayout::blockRecord(const QTextBlock &block) const
{
    if (m_dirty)
        layOutAll();
    const int index = block.blockNumber();
    if (index < 0 || index >= int(m_blocks.size()))
        return nullptr;
    return m_blocks[size_t(index)].get();
}

QSizeF LongParagraphLayout::documentSize() const
{
    if (m_dirty)
        layOutAll();
    return m_size;
}

QRectF LongParagraphLayout::frameBoundingRect(QTextFrame *frame) const
{
    if (frame != document()->rootFrame())
        return QRectF();
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF LongParagraphLayout::blockBoundingRect(const QTextBlock &block) const
{
    const Block *record = blockRecord(block);
    if (!record)
        return QRectF();
    // Its top stands once what waits above it is laid out; its height may
    // still grow with what waits in it.
    settleAbove(real(record->top));
    const double width = record->right > record->left ? record->right - record->left : 0;
    return QRectF(record->x, real(record->top), width, real(record->height));
}

void LongParagraphLayout::draw(QPainter *painter, const PaintContext &context)
{
    settleAbove(context.clip.isValid() ? context.clip.bottom() : std::numeric_limits<double>::infinity());
    QTextDocument *doc = document();
    const int cursorWidth = property("cursorWidth").isValid() ? property("cursorWidth").toInt() : 1;
    const QRectF clip = context.clip;
    // Qt draws the root frame's blocks within its margins: what overhangs a
    // line's end past them is cut.
    const double margin = doc->documentMargin();
    const QRectF frame(margin, 0, m_size.width() - 2 * margin, m_size.height());
    const QRectF area = clip.isValid() ? (clip & frame) : frame;
    QTextBlock block = doc->begin();
    for (size_t i = 0; i < m_blocks.size() && block.isValid(); ++i, block = block.next()) {
        const Block &record = *m_blocks[i];
        const double top = real(record.top);
        const double bottom = top + real(record.height);
        if (clip.isValid() && (bottom < clip.top() || top > clip.bottom()))
            continue;
        const int blpos = block.position();
        const int bllen = block.length();
        QList<QTextLayout::FormatRange> selections;
        for (const Selection &range : context.selections) {
            ++s_selectionsDrawn;
            const int selStart = range.cursor.selectionStart() - blpos;
            const int selEnd = range.cursor.selectionEnd() - blpos;
            if (selStart < bllen && selEnd > 0 && selEnd > selStart) {
                selections.append({selStart, selEnd - selStart, range.format});
            } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection)
                       && block.contains(range.cursor.position())) {
                const DocumentLine l = lineForPosition(range.cursor.position());
                if (l.line.isValid())
                    selections.append({l.layoutStart - blpos + l.line.textStart(), std::max(1, l.line.textLength()),
                                       range.format});
            }
        }
        painter->setPen(context.palette.color(QPalette::Text));
        const bool caretHere = context.cursorPosition >= blpos && context.cursorPosition < blpos + bllen;
        if (!record.inPieces) {
            QTextLayout *layout = block.layout();
            const QRectF blockClip(0, top, 1.0e6, bottom - top);
            layout->draw(painter, QPointF(), selections, area & blockClip);
            if (caretHere || (context.cursorPosition < -1 && !layout->preeditAreaText().isEmpty())) {
                int cpos = context.cursorPosition;
                if (cpos < -1)
                    cpos = layout->preeditAreaPosition() - (cpos + 2);
                else
                    cpos -= blpos;
                layout->drawCursor(painter, QPointF(), cpos, cursorWidth);
            }
            continue;
        }
        for (size_t p = 0; p < record.pieces.size(); ++p) {
            const Piece &piece = record.pieces[p];
            const double pieceTop = top + real(piece.top);
            const QRectF pieceClip(0, pieceTop, 1.0e6, real(piece.height));
            if (clip.isValid() && !clip.intersects(pieceClip) && piece.height > 0)
                continue;
            const int pieceEnd = p + 1 < record.pieces.size() ? record.pieces[p + 1].offset : bllen;
            // A selection from before the piece: Qt lays the selection over a
            // line it starts before as a whole line, over one it starts on in
            // whole pixels. The piece's first line is drawn apart with such a
            // selection starting before it; the rest from the piece's start,
            // so that the items past the selection's end are left out as Qt does.
            const QTextLine first = piece.layout->lineAt(0);
            const bool firstIsLast = piece.layout->lineCount() == 1;
            const int firstEnd = first.textStart() + first.textLength() + (firstIsLast ? 1 : 0);
            QList<QTextLayout::FormatRange> own, firstOwn;
            for (const QTextLayout::FormatRange &s : selections) {
                ++s_selectionsDrawn;
                const int a = std::max(s.start, piece.offset);
                const int b = s.start + s.length;
                if (a < b && a < pieceEnd) {
                    own.append({a - piece.offset, b - a, s.format});
                    const bool before = s.start < piece.offset
                        && (b - piece.offset >= firstEnd || s.format.boolProperty(QTextFormat::FullWidthSelection));
                    firstOwn.append(before ? QTextLayout::FormatRange{-1, b - piece.offset + 1, s.format} : own.last());
                }
            }
            const QRectF pieceArea = area & pieceClip;
            if (firstOwn == own || piece.lines < 1) {
                piece.layout->draw(painter, QPointF(), own, pieceArea);
            } else {
                const double split = piece.lines > 1 ? pieceTop + piece.layout->lineAt(1).y() : pieceClip.bottom();
                piece.layout->draw(painter, QPointF(), firstOwn,
                                   pieceArea & QRectF(0, pieceTop, 1.0e6, split - pieceTop));
                if (piece.lines > 1)
                    piece.layout->draw(painter, QPointF(), own,
                                       pieceArea & QRectF(0, split, 1.0e6, pieceClip.bottom() - split));
            }
            const int cpos = context.cursorPosition - blpos;
            if (caretHere && cpos >= piece.offset && (cpos < pieceEnd || p + 1 == record.pieces.size()))
                piece.layout->drawCursor(painter, QPointF(), cpos - piece.offset, cursorWidth);
        }
    }
}

int LongParagraphLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    settleAbove(point.y());
    QTextDocument *doc = document();
    int position = 0;
    bool before = true, exact = false, inside = false;
    QTextBlock block = doc->begin();
    for (size_t i = 0; i < m_blocks.size() && block.isValid(); ++i, block = block.next()) {
        const Block &record = *m_blocks[i];
        const double top = real(record.top);
        const double bottom = top + real(record.height);
        if (point.y() < top - record.topMargin) {
            // Before this block: the position found so far stands.
            continue;
        }
        if (point.y() > bottom) {
            position = std::max(position, block.position() + block.length());
            before = false;
            continue;
        }
        // Inside: the lines of the block's layout, or of the piece at the point.
        const QTextLayout *layout = block.layout();
        int lines = 0, base = 0;
        if (record.inPieces) {
            const auto it = std::upper_bound(record.pieces.begin(), record.pieces.end(), fixed(point.y()) - record.top,
                                             [](qint64 y, const Piece &piece) { return y < piece.top; });
            const Piece &piece = it == record.pieces.begin() ? record.pieces.front() : *(it - 1);
            layout = piece.layout.get();
            lines = piece.lines;
            base = piece.offset;
        } else {
            lines = layout->lineCount();
        }
        const QPointF pos = point - layout->position();
        int off = base;
        for (int l = 0; l < lines; ++l) {
            const QTextLine line = layout->lineAt(l);
            const QRectF lr = line.naturalTextRect();
            if (lr.top() > pos.y()) {
                off = std::min(off, base + line.textStart());
            } else if (lr.bottom() <= pos.y()) {
                off = std::max(off, base + line.textStart() + line.textLength());
            } else {
                if (lr.left() <= pos.x() && lr.right() >= pos.x())
                    exact = true;
                off = base
                    + (accuracy == Qt::ExactHit ? line.xToCursor(pos.x(), QTextLine::CursorOnCharacter)
                                                : line.xToCursor(pos.x()));
                break;
            }
        }
        position = block.position() + off;
        inside = true;
        before = false;
        break;
    }
    Q_UNUSED(before);
    if (accuracy == Qt::ExactHit && !(inside && exact))
        return -1;
    const int last = doc->characterCount() - 1;
    return std::clamp(position, 0, std::max(0, last));
}

DocumentLine LongParagraphLayout::lineForPosition(int position) const
{
    settleBefore(position);
    DocumentLine found;
    const QTextBlock block = document()->findBlock(position);
    const Block *record = blockRecord(block);
    if (!record)
        return found;
    const int rel = position - block.position();
    if (!record->inPieces) {
        const QTextLayout *layout = block.layout();
        const int index = lineIndexAt(*layout, layout->lineCount(), rel);
        if (index < 0)
            return found;
        found.line = layout->lineAt(index);
        found.layoutStart = block.position();
        found.origin = layout->position();
        found.lastInBlock = index == layout->lineCount() - 1;
        return found;
    }
    const auto it = std::upper_bound(record->pieces.begin(), record->pieces.end(), rel,
                                     [](int at, const Piece &piece) { return at < piece.offset; });
    const Piece &piece = it == record->pieces.begin() ? record->pieces.front() : *(it - 1);
    const int index = lineIndexAt(*piece.layout, piece.lines, rel - piece.offset);
    if (index < 0)
        return found;
    found.line = piece.layout->lineAt(index);
    found.layoutStart = block.position() + piece.offset;
    found.origin = piece.layout->position();
    found.lastInBlock = &piece == &record->pieces.back() && index == piece.lines - 1;
    return found;
}

DocumentLine LongParagraphLayout::lineAfter(int position, int delta) const
{
    DocumentLine line = lineForPosition(position);
    while (line.line.isValid() && delta != 0) {
        // The next line stands once the text after this one is laid out.
        if (delta > 0)
            settleBefore(line.layoutStart + line.line.textStart() + line.line.textLength());
        QTextBlock block = document()->findBlock(line.layoutStart);
        const Block *record = blockRecord(block);
        const int rel = line.layoutStart - block.position();
        int pieceIndex = 0;
        int lines = 0;
        const QTextLayout *layout = block.layout();
        if (record->inPieces) {
            while (pieceIndex + 1 < int(record->pieces.size()) && record->pieces[size_t(pieceIndex + 1)].offset <= rel)
                ++pieceIndex;
            lines = record->pieces[size_t(pieceIndex)].lines;
            layout = record->pieces[size_t(pieceIndex)].layout.get();
        } else {
            lines = layout->lineCount();
        }
        const int step = delta > 0 ? 1 : -1;
        const int index = line.line.lineNumber() + step;
        DocumentLine next;
        if (index >= 0 && index < lines) {
            next.line = layout->lineAt(index);
            next.layoutStart = line.layoutStart;
            next.origin = layout->position();
        } else if (record->inPieces && pieceIndex + step >= 0 && pieceIndex + step < int(record->pieces.size())) {
            const Piece &piece = record->pieces[size_t(pieceIndex + step)];
            next.line = piece.layout->lineAt(step > 0 ? 0 : piece.lines - 1);
            next.layoutStart = block.position() + piece.offset;
            next.origin = piece.layout->position();
        } else {
            const QTextBlock other = step > 0 ? block.next() : block.previous();
            if (!other.isValid())
                return DocumentLine();
            next = lineForPosition(step > 0 ? other.position() : other.position() + other.length() - 1);
        }
        line = next;
        delta -= step;
    }
    if (line.line.isValid())
        line.lastInBlock = lineForPosition(line.layoutStart + line.line.textStart()).lastInBlock;
    return line;
}

int LongParagraphLayout::nextCursorPosition(int position, QTextLayout::CursorMode mode) const
{
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return position;
    const int end = block.position() + block.length() - 1;
    if (position >= end)
        return std::min(position + 1, document()->characterCount() - 1);
    const DocumentLine line = lineForPosition(position);
    const Block *record = blockRecord(block);
    if (!record || !record->inPieces || !line.line.isValid())
        return block.position() + block.layout()->nextCursorPosition(position - block.position(), mode);
    const QTextLayout *layout = nullptr;
    for (const Piece &piece : record->pieces)
        if (block.position() + piece.offset == line.layoutStart)
            layout = piece.layout.get();
    return line.layoutStart + layout->nextCursorPosition(position - line.layoutStart, mode);
}

int LongParagraphLayout::previousCursorPosition(int position, QTextLayout::CursorMode mode) const
{
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return position;
    if (position <= block.position())
        return std::max(0, position - 1);
    const Block *record = blockRecord(block);
    if (!record || !record->inPieces)
        return block.position() + block.layout()->previousCursorPosition(position - block.position(), mode);
    // The piece holding the character before the position.
    const DocumentLine line = lineForPosition(position - 1);
    const QTextLayout *layout = nullptr;
    for (const Piece &piece : record->pieces)
        if (block.position() + piece.offset == line.layoutStart)
            layout = piece.layout.get();
    return line.layoutStart + layout->previousCursorPosition(position - line.layoutStart, mode);
}

} // namespace platform::ui
