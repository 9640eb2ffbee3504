/*
 * Lays out and draws a text cell's value through its own text storage, layout manager and text
 * container, built lazily on first use and owned by this cell. It marks spelling and grammar
 * checking results on the layout as temporary attributes. Each setter compares the value before
 * and after and raises m_needsUpdate only on a change. updateLayoutManagerForBounds then reloads
 * the storage and re-marks the results only when that flag is set, and it matches the container's
 * width to the bounds. cellSizeForBounds measures the laid-out text, and cellSize returns that
 * measure afterwards.
 */
#include "outlineview/QNTextFieldCell.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

#include <QPainter>

#include <algorithm>

using platform::AttributedString;
using platform::Range;

namespace {

// A range clipped to the text: results may come from a check of an older text.
Range clippedToLength(std::int64_t location, std::int64_t length, std::int64_t textLength)
{
    // Not-found, negative or past-the-end locations and non-positive lengths give an empty range;
    // otherwise the length is cut at the end. For example, location 8 and length 5 in a
    // 10-character text give 8..9.
    if (location == platform::NotFound || location < 0 || length <= 0 || location >= textLength)
        return Range(0, 0);
    return Range(location, std::min(length, textLength - location));
}

} // namespace

QNTextFieldCell::QNTextFieldCell()
{
    QNTextFieldCell_init();
}

QNTextFieldCell::QNTextFieldCell(const QString &text) : TextFieldCell(text)
{
    QNTextFieldCell_init();
}

QNTextFieldCell::QNTextFieldCell(const QNTextFieldCell &other)
    : TextFieldCell(other), m_results(other.m_results), m_cellSize(other.m_cellSize)
{
    // Init clears m_results, so the next line restores the shared results. The text stack is not
    // copied: each copy builds its own when first measured or drawn.
    QNTextFieldCell_init();
    m_results = other.m_results;
}

QNTextFieldCell::~QNTextFieldCell() = default;

void QNTextFieldCell::QNTextFieldCell_init()
{
    // The stack itself is built on first need, so copies made by the
    // thousand cost no layout until they measure.
    m_storage.reset();
    m_layoutManager = nullptr;
    m_container = nullptr;
    m_results.reset();
    m_needsUpdate = true;
}

std::unique_ptr<platform::Cell> QNTextFieldCell::copy() const
{
    return std::unique_ptr<platform::Cell>(new QNTextFieldCell(*this));
}

// Builds the stack once. The storage owns the layout manager and the layout manager owns the
// container, while m_layoutManager and m_container point into them. The container starts with
// InitialContainerWidth and the largest height.
void QNTextFieldCell::buildStack()
{
    if (m_storage)
        return;
    m_storage = std::make_unique<platform::TextStorage>();
    auto layoutManager = std::make_unique<platform::LayoutManager>();
    layoutManager->setTypesetterBehavior(1);
    layoutManager->setUsesFontLeading(false);
    layoutManager->setAllowsNonContiguousLayout(false);
    auto container = std::make_unique<platform::TextContainer>(
        QSizeF(InitialContainerWidth, platform::TextContainer::LargestSize));
    container->setLineFragmentPadding(LineFragmentPadding);
    m_container = layoutManager->addTextContainer(std::move(container));
    m_layoutManager = m_storage->addLayoutManager(std::move(layoutManager));
}

platform::TextStorage *QNTextFieldCell::myTextStorage()
{
    buildStack();
    return m_storage.get();
}

platform::LayoutManager *QNTextFieldCell::layoutManager()
{
    buildStack();
    return m_layoutManager;
}

platform::TextContainer *QNTextFieldCell::textContainer()
{
    buildStack();
    return m_container;
}

void QNTextFieldCell::setTextCheckingResults(std::shared_ptr<const Results> results)
{
    // The same results object changes nothing. A new one, or none, forces re-marking on the next
    // layout.
    if (results == m_results)
        return;
    m_results = std::move(results);
    m_needsUpdate = true;
}

void QNTextFieldCell::setObjectValue(const QVariant &value)
{
    const QVariant before = objectValue();
    TextFieldCell::setObjectValue(value);
    if (before != objectValue())
        m_needsUpdate = true;
}

void QNTextFieldCell::setStringValue(const QString &string)
{
    // The value read back is the string itself: compare before setting.
    const QVariant &value = objectValue();
    // Flags an update unless the current value is a non-null QString equal to the new string.
    if (value.metaType() != QMetaType::fromType<QString>() || value.isNull() || *static_cast<const QString *>(value.constData()) != string)
        m_needsUpdate = true;
    TextFieldCell::setObjectValue(QVariant(string));
}

void QNTextFieldCell::setAttributedStringValue(const AttributedString &string)
{
    const bool hadValue = hasValue();
    const AttributedString before = attributedStringValue();
    TextFieldCell::setAttributedStringValue(string);
    // A change in whether the cell has a value counts as well as a change of text.
    if (hadValue != hasValue() || before != attributedStringValue())
        m_needsUpdate = true;
}

void QNTextFieldCell::setFont(const platform::Font &font)
{
    const platform::Font before = this->font();
    TextFieldCell::setFont(font);
    if (before != this->font())
        m_needsUpdate = true;
}

void QNTextFieldCell::setTextColor(const platform::Color &color)
{
    const platform::Color before = textColor();
    TextFieldCell::setTextColor(color);
    if (before != textColor())
        m_needsUpdate = true;
}

void QNTextFieldCell::markResults()
{
    const std::int64_t length = m_storage->length();
    for (const platform::TextCheckingResult &result : *m_results) {
        const Range range = result.range();
        int mark = 0;
        QList<Range> ranges;
        // Spelling results mark their whole range. Grammar results mark each detail's range
        // shifted by the result's location, or the whole result range when a detail has no range;
        // other result types mark nothing. For example, a result at 10 with a detail at 3, length
        // 4, marks 13..16.
        if (result.resultType() == platform::TextCheckingTypeSpelling) {
            mark = platform::SpellingStateSpellingFlag;
            ranges.append(range);
        } else if (result.resultType() == platform::TextCheckingTypeGrammar) {
            mark = platform::SpellingStateGrammarFlag;
            for (const QVariantMap &detail : result.grammarDetails()) {
                Range sub;
                if (platform::TextCheckingResult::grammarRangeOfDetail(detail, &sub)) {
                    // Shifted by the result's location; a shift that overflows marks nothing.
                    std::int64_t location = 0;
                    if (sub.location < 0 || __builtin_add_overflow(range.location, sub.location, &location))
                        continue;
                    ranges.append(Range(location, sub.length));
                } else {
                    ranges.append(range);
                }
            }
        }
        for (const Range &r : ranges) {
            const Range inside = clippedToLength(r.location, r.length, length);
            if (inside.length > 0)
                m_layoutManager->addTemporaryAttributeValueForCharacterRange(platform::SpellingStateAttributeName,
                                                                             QVariant(mark), inside);
        }
    }
}

void QNTextFieldCell::updateLayoutManagerForBounds(const QRectF &rect)
{
    buildStack();
    if (m_needsUpdate) {
        // An empty value empties the storage too, so it never shows an older text.
        m_storage->setAttributedString(attributedStringValue());
        m_layoutManager->removeTemporaryAttributeForCharacterRange(platform::SpellingStateAttributeName,
                                                                   Range(0, m_storage->length()));
        if (m_results)
            markResults();
        m_needsUpdate = false;
    }
    // Only a width change resizes the container, keeping the largest height so that text can grow
    // downward.
    if (m_container->containerSize().width() != rect.width())
        m_container->setContainerSize(QSizeF(rect.width(), platform::TextContainer::LargestSize));
}

QSizeF QNTextFieldCell::QNTextFieldCell_cellSizeForBounds(const QRectF &rect)
{
    updateLayoutManagerForBounds(rect);
    // Asking for the glyph range forces layout, so the used rect reflects the current text and
    // width.
    m_layoutManager->glyphRangeForTextContainer(m_container);
    const QRectF used = m_layoutManager->usedRectForTextContainer(m_container);
    m_cellSize = used.size();
    const double lineHeight = m_layoutManager->defaultLineHeightForFont(font());
    // Short or empty text still measures at least one default line height of the cell's font.
    if (m_cellSize.height() < lineHeight)
        m_cellSize.setHeight(lineHeight);
    return m_cellSize;
}

QSizeF QNTextFieldCell::cellSizeForBounds(const QRectF &rect)
{
    return QNTextFieldCell_cellSizeForBounds(rect);
}

QSizeF QNTextFieldCell::cellSize() const
{
    // A size of zero by zero, such as before any measurement, falls back to the base cell's size.
    if (m_cellSize.width() == 0 && m_cellSize.height() == 0)
        return TextFieldCell::cellSize();
    return m_cellSize;
}

QRectF QNTextFieldCell::titleRectForBounds(const QRectF &bounds) const
{
    return TextFieldCell::titleRectForBounds(bounds);
}

void QNTextFieldCell::drawInteriorWithFrame(const QRectF &frame, platform::CellControlView *)
{
    const QRectF title = TextFieldCell::titleRectForBounds(frame);
    updateLayoutManagerForBounds(frame);
    const Range glyphs = m_layoutManager->glyphRangeForTextContainer(m_container);
    // The !(x > 0) tests also reject NaN sizes. With no glyphs or no title area, nothing is drawn.
    if (glyphs.length == 0 || !(title.width() > 0) || !(title.height() > 0))
        return;
    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();
    if (!context)
        return;
    context->saveGraphicsState();
    // Layout uses the full frame width but draws at the title rect's corner, clipped to it; the
    // saved state undoes the clip afterwards.
    context->painter().setClipRect(title, Qt::IntersectClip);
    m_layoutManager->drawBackgroundForGlyphRangeAtPoint(glyphs, title.topLeft());
    m_layoutManager->drawGlyphsForGlyphRangeAtPoint(glyphs, title.topLeft());
    context->restoreGraphicsState();
}
