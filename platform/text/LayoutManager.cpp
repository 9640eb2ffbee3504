/*
 * Lays the storage's text into the first text container, answers geometry queries from that
 * layout, and draws it. A layout is found either by the measuring shortcut, which sums cached
 * per-character advances, or by a full line layout held in a TextLines object. Long texts share
 * one TextLines between managers through a process-wide registry keyed by layout options. The
 * state moves from Invalid to Shortcut or Full: measuring queries call ensureLayout, while glyph
 * positions and drawing call ensureFullLayout, and invalidateLayout resets both paths. Temporary
 * attributes live on a separate copy of the storage's string that follows each character edit.
 */
#include "platform/text/LayoutManager.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextLayoutEngine.h"
#include "platform/text/TextStorage.h"

#include <QPainter>

#include <algorithm>

namespace platform {

using textlayout::TextLines;

namespace {

// Clipped to the text: marks come from checks of text that may have changed since.
Range clipped(Range range, qsizetype length)
{
    // NotFound or negative input gives an empty range at 0. Comparing the length against what
    // remains avoids overflowing start + length. For example, (8,5) on a text of 10 gives start 8,
    // and since 5 > 2 it gives (8,2); (12,3) gives (10,0).
    if (range.location == NotFound || range.location < 0 || range.length < 0)
        return Range(0, 0);
    const std::int64_t start = std::min<std::int64_t>(range.location, length);
    const std::int64_t end = range.length > length - start ? length : start + range.length;
    return Range(start, end - start);
}

} // namespace

// Defaulted here, where TextContainer is a complete type, so the vector of
// unique_ptr<TextContainer> can be destroyed.
LayoutManager::LayoutManager() = default;
LayoutManager::~LayoutManager() = default;

// A null container is ignored and gives null. The manager takes ownership and sets the container's
// back-pointer, and the layout is invalidated because this may now be the first container.
TextContainer *LayoutManager::addTextContainer(std::unique_ptr<TextContainer> container)
{
    if (!container)
        return nullptr;
    TextContainer *added = container.get();
    added->m_layoutManager = this;
    m_containers.push_back(std::move(container));
    invalidateLayout();
    return added;
}

QList<TextContainer *> LayoutManager::textContainers() const
{
    QList<TextContainer *> list;
    for (const auto &container : m_containers)
        list.append(container.get());
    return list;
}

TextContainer *LayoutManager::firstContainer() const
{
    return m_containers.empty() ? nullptr : m_containers.front().get();
}

// An unchanged value keeps the current layout.
void LayoutManager::setUsesFontLeading(bool uses)
{
    if (uses == m_usesFontLeading)
        return;
    m_usesFontLeading = uses;
    invalidateLayout();
}

// Invalidates even when the value is unchanged.
void LayoutManager::setAllowsMeasuringShortcut(bool allows)
{
    m_allowsShortcut = allows;
    invalidateLayout();
}

// Clearing m_hasShortcut drops the kept shortcut measurement as well. m_lines stays so layOutFully
// can reuse it.
void LayoutManager::invalidateLayout()
{
    m_state = State::Invalid;
    m_hasShortcut = false;
}

// Only the first container holds text, so the geometry of the others never affects layout.
void LayoutManager::textContainerChangedGeometry(TextContainer *container)
{
    if (container == firstContainer())
        invalidateLayout();
}

// Any edit invalidates the layout, but the temporary copy only follows character edits of this
// manager's own storage. For example, a new range (5,3) with change +1 gives an old range (5,2):
// those two characters are replaced by the three inserted ones without attributes, so marks there
// go and later marks shift by one. If the copy still differs from the storage, it is rebuilt plain
// and every mark is lost.
void LayoutManager::processEditingForTextStorage(TextStorage *storage, unsigned editMask, Range newCharacterRange,
                                                 std::int64_t changeInLength)
{
    invalidateLayout();
    if (!m_hasTemporary || storage != m_storage || !(editMask & TextStorage::EditedCharacters))
        return;
    // Marks of the edited text go; those after it move with it.
    const Range oldRange(newCharacterRange.location, newCharacterRange.length - changeInLength);
    const Range oldClipped = clipped(oldRange, m_temporary.length());
    const QString inserted = storage->string().mid(newCharacterRange.location, newCharacterRange.length);
    m_temporary.replaceCharactersInRange(oldClipped, AttributedString(inserted));
    if (m_temporary.string() != storage->string())
        m_temporary = AttributedString(storage->string());
    dropEmptyTemporaryAttributes();
}

// Shortcut is tried only from Invalid. A Shortcut state counts as laid out here, but not for
// ensureFullLayout.
void LayoutManager::ensureLayout()
{
    if (m_state != State::Invalid)
        return;
    if (m_allowsShortcut && tryShortcut()) {
        m_state = State::Shortcut;
        m_hasShortcut = true;
        return;
    }
    layOutFully();
}

// A full layout after the shortcut leaves m_hasShortcut set, so the measuring queries keep
// answering with the shortcut's values.
void LayoutManager::ensureFullLayout()
{
    if (m_state != State::Full)
        layOutFully();
}

namespace {

// A long text is laid out once per width, however many cells and passes
// (measuring, tiling, drawing) ask: its lines are shared while any layout
// manager holds them.
constexpr qsizetype LongText = 65536;

// The weak_ptr lets the registry keep no lines alive; options must match, as well as the text,
// before lines are reused.
struct SharedLayout {
    std::weak_ptr<TextLines> lines;
    textlayout::LayoutOptions options;
};

std::vector<SharedLayout> &sharedLayouts()
{
    // Allocated once and never destroyed, so no destructor runs for it at exit.
    static auto *layouts = new std::vector<SharedLayout>;
    return *layouts;
}

} // namespace

// Without a container or a storage, the text is laid out as empty with default options.
void LayoutManager::layOutFully()
{
    textlayout::LayoutOptions options;
    options.usesFontLeading = m_usesFontLeading;
    const TextContainer *container = firstContainer();
    const AttributedString empty;
    const AttributedString &text = container && m_storage ? m_storage->attributedString() : empty;
    if (container && m_storage) {
        options.containerWidth = container->containerSize().width();
        options.containerHeight = container->containerSize().height();
        options.lineFragmentPadding = container->lineFragmentPadding();
    }
    m_state = State::Full;
    // Short texts reuse this manager's own lines in place. They are replaced instead when others
    // hold them too, or when they were registered for a long text, so a registry entry always
    // keeps describing its lines.
    if (text.length() < LongText) {
        // Lines other managers may share are never laid out again in place.
        if (!m_lines || m_lines.use_count() > 1 || m_lines->text().length() >= LongText)
            m_lines = std::make_shared<TextLines>();
        m_lines->layOut(text, options);
        return;
    }
    // Expired entries are pruned first. An entry is reused only when its options are equal and its
    // text compares equal; otherwise a new layout is made and registered.
    std::vector<SharedLayout> &shared = sharedLayouts();
    std::erase_if(shared, [](const SharedLayout &entry) { return entry.lines.expired(); });
    for (const SharedLayout &entry : shared) {
        if (!(entry.options == options))
            continue;
        std::shared_ptr<TextLines> lines = entry.lines.lock();
        if (lines && lines->text() == text) {
            m_lines = std::move(lines);
            return;
        }
    }
    auto lines = std::make_shared<TextLines>();
    lines->layOut(text, options);
    m_lines = lines;
    shared.push_back({m_lines, options});
}

// The shortcut needs a container, a storage, a positive width left after padding on both sides,
// one attribute run over the whole text, attributes that keep font metrics, and a simple advance
// for every character. Empty text succeeds with the zero rect and the range (0,0).
bool LayoutManager::tryShortcut()
{
    const TextContainer *container = firstContainer();
    if (!container || !m_storage)
        return false;
    const AttributedString &text = m_storage->attributedString();
    const qsizetype length = text.length();
    if (length == 0) {
        m_shortcutUsedRect = QRectF();
        m_shortcutGlyphRange = Range(0, 0);
        return true;
    }
    const double width = container->containerSize().width();
    const double padding = std::max(0.0, container->lineFragmentPadding());
    const double available = width - 2 * padding;
    if (!(available > 0))
        return false;
    Range run;
    const AttributedString::Attributes attributes = text.attributesAtIndex(0, &run);
    if (run.length != length)
        return false;
    const Font *font = nullptr;
    TextAlignment alignment = TextAlignment::Natural;
    if (!textlayout::attributesKeepFontMetrics(attributes, &font, &alignment))
        return false;
    const textlayout::FontInfo &info = textlayout::fontInfo(*font);
    // Indexed by UTF-16 code unit, matching one glyph per code unit.
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.string().constData());
    // Four sums, so the additions do not wait on each other.
    double sums[4] = {0, 0, 0, 0};
    bool simple = true;
    // Clearly narrower: an em to spare covers kerning and ligatures.
    auto tooWide = [&] { return (sums[0] + sums[1]) + (sums[2] + sums[3]) + info.pointSize() > available; };
    // In blocks, so that a long text stops once it is too wide, not at its end.
    constexpr qsizetype Block = 256;
    for (qsizetype from = 0; from < length; from += Block) {
        const qsizetype to = std::min(length, from + Block);
        for (qsizetype i = from; i < to; ++i) {
            // A negative advance marks a character that needs shaping. It is checked once per
            // block, after the block has been summed.
            const double advance = info.simpleAdvance(chars[i]);
            simple = simple && advance >= 0;
            // The index modulo 4 spreads the advances round-robin over the four sums.
            sums[i & 3] += advance;
        }
        // The sums only grow: once too wide, the whole text is.
        if (!simple || tooWide())
            return false;
    }
    const double advances = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    // This matches the full layout's line height, with leading only when usesFontLeading is set.
    const double height = info.ascent() + info.descent() + (m_usesFontLeading ? info.leading() : 0.0);
    if (height > container->containerSize().height())
        return false;
    double x = 0;
    // With 90 available and advances of 70, Right gives x = 20 and Center gives 10. Every other
    // alignment stays at 0.
    if (alignment == TextAlignment::Right)
        x = available - advances;
    else if (alignment == TextAlignment::Center)
        x = (available - advances) / 2;
    m_shortcutUsedRect = QRectF(x, 0, advances + 2 * padding, height);
    m_shortcutGlyphRange = Range(0, length);
    return true;
}

void LayoutManager::ensureLayoutForTextContainer(TextContainer *)
{
    ensureLayout();
}

// A null or non-first container gets an empty range at the end of the text. The shortcut's range
// is returned even after drawing has laid the text out fully.
Range LayoutManager::glyphRangeForTextContainer(TextContainer *container)
{
    ensureLayout();
    if (!container || container != firstContainer())
        return Range(numberOfGlyphs(), 0);
    if (m_hasShortcut)
        return m_shortcutGlyphRange;
    return m_lines->laidCharacters();
}

// A null or non-first container gets the zero rect.
QRectF LayoutManager::usedRectForTextContainer(TextContainer *container)
{
    ensureLayout();
    if (!container || container != firstContainer())
        return QRectF();
    if (m_hasShortcut)
        return m_shortcutUsedRect;
    return m_lines->usedRect();
}

// One glyph per UTF-16 code unit, so the storage length is the glyph count, and 0 without a
// storage.
qsizetype LayoutManager::numberOfGlyphs() const
{
    return m_storage ? m_storage->length() : 0;
}

// Glyph and character ranges are the same, so both mappings only clip to the text.
Range LayoutManager::glyphRangeForCharacterRange(Range characterRange, Range *actualCharacterRange) const
{
    const Range range = clipped(characterRange, numberOfGlyphs());
    if (actualCharacterRange)
        *actualCharacterRange = range;
    return range;
}

Range LayoutManager::characterRangeForGlyphRange(Range glyphRange, Range *actualGlyphRange) const
{
    const Range range = clipped(glyphRange, numberOfGlyphs());
    if (actualGlyphRange)
        *actualGlyphRange = range;
    return range;
}

// A negative line index gives null, with the effective range (NotFound, 0).
const textlayout::Line *LayoutManager::lineForGlyph(qsizetype glyphIndex, Range *effectiveGlyphRange)
{
    ensureFullLayout();
    const qsizetype i = m_lines->lineForCharacter(glyphIndex);
    const textlayout::Line *line = i < 0 ? nullptr : &m_lines->lines()[size_t(i)];
    if (effectiveGlyphRange)
        *effectiveGlyphRange = line ? line->characters : Range(NotFound, 0);
    return line;
}

QRectF LayoutManager::lineFragmentRectForGlyphAtIndex(qsizetype glyphIndex, Range *effectiveGlyphRange)
{
    const textlayout::Line *line = lineForGlyph(glyphIndex, effectiveGlyphRange);
    return line ? line->fragment : QRectF();
}

QRectF LayoutManager::lineFragmentUsedRectForGlyphAtIndex(qsizetype glyphIndex, Range *effectiveGlyphRange)
{
    const textlayout::Line *line = lineForGlyph(glyphIndex, effectiveGlyphRange);
    return line ? line->used : QRectF();
}

// A glyph outside the laid-out text gives (0,0).
QPointF LayoutManager::locationForGlyphAtIndex(qsizetype glyphIndex)
{
    const textlayout::Line *line = lineForGlyph(glyphIndex);
    if (!line)
        return QPointF();
    return QPointF(m_lines->xForCharacter(*line, glyphIndex) - line->fragment.left(),
                   line->baseline - line->fragment.top());
}

// An empty range is a caret: the first line whose characters contain its location, end included,
// gives a zero-width rect and the loop stops. For example, (3,0) with a line of (0,3) yields the
// caret at the end of that line, not at the start of the next.
QRectF LayoutManager::boundingRectForGlyphRangeInTextContainer(Range glyphRange, TextContainer *container)
{
    ensureFullLayout();
    if (!container || container != firstContainer())
        return QRectF();
    const Range range = clipped(glyphRange, numberOfGlyphs());
    QRectF bounds;
    bool any = false;
    for (const textlayout::Line &line : m_lines->lines()) {
        const std::int64_t start = std::max(range.location, line.characters.location);
        const std::int64_t end = std::min(range.end(), line.characters.end());
        const bool caretOnly = range.length == 0 && range.location >= line.characters.location
            && range.location <= line.characters.end();
        if (end <= start && !caretOnly)
            continue;
        const double a = m_lines->xForCharacter(line, start);
        // max keeps b at or after start, so a caret measures zero width.
        const double b = m_lines->xForCharacter(line, std::max(start, end));
        const QRectF r(std::min(a, b), line.fragment.top(), std::abs(b - a), line.fragment.height());
        bounds = any ? bounds.united(r) : r;
        any = true;
        if (caretOnly)
            break;
    }
    return bounds;
}

// fraction is zeroed first, so it is 0 on every early return. A wrong container or no lines gives
// glyph 0.
qsizetype LayoutManager::glyphIndexForPointInTextContainer(QPointF point, TextContainer *container, double *fraction)
{
    if (fraction)
        *fraction = 0;
    ensureFullLayout();
    const auto &lines = m_lines->lines();
    if (!container || container != firstContainer() || lines.empty())
        return 0;
    // This finds the first line whose bottom lies below y. A point above every line gets the first
    // line, and a point below every line gets the last.
    auto it = std::lower_bound(lines.begin(), lines.end(), point.y(),
                               [](const textlayout::Line &line, double y) { return line.fragment.bottom() <= y; });
    if (it == lines.end())
        --it;
    return m_lines->characterForX(*it, point.x(), fraction);
}

// Leading is left out whatever usesFontLeading says.
double LayoutManager::defaultLineHeightForFont(const Font &font) const
{
    const textlayout::FontInfo &info = textlayout::fontInfo(font);
    return info.ascent() + info.descent();
}

double LayoutManager::defaultBaselineOffsetForFont(const Font &font) const
{
    return textlayout::fontInfo(font).ascent();
}

// The copy is dropped when it is empty or when a single run without attributes covers all of it.
void LayoutManager::dropEmptyTemporaryAttributes()
{
    if (!m_hasTemporary)
        return;
    Range run;
    if (m_temporary.isEmpty()
        || (m_temporary.attributesAtIndex(0, &run).isEmpty() && run.length == m_temporary.length())) {
        m_hasTemporary = false;
        m_temporary = AttributedString();
    }
}

// numberOfGlyphs is 0 without a storage, so the clipped range is empty and the storage exists
// whenever the copy is made. Setting no attributes while none exist makes no copy.
void LayoutManager::setTemporaryAttributesForCharacterRange(const AttributedString::Attributes &attributes, Range range)
{
    const qsizetype length = numberOfGlyphs();
    range = clipped(range, length);
    if (range.length == 0 || (!m_hasTemporary && attributes.isEmpty()))
        return;
    if (!m_hasTemporary) {
        m_temporary = AttributedString(m_storage->string());
        m_hasTemporary = true;
    }
    m_temporary.setAttributes(attributes, range);
    dropEmptyTemporaryAttributes();
}

// Empty attributes or an empty range change nothing. Otherwise the copy of the storage text is
// made on first use.
void LayoutManager::addTemporaryAttributesForCharacterRange(const AttributedString::Attributes &attributes, Range range)
{
    const qsizetype length = numberOfGlyphs();
    range = clipped(range, length);
    if (range.length == 0 || attributes.isEmpty())
        return;
    if (!m_hasTemporary) {
        m_temporary = AttributedString(m_storage->string());
        m_hasTemporary = true;
    }
    m_temporary.addAttributes(attributes, range);
}

void LayoutManager::addTemporaryAttributeValueForCharacterRange(const QString &name, const QVariant &value, Range range)
{
    addTemporaryAttributesForCharacterRange({{name, value}}, range);
}

// Clipped to the copy's length, which can differ from the storage's until the next edit report.
void LayoutManager::removeTemporaryAttributeForCharacterRange(const QString &name, Range range)
{
    if (!m_hasTemporary)
        return;
    range = clipped(range, m_temporary.length());
    if (range.length == 0)
        return;
    m_temporary.removeAttribute(name, range);
    dropEmptyTemporaryAttributes();
}

// With no marks, or an index outside the copy, this gives a null value whose effective range is
// the whole text.
QVariant LayoutManager::temporaryAttributeAtCharacterIndex(const QString &name, qsizetype index,
                                                           Range *effectiveRange) const
{
    if (!m_hasTemporary || index < 0 || index >= m_temporary.length()) {
        if (effectiveRange)
            *effectiveRange = Range(0, numberOfGlyphs());
        return QVariant();
    }
    return m_temporary.attributeAtIndex(name, index, effectiveRange);
}

AttributedString::Attributes LayoutManager::temporaryAttributesAtCharacterIndex(qsizetype index,
                                                                                Range *effectiveRange) const
{
    if (!m_hasTemporary || index < 0 || index >= m_temporary.length()) {
        if (effectiveRange)
            *effectiveRange = Range(0, numberOfGlyphs());
        return {};
    }
    return m_temporary.attributesAtIndex(index, effectiveRange);
}

// Nothing is drawn without a current graphics context.
void LayoutManager::drawBackgroundForGlyphRangeAtPoint(Range glyphRange, QPointF origin)
{
    if (GraphicsContext *context = GraphicsContext::currentContext())
        drawBackgroundForGlyphRangeAtPoint(glyphRange, origin, context->painter());
}

void LayoutManager::drawGlyphsForGlyphRangeAtPoint(Range glyphRange, QPointF origin)
{
    if (GraphicsContext *context = GraphicsContext::currentContext())
        drawGlyphsForGlyphRangeAtPoint(glyphRange, origin, context->painter());
}

// An empty range returns before any layout is done. The temporary copy is passed only while marks
// exist.
void LayoutManager::drawBackgroundForGlyphRangeAtPoint(Range glyphRange, QPointF origin, QPainter &painter)
{
    const Range range = clipped(glyphRange, numberOfGlyphs());
    if (range.length == 0)
        return;
    ensureFullLayout();
    m_lines->drawBackground(painter, range, origin, m_hasTemporary ? &m_temporary : nullptr);
}

void LayoutManager::drawGlyphsForGlyphRangeAtPoint(Range glyphRange, QPointF origin, QPainter &painter)
{
    const Range range = clipped(glyphRange, numberOfGlyphs());
    if (range.length == 0)
        return;
    ensureFullLayout();
    m_lines->drawGlyphs(painter, range, origin, m_hasTemporary ? &m_temporary : nullptr);
}

} // namespace platform
