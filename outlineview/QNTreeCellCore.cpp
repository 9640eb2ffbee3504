/*
 * Core of the outline row cell. It places each part of a row at fixed offsets from the frame:
 * number label column, connector path, cap, check box, title, note, note image and branch image.
 * The title is measured and drawn by the inherited text cell, and the note by a second text cell
 * created on first need. Drawing happens inside a clip to the frame. Image getters are virtual and
 * share one process-wide cache keyed by name, so a subclass swaps a whole image set by overriding
 * getters. Heights of the first-line parts come from the associated view's row height, so they are
 * zero when no view is attached.
 */
#include "outlineview/QNTreeCellCore.h"

#include "model/NSImagePrivateCategories.h"
#include "model/NSTextViewPrivateCategories.h"
#include "model/QNExceptionController.h"
#include "outlineview/WLTreeCellUI.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/StringDrawing.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextEdit>

#include <cmath>

using platform::AttributedString;
using platform::Color;
using platform::Font;

namespace {

// Written with negated comparisons so that a NaN width or height counts as empty, along with zero
// and negative sizes.
bool isEmptyRect(const QRectF &r)
{
    return !(r.width() > 0) || !(r.height() > 0);
}

// Whether a wholly contains b (an empty b is never contained).
bool containsRect(const QRectF &a, const QRectF &b)
{
    // Example: a (0,0,10,10) contains b (2,2,8,8), since right 10 ≥ 10 and bottom 10 ≥ 10. A b of
    // zero width is refused by the empty check first.
    if (isEmptyRect(b))
        return false;
    return a.left() <= b.left() && a.top() <= b.top() && a.right() >= b.right() && a.bottom() >= b.bottom();
}

// Whether a and b overlap (never when one is empty).
bool intersectsRect(const QRectF &a, const QRectF &b)
{
    if (isEmptyRect(a) || isEmptyRect(b))
        return false;
    // Strict comparisons, so touching edges do not count as overlap. For a (0,0,10,10) and b
    // (10,0,5,5), 10 < 10 fails.
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

QRectF intersectionRect(const QRectF &a, const QRectF &b)
{
    if (!intersectsRect(a, b))
        return QRectF();
    const double left = std::max(a.left(), b.left());
    const double top = std::max(a.top(), b.top());
    const double right = std::min(a.right(), b.right());
    const double bottom = std::min(a.bottom(), b.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

// Whole units outward; the zero rect for an empty one.
QRectF integralRect(const QRectF &r)
{
    // Example: (1.2, 3.7, 2.0, 1.0) has left 1, top 3, right ceil(3.2)=4 and bottom ceil(4.7)=5,
    // giving (1, 3, 3, 2).
    if (isEmptyRect(r))
        return QRectF();
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    return QRectF(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
}

// The unwrapped width of the text when it is at most limit; nullopt when it
// is wider. Widening prefixes are measured first, so a huge text wider than
// the limit costs about as much as a short one.
std::optional<double> widthNoWiderThan(const AttributedString &text, double limit)
{
    // A negative or NaN limit leaves no room, so no text fits.
    if (!(limit >= 0))
        return std::nullopt;
    const qsizetype length = text.length();
    // Prefix lengths grow 256, 1024, 4096 and so on. A 5000-unit text is measured at 256, 1024 and
    // 4096 units, then in full.
    qsizetype n = 256;
    while (n < length) {
        // When the prefix would end on a high surrogate, one more unit is taken so a surrogate
        // pair is not split.
        if (text.string().at(n - 1).isHighSurrogate())
            ++n;
        // A prefix already wider than the limit is taken to mean the whole text is too, so the
        // full text is never measured.
        const double width = platform::StringDrawing::size(text.attributedSubstringFromRange(platform::Range(0, n))).width();
        if (width > limit)
            return std::nullopt;
        n *= 4;
    }
    // Reached when the text is no longer than the last prefix length tried, or when every prefix
    // fitted.
    const double width = platform::StringDrawing::size(text).width();
    if (width > limit)
        return std::nullopt;
    return width;
}

} // namespace

QNTreeCellCore::QNTreeCellCore()
{
    initCore();
}

QNTreeCellCore::QNTreeCellCore(const QString &text) : QNTextFieldCell(text)
{
    initCore();
}

// Every flag and value is copied except m_isOperateAsRichText, which always starts false in a
// copy.
QNTreeCellCore::QNTreeCellCore(const QNTreeCellCore &other)
    : QNTextFieldCell(other), m_isLeaf(other.m_isLeaf), m_isSelected(other.m_isSelected),
      m_isBranch(other.m_isBranch), m_isExpanded(other.m_isExpanded), m_isOutlineStyle(other.m_isOutlineStyle),
      m_isOpenedInSeparateWindow(other.m_isOpenedInSeparateWindow), m_isHaveNote(other.m_isHaveNote),
      m_isNoteShown(other.m_isNoteShown), m_isShowCheckBox(other.m_isShowCheckBox),
      m_isTextEditing(other.m_isTextEditing), m_isNoteEditing(other.m_isNoteEditing),
      m_isDrawNumberLabel(other.m_isDrawNumberLabel), m_isOperateAsRichText(false), m_checkState(other.m_checkState),
      m_noteFont(other.m_noteFont), m_noteColor(other.m_noteColor), m_labelColor(other.m_labelColor),
      m_indentLevel(other.m_indentLevel), m_columnLevel(other.m_columnLevel), m_numberLabel(other.m_numberLabel),
      m_associatedView(other.m_associatedView), m_note(other.m_note)
{
    // The note cell is cloned, not shared, so each copy keeps its own layout and results. The cast
    // relies on noteCell making a plain QNTextFieldCell, whose copy has the same type.
    if (other.m_noteCell)
        m_noteCell.reset(static_cast<QNTextFieldCell *>(other.m_noteCell->copy().release()));
}

QNTreeCellCore::~QNTreeCellCore() = default;

void QNTreeCellCore::initCore()
{
    // Called by both public constructors. The copy constructor does not call it and takes the ring
    // type from the copied base.
    setFocusRingType(platform::FocusRingType::None);
}

std::unique_ptr<platform::Cell> QNTreeCellCore::copy() const
{
    return std::unique_ptr<platform::Cell>(new QNTreeCellCore(*this));
}

// ---- note

void QNTreeCellCore::setNoteFont(const Font &font)
{
    // The font is kept even with no note cell yet, because noteCell applies m_noteFont when it
    // creates one.
    m_noteFont = font;
    if (m_noteCell)
        m_noteCell->setFont(m_noteFont);
}

void QNTreeCellCore::setNoteColor(const Color &color)
{
    m_noteColor = color;
    // The getter's answer: a subclass may insist on its own colour.
    if (m_noteCell)
        m_noteCell->setTextColor(noteColor());
}

void QNTreeCellCore::setNote(const QVariant &note)
{
    m_note = note;
    // A note cell not made yet takes the note when it is made.
    if (m_noteCell)
        m_noteCell->setObjectValue(m_note);
}

QNTextFieldCell *QNTreeCellCore::noteCell()
{
    // The note cell is created on first need. Value, colour, font and control view are applied
    // before it is stored, so it never exists half set up.
    if (!m_noteCell) {
        try {
            auto cell = std::make_unique<QNTextFieldCell>();
            cell->setObjectValue(m_note);
            cell->setTextColor(noteColor());
            // A null font leaves the note cell on its default font.
            if (!m_noteFont.isNull())
                cell->setFont(m_noteFont);
            // Later changes to the control view reach the note cell through setControlView.
            cell->setControlView(controlView());
            m_noteCell = std::move(cell);
        } catch (const std::bad_alloc &) {
            QNExceptionController::raiseWithString(QStringLiteral("Can't allocate memory"));
        }
    }
    return m_noteCell.get();
}

void QNTreeCellCore::setNoteTextCheckingResults(std::shared_ptr<const Results> results)
{
    // Creates the note cell when needed, so results can arrive before the note is first measured
    // or drawn.
    noteCell()->setTextCheckingResults(std::move(results));
}

std::shared_ptr<const QNTextFieldCell::Results> QNTreeCellCore::noteTextCheckingResults() const
{
    // Does not create the note cell, so the answer is null until something has made it.
    return m_noteCell ? m_noteCell->textCheckingResults() : nullptr;
}

void QNTreeCellCore::setControlView(platform::CellControlView *view)
{
    QNTextFieldCell::setControlView(view);
    // Keeps the note cell drawing in the same view as the title.
    if (m_noteCell)
        m_noteCell->setControlView(view);
}

QNTreeCellView *QNTreeCellCore::associatedView() const
{
    // An explicitly associated view wins. Otherwise the control view is used only when it is a
    // QNTreeCellView, and the answer is null if not.
    if (m_associatedView)
        return m_associatedView;
    return dynamic_cast<QNTreeCellView *>(controlView());
}

// ---- class values

const AttributedString::Attributes &QNTreeCellCore::numberLabelAttributes()
{
    // Built once: 10 pt system font, grey, right-aligned, with head truncation, so a label too
    // long for its room loses its leading characters.
    static const AttributedString::Attributes attributes = [] {
        platform::ParagraphStyle style = platform::ParagraphStyle::defaultParagraphStyle();
        style.alignment = platform::TextAlignment::Right;
        style.lineBreakMode = platform::LineBreakMode::TruncatingHead;
        return AttributedString::Attributes{
            {platform::FontAttributeName, QVariant::fromValue(Font::systemFontOfSize(10))},
            {platform::ForegroundColorAttributeName, QVariant::fromValue(Color::grayColor())},
            {platform::ParagraphStyleAttributeName, QVariant::fromValue(style)},
        };
    }();
    return attributes;
}

QRectF QNTreeCellCore::rectToDrawNumberLabelRect(const QString &label, const QRectF &rect)
{
    return rectToDrawNumberLabelRectWithAttributes(label, rect, numberLabelAttributes());
}

QRectF QNTreeCellCore::rectToDrawNumberLabelRectWithAttributes(const QString &label, const QRectF &rect,
                                                               const AttributedString::Attributes &attributes)
{
    // The label is placed right-aligned 3 pt short of the rect's right edge and centred
    // vertically. For rect (0,0,40,20) and size (15,12): a=37, x=22, y=4, giving (22,4,15,12). A
    // label 50 wide gets (0,4,37,12) and is cut to that room.
    const QSizeF s = platform::StringDrawing::sizeWithAttributes(label, attributes);
    const double a = rect.width() - 3;
    const double y = rect.y() + (rect.height() - s.height()) / 2;
    if (a > s.width())
        return QRectF(rect.x() + a - s.width(), y, s.width(), s.height());
    return QRectF(rect.x(), y, a, s.height());
}

// ---- geometry

double QNTreeCellCore::rowHeight() const
{
    // Without a view there is no row: the first-line rectangles are empty.
    const QNTreeCellView *view = associatedView();
    return view ? view->cellHeight() : 0.0;
}

double QNTreeCellCore::numberLabelColumnWidth() const
{
    // Zero when labels are off, so every column to the right moves left by the full label width.
    return m_isDrawNumberLabel ? classNumberLabelWidthForColumnLevel(m_columnLevel) : 0.0;
}

double QNTreeCellCore::checkBoxColumnWidth() const
{
    return m_isShowCheckBox ? classCheckBoxWidth() : 0.0;
}

QRectF QNTreeCellCore::numberLabelRectWithFrame(const QRectF &f) const
{
    // The label rect is wider by 18 pt per indent level, so with right alignment the label ends
    // beside the indented content. At indent 2 it is the column width plus 36.
    return QRectF(f.x(), f.y(), classNumberLabelWidthForColumnLevel(m_columnLevel) + 18.0 * double(m_indentLevel),
                  rowHeight());
}

QRectF QNTreeCellCore::pathRectWithFrame(const QRectF &f) const
{
    // The path column is 7 pt wide right after the number column. Unlike the cap and check box, it
    // does not move with indent.
    return QRectF(f.x() + numberLabelColumnWidth(), f.y(), 7, f.height());
}

QRectF QNTreeCellCore::imageRectWithFrame(const QRectF &f) const
{
    // Example with no label column and indent 1: the cap's 10 pt column starts 25 pt from the
    // frame's left.
    return QRectF(f.x() + numberLabelColumnWidth() + 7 + 18.0 * double(m_indentLevel), f.y(), 10, rowHeight());
}

QRectF QNTreeCellCore::checkBoxRectWithFrame(const QRectF &f) const
{
    // The check box starts 20 pt past the label column plus indent, which is where the title
    // starts when no check box is shown.
    return QRectF(f.x() + numberLabelColumnWidth() + 20 + 18.0 * double(m_indentLevel), f.y(), classCheckBoxWidth(),
                  rowHeight());
}

QRectF QNTreeCellCore::basicTextRectWithFrame(const QRectF &f) const
{
    const double n = numberLabelColumnWidth();
    const double k = checkBoxColumnWidth();
    const double indent = 18.0 * double(m_indentLevel);
    // Example: frame (0,0,300,20), no label or check box, indent 1 gives (38, 1, 231, 18). The
    // title's right edge is always 31 pt before the frame's, 3 pt left of the note image.
    return QRectF(f.x() + n + 20 + indent + k, f.y() + 1, f.width() - 51 - k - indent - n, f.height() - 2);
}

QRectF QNTreeCellCore::basicNoteRectWithFrame(const QRectF &f) const
{
    const double n = numberLabelColumnWidth();
    const double k = checkBoxColumnWidth();
    const double indent = 18.0 * double(m_indentLevel);
    // The note starts 18 pt further right than the title (38 against 20) and keeps the same right
    // edge, 31 pt before the frame's.
    return QRectF(f.x() + n + 38 + indent + k, f.y() + 1, f.width() - 69 - k - indent - n, f.height() - 2);
}

QRectF QNTreeCellCore::noteImageRectWithFrame(const QRectF &f) const
{
    // 14 pt wide, ending where the branch image begins.
    return QRectF(f.x() + f.width() - 28, f.y(), 14, rowHeight());
}

QRectF QNTreeCellCore::branchRectWithFrame(const QRectF &f) const
{
    // The last 14 pt of the frame.
    return QRectF(f.x() + f.width() - 14, f.y(), 14, rowHeight());
}

double QNTreeCellCore::titleHeightWithFrame(const QRectF &frame)
{
    // The qualified call measures the title alone. cellSizeForBounds here adds the note and itself
    // calls this method, so calling it would loop.
    return QNTextFieldCell::QNTextFieldCell_cellSizeForBounds(basicTextRectWithFrame(frame)).height();
}

QRectF QNTreeCellCore::textRectWithFrame(const QRectF &frame)
{
    QRectF rect = basicTextRectWithFrame(frame);
    // When the note is shown, the title rect shrinks to the title's height so the note can sit
    // below it. Otherwise the title keeps the whole basic rect.
    if (hasNote() && m_isNoteShown)
        rect.setHeight(titleHeightWithFrame(frame));
    return rect;
}

QRectF QNTreeCellCore::titleRectForBounds(const QRectF &bounds) const
{
    // Measuring refreshes the cell's own layout, which a const caller may
    // ask for: the layout is a cache, not part of the value.
    return const_cast<QNTreeCellCore *>(this)->textRectWithFrame(bounds);
}

QRectF QNTreeCellCore::noteRectWithFrame(const QRectF &frame)
{
    // No note gives an empty rect, and drawInteriorWithFrame then draws no note.
    if (!hasNote())
        return QRectF();
    const QRectF area = basicNoteRectWithFrame(frame);
    double above = 0;
    // While the title is being edited, the note sits below the editor's current frame and moves as
    // the editor grows. With no editor frame, above stays 0.
    if (m_isTextEditing) {
        if (const QNTreeCellView *view = associatedView()) {
            if (const std::optional<QRectF> editor = view->currentFieldEditorFrame())
                above = editor->height();
        }
    } else {
        above = titleHeightWithFrame(frame);
    }
    const QSizeF size = noteSizeForBounds(area);
    // Example: a title 16 high puts the note's top 18 pt below the frame's top, with its height
    // measured at the note area's width.
    return QRectF(area.x(), frame.y() + 2 + above, area.width(), size.height());
}

// ---- measuring

QSizeF QNTreeCellCore::noteSizeForBounds(const QRectF &bounds)
{
    if (!hasNote())
        return QSizeF(0, 0);
    // Creates the note cell when needed. That cell caches its layout, so measuring again at the
    // same width after no change does not re-lay the note out.
    return noteCell()->cellSizeForBounds(bounds);
}

QSizeF QNTreeCellCore::cellAdditionalSizeForBounds(const QRectF &frame)
{
    QSizeF size = noteSizeForBounds(basicNoteRectWithFrame(frame));
    // The extra point is added only when there is a note height, so a row without a note adds
    // nothing.
    if (size.height() > 0)
        size.setHeight(size.height() + 1);
    return size;
}

QSizeF QNTreeCellCore::cellSizeForBounds(const QRectF &frame)
{
    const double title = titleHeightWithFrame(frame);
    // Example: title 16 and note 30 give 16 + 2 + 31 = 49. With no note the height is 18. The
    // width is always the frame's.
    return QSizeF(frame.width(), title + 2 + cellAdditionalSizeForBounds(frame).height());
}

// ---- drawing

void QNTreeCellCore::drawWithFrame(const QRectF &frame, platform::CellControlView *view)
{
    // The background belongs to the title area alone, which the interior fills.
    drawInteriorWithFrame(frame, view);
}

void QNTreeCellCore::drawInteriorWithFrame(const QRectF &frame, platform::CellControlView *view)
{
    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();
    // With no current graphics context nothing is drawn, not even the highlight.
    if (!context)
        return;
    context->saveGraphicsState();
    // Intersects with any clip already set. The matching restore at the end removes it before the
    // view draws the next cell.
    context->painter().setClipRect(frame, Qt::IntersectClip);

    const QRectF pathRect = pathRectWithFrame(frame);
    const QRectF capRect = imageRectWithFrame(frame);
    // Measuring here brings the title layout up to date before the title is drawn below.
    const QRectF textRect = textRectWithFrame(frame);
    const QRectF branchRect = branchRectWithFrame(frame);
    const QRectF noteRect = noteRectWithFrame(frame);
    const QRectF noteImageRect = noteImageRectWithFrame(frame);
    const QRectF checkBoxRect = checkBoxRectWithFrame(frame);

    // Drawn first so every other part of the row draws over the highlight.
    if (m_isSelected)
        drawHighlightWithFrame(frame, view);

    // The path and label are drawn only when the path column fits wholly inside the frame. actual
    // stays empty when no label is drawn.
    if (containsRect(frame, pathRect)) {
        const QRectF labelRect = numberLabelRectWithFrame(frame);
        const bool drawsLabel = m_isDrawNumberLabel && containsRect(frame, labelRect);
        QRectF actual;
        if (drawsLabel && !m_numberLabel.isEmpty())
            actual = classRectToDrawNumberLabelRect(m_numberLabel, labelRect);
        drawPathInRectWithActualNumberLabelRect(pathRect, actual);
        if (drawsLabel)
            drawNumberLabelInRect(labelRect);
    }

    // Only leaves and branches get a cap, and only when the cap overlaps the frame.
    if (intersectsRect(capRect, frame) && (m_isLeaf || m_isBranch))
        drawImageInRect(capImage(), capRect);

    // CheckStateNoBox hides the box but keeps its column width, because checkBoxColumnWidth
    // depends only on m_isShowCheckBox.
    if (intersectsRect(checkBoxRect, frame) && m_isShowCheckBox && m_checkState != CheckStateNoBox)
        drawImageInRect(checkBoxImage(), checkBoxRect);

    if (drawsBackground() && !isEmptyRect(textRect))
        context->painter().fillRect(textRect, backgroundColor().toQColor());

    // Skipped while the title is being edited, so the field editor is not drawn over.
    if (!stringValue().isEmpty() && !m_isTextEditing)
        QNTextFieldCell::drawInteriorWithFrame(textRect, view);

    const double leftColumnsEnd = std::max(capRect.right(), checkBoxRect.right());
    // The note image is drawn only when it starts right of both the cap and the check box, so on a
    // narrow row it does not cover them. The branch image below follows the same rule.
    if (noteImageRect.left() > leftColumnsEnd && m_isHaveNote)
        drawImageInRect(noteImage(), noteImageRect);

    if (branchRect.left() > leftColumnsEnd) {
        if (m_isBranch || m_isOpenedInSeparateWindow)
            drawImageInRect(branchImage(), branchRect);
        // A dotted line for an expanded branch that is not outline style. It ends at the note
        // image when the row has one, else at the branch image.
        if (m_isBranch && m_isExpanded && !m_isOutlineStyle)
            drawBranchLineWithNextRectFrame(m_isHaveNote ? noteImageRect : branchRect, frame);
    }

    if (hasNote() && m_isNoteShown && !m_isNoteEditing) {
        // The note is drawn only where it lies inside the frame, and not while the note is being
        // edited.
        const QRectF inside = intersectionRect(noteRect, frame);
        if (!isEmptyRect(inside))
            drawNoteInRect(inside);
    }

    context->restoreGraphicsState();
}

void QNTreeCellCore::drawNoteInRect(const QRectF &rect)
{
    // Drawn in the associated view, which may be null. noteCell creates the note cell when needed.
    QNTreeCellView *view = associatedView();
    noteCell()->drawWithFrame(rect, view);
}

void QNTreeCellCore::drawHighlightWithFrame(const QRectF &frame, platform::CellControlView *)
{
    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();
    if (!context)
        return;
    // 1.771 equals 0.253 × 7, the fraction of the 7 pt path width that verticalLineX uses.
    // Example: indent 1, no label, frame (0,0,200,h) gives r (19.771,0,180.229,h), which rounds
    // out to (19,0,181,h) and then becomes (20.5,0.5,178,h−1).
    double inset = 18.0 * double(m_indentLevel) + 1.771;
    if (m_isDrawNumberLabel)
        inset += classNumberLabelWidthForColumnLevel(m_columnLevel);
    QRectF r(frame.x() + inset, frame.y(), frame.width() - inset, frame.height());
    r = integralRect(r);
    // Half-point offsets put the 1 pt outline on pixel centres, and the 3 pt and 1 pt shrink keep
    // it inside the rounded rect.
    r = QRectF(r.x() + 1.5, r.y() + 0.5, r.width() - 3, r.height() - 1);
    if (isEmptyRect(r))
        return;
    QPainter &painter = context->painter();
    const QColor color = Color::selectedControlColor().toQColor();
    QColor fill = color;
    // The fill uses 38% of the selection colour's own alpha. The outline below uses the full
    // colour.
    fill.setAlphaF(float(color.alphaF() * 0.38));
    painter.save();
    painter.fillRect(r, fill);
    QPen pen(color, 1.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    painter.restore();
}

void QNTreeCellCore::strokeLine(const QPointF &from, const QPointF &to, const QList<qreal> &dashes)
{
    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();
    if (!context)
        return;
    QPainter &painter = context->painter();
    painter.save();
    QPen pen(pathLineColor().toQColor(), 1.0);
    pen.setCapStyle(Qt::FlatCap);
    // An empty dash list gives a solid line.
    if (!dashes.isEmpty()) {
        pen.setDashPattern(dashes);
        pen.setDashOffset(0);
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath path(from);
    path.lineTo(to);
    painter.drawPath(path);
    painter.restore();
}

void QNTreeCellCore::drawPathInRectWithActualNumberLabelRect(const QRectF &rect, const QRectF &numberLabelRect)
{
    // The tag chooses the connector shape. Any other tag draws nothing.
    switch (tag()) {
    case ConnectorTop:
        drawTopPathInRect(rect);
        break;
    case ConnectorBetween:
        drawBetweenPathInRect(rect);
        break;
    case ConnectorEnd:
        drawEndPathInRect(rect);
        break;
    case ConnectorOnly:
        drawOnlyPathInRect(rect);
        break;
    case ConnectorPassing:
        drawBetweenSpacePathInRectWithActualNumberLabelRect(rect, numberLabelRect);
        break;
    default:
        break;
    }
}

namespace {
double rowMiddle(double rowHeight, double y)
{
    // Example: row height 17 and y 0 give ceil(8.5) + 0.5 = 9.5. The row height is used, not the
    // frame's, so the line stays on the first line of a tall row with a note.
    return std::ceil(rowHeight / 2 + y) + 0.5;
}
double verticalLineX(const QRectF &p)
{
    // Example: x 0 and width 7 give ceil(1.771) + 0.5 = 2.5.
    return std::ceil(p.x() + 0.253 * p.width()) + 0.5;
}
} // namespace

void QNTreeCellCore::drawTopPathInRect(const QRectF &p)
{
    const double m = rowMiddle(rowHeight(), p.y());
    // Horizontal across the whole path column at the row's middle.
    strokeLine(QPointF(std::ceil(p.x()), m), QPointF(p.x() + p.width(), m), {});
}

void QNTreeCellCore::drawBetweenPathInRect(const QRectF &p)
{
    const double m = rowMiddle(rowHeight(), p.y());
    // Starts at the vertical line's x, not the column's left edge.
    strokeLine(QPointF(verticalLineX(p), m), QPointF(p.x() + p.width(), m), {});
}

void QNTreeCellCore::drawBetweenSpacePathInRectWithActualNumberLabelRect(const QRectF &, const QRectF &)
{
    // The passing vertical line is the table view's.
}

void QNTreeCellCore::drawEndPathInRect(const QRectF &p)
{
    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();
    if (!context)
        return;
    // The path runs down from the top to m − (right − a), then curves to (right, m) with both
    // control points at the corner, giving a rounded elbow. Example: width 7, row 17 → (2.5,0) to
    // (2.5,5), then a curve to (7,9.5).
    const double m = rowMiddle(rowHeight(), p.y());
    const double a = verticalLineX(p);
    const double right = p.x() + p.width();
    QPainterPath path(QPointF(a, p.y()));
    path.lineTo(a, m - (right - a));
    path.cubicTo(QPointF(a, m), QPointF(a, m), QPointF(right, m));
    QPainter &painter = context->painter();
    painter.save();
    QPen pen(pathLineColor().toQColor(), 1.0);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void QNTreeCellCore::drawOnlyPathInRect(const QRectF &p)
{
    const double m = rowMiddle(rowHeight(), p.y());
    // Dashed, 2 pt on and 1 pt off.
    strokeLine(QPointF(std::ceil(p.x()), m), QPointF(p.x() + p.width(), m), {2, 1});
}

QRectF QNTreeCellCore::drawNumberLabelInRect(const QRectF &rect)
{
    // An empty label draws nothing and returns an empty rect.
    if (m_numberLabel.isEmpty())
        return QRectF();
    const AttributedString::Attributes &attributes = classNumberLabelAttributes();
    const QRectF drawn = classRectToDrawNumberLabelRect(m_numberLabel, rect);
    if (tag() == ConnectorTop || tag() == ConnectorOnly) {
        // A label that fits keeps its measured width in drawn; one cut to the
        // room never leaves 10 pt for a lead-in, so the label is measured once.
        const double labelWidth = drawn.width();
        // The lead-in runs from the rect's left edge to 6 pt before the label's width from the
        // right. Example: rect width 40, label 15: dashes cover the first 19 pt and the label sits
        // at 22–37.
        if (rect.width() - 10 > labelWidth && rect.width() - 3 > labelWidth)
            drawOnlyPathInRect(QRectF(rect.x(), rect.y(), rect.width() - (labelWidth + 6), rect.height()));
    }
    // Uses the class attributes, so the monochrome subclass draws the label in black.
    platform::StringDrawing::drawInRect(AttributedString(m_numberLabel, attributes), drawn);
    return drawn;
}

std::optional<double> QNTreeCellCore::branchLineRoomWithNextRectFrame(const QRectF &next, const QRectF &frame) const
{
    // Example: next at x 286 in a frame at x 0, indent 1, with no label or check box, gives fixed
    // = 286 − 18 − 23 − 8 = 237.
    const double fixed = next.x() - frame.x() - 18.0 * double(m_indentLevel) - 23 - checkBoxColumnWidth()
        - numberLabelColumnWidth() - 8;
    // The limit keeps at least 10 pt for the line. A title wider than that ends the measurement
    // early and no line is drawn.
    const std::optional<double> titleWidth = widthNoWiderThan(attributedStringValue(), fixed - 10);
    if (!titleWidth)
        return std::nullopt;
    const double room = fixed - *titleWidth;
    // The negated test also rejects NaN.
    if (!(room >= 10))
        return std::nullopt;
    return room;
}

void QNTreeCellCore::drawBranchLineWithNextRectFrame(const QRectF &next, const QRectF &frame)
{
    const std::optional<double> room = branchLineRoomWithNextRectFrame(next, frame);
    if (!room)
        return;
    const double m = rowMiddle(rowHeight(), frame.y());
    // Dotted, 1 pt on and 2 pt off, ending at next. Continuing the example, a title 100 wide gives
    // room 137 and a line from 149 to 286.
    strokeLine(QPointF(next.x() - *room, m), QPointF(next.x(), m), {1, 2});
}

void QNTreeCellCore::drawImageInRect(const DrawingPtr &image, const QRectF &rect)
{
    // Null images, such as a missing name or a state without an image, are skipped.
    if (image)
        image->drawOnTreeCellInRect(this, rect);
}

// ---- image choice

QNTreeCellCore::DrawingPtr QNTreeCellCore::capImage()
{
    // A label colour overrides the highlight state: the coloured cap has no highlighted form.
    if (!m_labelColor.isNull())
        return capImageWithLabelColor(m_labelColor);
    const bool alt = isHighlighted();
    if (m_isLeaf)
        return alt ? itemCapAltImage() : itemCapNormalImage();
    if (m_isBranch && m_isExpanded && m_isOutlineStyle) {
        // An expanded outline branch falls back to the collapsed cap when the expanded image is
        // missing.
        if (DrawingPtr expanded = alt ? branchCapOutlineExpandedAltImage() : branchCapOutlineExpandedImage())
            return expanded;
    }
    // Reached by branches and by cells that are neither leaf nor branch. drawInteriorWithFrame
    // asks for a cap only for leaves and branches.
    return alt ? branchCapOutlineCollapsedAltImage() : branchCapOutlineCollapsedImage();
}

QNTreeCellCore::DrawingPtr QNTreeCellCore::capImageWithLabelColor(const Color &color)
{
    if (m_isLeaf)
        return WLTreeCellUI::labelCapWithColorType(color, 1);
    if (m_isBranch && m_isExpanded && m_isOutlineStyle) {
        if (DrawingPtr cap = WLTreeCellUI::labelCapWithColorType(color, 3))
            return cap;
        return WLTreeCellUI::labelCapWithColorType(color, 2);
    }
    if (m_isBranch)
        return WLTreeCellUI::labelCapWithColorType(color, 2);
    return nullptr;
}

QNTreeCellCore::DrawingPtr QNTreeCellCore::noteImage()
{
    // m_isHaveNote decides whether there is an icon at all. The shown form also needs a real note
    // and m_isNoteShown.
    if (!m_isHaveNote)
        return nullptr;
    const bool alt = isHighlighted();
    if (hasNote() && m_isNoteShown)
        return alt ? noteShownAltImage() : noteShownImage();
    return alt ? noteAltImage() : noteNormalImage();
}

QNTreeCellCore::DrawingPtr QNTreeCellCore::openInWindowMarkImage()
{
    if (!m_isOpenedInSeparateWindow)
        return nullptr;
    return isHighlighted() ? openInWindowAltImage() : openInWindowImage();
}

QNTreeCellCore::DrawingPtr QNTreeCellCore::branchImage()
{
    // The open-in-window mark takes priority over branch arrows.
    if (m_isOpenedInSeparateWindow)
        return openInWindowMarkImage();
    const bool alt = isHighlighted();
    if (m_isBranch) {
        // An expanded arrow only without outline style; in outline style the cap shows expansion
        // instead.
        if (m_isExpanded && !m_isOutlineStyle)
            return alt ? branchExpandedAltImage() : branchExpandedImage();
        return alt ? branchAltImage() : branchNormalImage();
    }
    return nullptr;
}

QNTreeCellCore::DrawingPtr QNTreeCellCore::checkBoxImage()
{
    if (!m_isShowCheckBox)
        return nullptr;
    const bool alt = isHighlighted();
    // The default covers the unchecked state and any other value, CheckStateNoBox included, though
    // drawing skips that state.
    switch (m_checkState) {
    case CheckStateChecked:
        return alt ? checkBoxCheckedAltImage() : checkBoxCheckedImage();
    case CheckStateAllChildren:
        return alt ? checkBoxAllChildrenAltImage() : checkBoxAllChildrenImage();
    case CheckStateMixed:
        return alt ? checkBoxMixAltImage() : checkBoxMixImage();
    default:
        return alt ? checkBoxAltImage() : checkBoxNormalImage();
    }
}

QNTreeCellCore::DrawingPtr QNTreeCellCore::cachedImageNamed(const QString &name)
{
    // One cache for all cells and subclasses, keyed by full name. Only found images are stored, so
    // a missing name is looked up again on every call.
    static QHash<QString, DrawingPtr> cache;
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    DrawingPtr image = NSImageQNTreeCellUIDrawing::withImage(NSImagePrivateCategories::UIImageNamed(name));
    if (image)
        cache.insert(name, image);
    return image;
}

#define LOVO_ROW_IMAGE(getter, name)                                                                                   \
    QNTreeCellCore::DrawingPtr QNTreeCellCore::getter()                                                               \
    {                                                                                                                  \
        return cachedImageNamed(QStringLiteral(name));                                                                 \
    }
LOVO_ROW_IMAGE(itemCapNormalImage, "itemCap")
LOVO_ROW_IMAGE(itemCapAltImage, "itemCapAlt")
LOVO_ROW_IMAGE(branchCapOutlineExpandedImage, "branchCapOutlineStyleExpanded")
LOVO_ROW_IMAGE(branchCapOutlineExpandedAltImage, "branchCapOutlineStyleExpandedAlt")
LOVO_ROW_IMAGE(branchCapOutlineCollapsedImage, "branchCapOutlineStyle")
LOVO_ROW_IMAGE(branchCapOutlineCollapsedAltImage, "branchCapOutlineStyleAlt")
LOVO_ROW_IMAGE(noteNormalImage, "note")
LOVO_ROW_IMAGE(noteAltImage, "noteAlt")
LOVO_ROW_IMAGE(noteShownImage, "noteShown")
LOVO_ROW_IMAGE(noteShownAltImage, "noteShownAlt")
LOVO_ROW_IMAGE(openInWindowImage, "openInWindow")
LOVO_ROW_IMAGE(openInWindowAltImage, "openInWindowAlt")
LOVO_ROW_IMAGE(branchNormalImage, "branch")
LOVO_ROW_IMAGE(branchAltImage, "branchAlt")
LOVO_ROW_IMAGE(branchExpandedImage, "branchExpanded")
LOVO_ROW_IMAGE(branchExpandedAltImage, "branchExpandedAlt")
LOVO_ROW_IMAGE(checkBoxCheckedImage, "checkBoxChecked")
LOVO_ROW_IMAGE(checkBoxCheckedAltImage, "checkBoxCheckedAlt")
LOVO_ROW_IMAGE(checkBoxMixImage, "checkBoxMix")
LOVO_ROW_IMAGE(checkBoxMixAltImage, "checkBoxMixAlt")
LOVO_ROW_IMAGE(checkBoxAllChildrenImage, "checkBoxAllChildren")
LOVO_ROW_IMAGE(checkBoxAllChildrenAltImage, "checkBoxAllChildrenAlt")
LOVO_ROW_IMAGE(checkBoxNormalImage, "checkBox")
LOVO_ROW_IMAGE(checkBoxAltImage, "checkBoxAlt")
#undef LOVO_ROW_IMAGE

const Color &QNTreeCellCore::pathLineColor() const
{
    // Made once. The monochrome subclass overrides it with black.
    static const Color color = Color::colorWithCalibratedWhite(0.62, 0.9);
    return color;
}

const Color &QNTreeCellCore::pathLineColorUnderNumberLabel() const
{
    static const Color color = Color::colorWithCalibratedWhite(0.868, 0.9);
    return color;
}

void QNTreeCellCore::setupFieldEditor(QObject *editor)
{
    auto *textEdit = qobject_cast<QTextEdit *>(editor);
    // A field editor that is not a QTextEdit goes to the exception controller.
    if (!textEdit)
        QNExceptionController::raiseWithString(QStringLiteral("Unexpected situation"));
    // The rich-text flag decides between rich and plain editing, and it is false in every copy.
    NSTextViewPrivateCategories::setMeUpAsFieldEditorWithRichText(textEdit, m_isOperateAsRichText);
}
