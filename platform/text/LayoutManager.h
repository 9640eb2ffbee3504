#pragma once

#include "platform/core/Range.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <vector>

class QPainter;

namespace platform {

class TextContainer;
class TextStorage;
namespace textlayout {
struct Line;
class TextLines;
}

// Temporary attribute that marks misspelt words and grammar problems; the
// value is an int of SpellingState flags. Drawn as underlines, never stored
// in the text.
inline const QString SpellingStateAttributeName = QStringLiteral("NSSpellingState");
enum SpellingState : int {
    SpellingStateSpellingFlag = 1,
    SpellingStateGrammarFlag = 2,
};

// Lays the text of its storage into its first text container and draws it.
// One glyph stands for each UTF-16 code unit, so glyph indexes and ranges are
// character indexes and ranges. Coordinates are the container's, y down, in
// points; text lays out alike on screen and on paper (fonts are sized 1 point
// to 1 unit whatever the painter's device), so line breaks never depend on
// where the text is drawn.
//
// Lines: ascent + descent of the tallest font on them (plus the font's leading
// when usesFontLeading), then the paragraph style's spacing. Layout is done
// whole, once per change, and kept until the text, the container's geometry or
// the leading setting changes.
//
// Measuring shortcut: a single-line text in one font with no shaping needs,
// clearly narrower than the container, is measured from cached per-character
// advances without a line layout. Its height equals the full layout's; its
// used width is the sum of the advances (the full layout also applies the
// font's kerning, so widths may differ by that). Drawing or asking for glyph
// positions lays the text out fully; the measurement stays as it was.
class LayoutManager {
public:
    LayoutManager();
    ~LayoutManager();
    LayoutManager(const LayoutManager &) = delete;
    LayoutManager &operator=(const LayoutManager &) = delete;

    // Set by TextStorage::addLayoutManager.
    TextStorage *textStorage() const { return m_storage; }

    // The layout manager owns its containers; answers the one added. Text
    // flows into the first container only; the others stay empty.
    TextContainer *addTextContainer(std::unique_ptr<TextContainer> container);
    QList<TextContainer *> textContainers() const;

    // Kept for callers that set them; line layout is the same for every value.
    int typesetterBehavior() const { return m_typesetterBehavior; }
    void setTypesetterBehavior(int behavior) { m_typesetterBehavior = behavior; }
    bool allowsNonContiguousLayout() const { return m_allowsNonContiguousLayout; }
    void setAllowsNonContiguousLayout(bool allows) { m_allowsNonContiguousLayout = allows; }
    // Whether lines add the font's leading to ascent + descent (default yes).
    bool usesFontLeading() const { return m_usesFontLeading; }
    void setUsesFontLeading(bool uses);

    // Layout and geometry. The queries lay the text out when needed.
    void ensureLayoutForTextContainer(TextContainer *container);
    Range glyphRangeForTextContainer(TextContainer *container);
    // Union of the used rects of the container's lines (padding included);
    // the zero rect for empty text.
    QRectF usedRectForTextContainer(TextContainer *container);
    qsizetype numberOfGlyphs() const;
    Range glyphRangeForCharacterRange(Range characterRange, Range *actualCharacterRange = nullptr) const;
    Range characterRangeForGlyphRange(Range glyphRange, Range *actualGlyphRange = nullptr) const;
    // The line holding a glyph: its full-width rect and the glyphs on it. The
    // zero rect for a glyph outside the laid-out text.
    QRectF lineFragmentRectForGlyphAtIndex(qsizetype glyphIndex, Range *effectiveGlyphRange = nullptr);
    QRectF lineFragmentUsedRectForGlyphAtIndex(qsizetype glyphIndex, Range *effectiveGlyphRange = nullptr);
    // Where a glyph stands relative to its line fragment's origin: x of its
    // leading edge, y of the baseline.
    QPointF locationForGlyphAtIndex(qsizetype glyphIndex);
    // Rect around the glyphs of range in the container (full line heights).
    QRectF boundingRectForGlyphRangeInTextContainer(Range glyphRange, TextContainer *container);
    // The glyph nearest a point; fraction (0...1) says how far across it the point lies.
    qsizetype glyphIndexForPointInTextContainer(QPointF point, TextContainer *container, double *fraction = nullptr);

    // Height of a line of this font alone: ascent + descent, no leading.
    double defaultLineHeightForFont(const Font &font) const;
    // Distance from a line's top to its baseline for this font alone.
    double defaultBaselineOffsetForFont(const Font &font) const;

    // Temporary attributes: drawing-only marks over character ranges that the
    // storage never sees. Shown: SpellingStateAttributeName and
    // "NSBackgroundColor". Edits of the text drop them from the edited range
    // and move those after it.
    void setTemporaryAttributesForCharacterRange(const AttributedString::Attributes &attributes, Range range);
    void addTemporaryAttributesForCharacterRange(const AttributedString::Attributes &attributes, Range range);
    void addTemporaryAttributeValueForCharacterRange(const QString &name, const QVariant &value, Range range);
    void removeTemporaryAttributeForCharacterRange(const QString &name, Range range);
    QVariant temporaryAttributeAtCharacterIndex(const QString &name, qsizetype index,
                                                Range *effectiveRange = nullptr) const;
    AttributedString::Attributes temporaryAttributesAtCharacterIndex(qsizetype index,
                                                                      Range *effectiveRange = nullptr) const;

    // Drawing into the current graphics context (nothing when there is none),
    // the container's origin at origin. Only lines that meet the painter's
    // clip and device are drawn.
    void drawBackgroundForGlyphRangeAtPoint(Range glyphRange, QPointF origin);
    void drawGlyphsForGlyphRangeAtPoint(Range glyphRange, QPointF origin);
    void drawBackgroundForGlyphRangeAtPoint(Range glyphRange, QPointF origin, QPainter &painter);
    void drawGlyphsForGlyphRangeAtPoint(Range glyphRange, QPointF origin, QPainter &painter);

    // The measuring shortcut is on by default; tests and benchmarks compare
    // against the full layout by switching it off.
    bool allowsMeasuringShortcut() const { return m_allowsShortcut; }
    void setAllowsMeasuringShortcut(bool allows);
    // True while the current layout was found by the shortcut.
    bool isLaidOutByShortcut() const { return m_hasShortcut; }

    // Reports from the storage and the containers.
    void processEditingForTextStorage(TextStorage *storage, unsigned editMask, Range newCharacterRange,
                                      std::int64_t changeInLength);
    void textContainerChangedGeometry(TextContainer *container);
    void invalidateLayout();

private:
    friend class TextStorage;
    enum class State { Invalid, Shortcut, Full };

    bool tryShortcut();
    void layOutFully();
    void ensureFullLayout();
    void ensureLayout();
    // The laid-out line holding a glyph, or null past the end.
    const textlayout::Line *lineForGlyph(qsizetype glyphIndex, Range *effectiveGlyphRange = nullptr);
    TextContainer *firstContainer() const;
    bool temporaryAttributesAreEmpty() const { return !m_hasTemporary; }
    void dropEmptyTemporaryAttributes();

    TextStorage *m_storage = nullptr;
    std::vector<std::unique_ptr<TextContainer>> m_containers;
    int m_typesetterBehavior = -1;
    bool m_allowsNonContiguousLayout = false;
    bool m_usesFontLeading = true;
    bool m_allowsShortcut = true;

    State m_state = State::Invalid;
    // Shared with other managers laying out the same long text alike.
    std::shared_ptr<textlayout::TextLines> m_lines;
    // Shortcut result, kept (also once drawing has laid the text out fully)
    // until the layout is invalidated, so a measurement never changes by drawing.
    bool m_hasShortcut = false;
    QRectF m_shortcutUsedRect;
    Range m_shortcutGlyphRange;

    // Temporary attributes over a copy of the storage's text (kept only while
    // some are set).
    bool m_hasTemporary = false;
    AttributedString m_temporary;
};

} // namespace platform
