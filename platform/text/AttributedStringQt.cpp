/*
 * Converts between AttributedString and Qt's rich-text model. Attribute maps become
 * QTextCharFormats and paragraph styles become QTextBlockFormats, and each format keeps its source
 * value in a user property. Because of that property, the reverse conversion reads back only what
 * differs from the format the source would make, so values Qt cannot show survive the round trip.
 * Documents are filled by inserting runs and then setting a block format for each paragraph.
 * changeDocumentTo rewrites only the middle part that differs between two strings.
 * followDocumentChange patches a string in place after an edit within one paragraph, and it
 * returns false when the caller must re-read the whole document with attributedStringFromDocument.
 */
#include "platform/text/AttributedStringQt.h"

#include "platform/graphics/Color.h"
#include "platform/text/BlockFragments.h"
#include "platform/text/Font.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

#include <cmath>
#include <optional>

namespace platform::qt {

namespace {

// Where formats remember what they were made from.
constexpr int kAttributesProperty = QTextFormat::UserProperty + 0x4C01;
constexpr int kParagraphStyleProperty = QTextFormat::UserProperty + 0x4C02;
constexpr int kFormatKeyProperty = QTextFormat::UserProperty + 0x4C03;

// A positive dpi is used as given; otherwise the primary screen's logical vertical dpi is used
// when a GUI application exists, and 96 when none does.
double effectiveDpi(double dpi)
{
    if (dpi > 0)
        return dpi;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (QScreen *screen = app->primaryScreen())
            return screen->logicalDotsPerInchY();
    }
    return 96.0;
}

// Lengths in text layouts: 1 point is 1 layout unit (a device-independent
// pixel on screen; print painters are scaled to 72 units per inch).
double toPixels(double points, double) { return points; }

// This is an exact meta-type match, so a QString holding digits does not count as an int.
template <class T>
bool holds(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<T>();
}

// Dotted and dashed patterns get their pattern bits; every other underline style, SingleUnderline
// included, reads back as a plain single underline.
int underlineValueFor(QTextCharFormat::UnderlineStyle style)
{
    switch (style) {
    case QTextCharFormat::NoUnderline:
        return UnderlineStyleNone;
    case QTextCharFormat::DotLine:
        return UnderlineStyleSingle | UnderlinePatternDot;
    case QTextCharFormat::DashUnderline:
        return UnderlineStyleSingle | UnderlinePatternDash;
    case QTextCharFormat::DashDotLine:
        return UnderlineStyleSingle | UnderlinePatternDashDot;
    case QTextCharFormat::DashDotDotLine:
        return UnderlineStyleSingle | UnderlinePatternDashDotDot;
    default:
        return UnderlineStyleSingle;
    }
}

QString linkString(const QVariant &link)
{
    if (holds<QUrl>(link))
        return link.toUrl().toString(QUrl::FullyEncoded);
    return link.toString();
}

// In Qt, plain AlignLeft equals AlignLeading, so it reads as Natural, which is what qtAlignment
// writes for Natural. Plain AlignRight equals AlignTrailing and reads as Right. Center and justify
// are checked first, so they win over the other flags.
TextAlignment alignmentFor(Qt::Alignment a)
{
    const Qt::Alignment h = a & Qt::AlignHorizontal_Mask;
    if (h & Qt::AlignHCenter)
        return TextAlignment::Center;
    if (h & Qt::AlignJustify)
        return TextAlignment::Justified;
    if ((h & Qt::AlignRight) && (h & Qt::AlignAbsolute))
        return TextAlignment::Right;
    if ((h & Qt::AlignLeft) && (h & Qt::AlignAbsolute))
        return TextAlignment::Left;
    if (h & Qt::AlignTrailing)
        return TextAlignment::Right;
    return TextAlignment::Natural;
}

// Only the families, size, bold and italic are compared. The size tolerance of 0.01 keeps a
// floating-point round trip from counting as a font change.
bool sameFont(const QFont &a, const QFont &b)
{
    return a.families() == b.families() && std::abs(a.pointSizeF() - b.pointSizeF()) < 0.01 && a.bold() == b.bold()
        && a.italic() == b.italic();
}

} // namespace

// Natural becomes AlignLeading, so its side follows the block's layout direction.
Qt::Alignment qtAlignment(TextAlignment alignment)
{
    switch (alignment) {
    case TextAlignment::Left:
        return Qt::AlignLeft | Qt::AlignAbsolute;
    case TextAlignment::Right:
        return Qt::AlignRight | Qt::AlignAbsolute;
    case TextAlignment::Center:
        return Qt::AlignHCenter;
    case TextAlignment::Justified:
        return Qt::AlignJustify;
    case TextAlignment::Natural:
        break;
    }
    return Qt::AlignLeading;
}

// A zero low byte means no underline. Otherwise the pattern bits choose the Qt style: single with
// the dash pattern gives DashUnderline, and a style with no known pattern gives a single
// underline.
QTextCharFormat::UnderlineStyle underlineStyleFor(int value)
{
    if ((value & 0xFF) == 0)
        return QTextCharFormat::NoUnderline;
    switch (value & 0x0F00) {
    case UnderlinePatternDot:
        return QTextCharFormat::DotLine;
    case UnderlinePatternDash:
        return QTextCharFormat::DashUnderline;
    case UnderlinePatternDashDot:
        return QTextCharFormat::DashDotLine;
    case UnderlinePatternDashDotDot:
        return QTextCharFormat::DashDotDotLine;
    default:
        return QTextCharFormat::SingleUnderline;
    }
}

// Each key is mixed with its value's type id. Fonts, colors, strings, URLs and numbers also mix in
// their value, and values of any other type contribute only their key and type.
size_t attributesHash(const AttributedString::Attributes &attributes)
{
    size_t hash = 0;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        const QVariant &value = it.value();
        hash = qHashMulti(hash, it.key(), value.metaType().id());
        if (holds<Font>(value)) {
            const Font &font = *static_cast<const Font *>(value.constData());
            // Kept with the font: a long name is not hashed again at each run.
            hash = qHashMulti(hash, font.hash());
        } else if (holds<Color>(value)) {
            for (const double component : static_cast<const Color *>(value.constData())->components())
                hash = qHashMulti(hash, component);
        } else if (holds<QString>(value)) {
            hash = qHashMulti(hash, *static_cast<const QString *>(value.constData()));
        } else if (holds<QUrl>(value)) {
            hash = qHashMulti(hash, static_cast<const QUrl *>(value.constData())->toString());
        } else if (holds<int>(value) || holds<double>(value) || holds<bool>(value)) {
            // An int, a double and a bool are all hashed as a double, so 1, 1.0 and true give the
            // same value term; the type id mixed in above still separates them.
            hash = qHashMulti(hash, value.toDouble());
        }
    }
    return hash;
}

// The high 32 bits are XORed into the low ones before the cast, so both halves affect the stored
// key, and equal attribute maps give equal keys.
void setFormatKey(QTextCharFormat &format, size_t key)
{
    // Hashed by Qt as its value: an int keeps the formats' hashes apart.
    format.setProperty(kFormatKeyProperty, int(key ^ (key >> 32)));
}

// The whole map is stored in the format so that attributesForCharFormat can later diff against it.
QTextCharFormat charFormatForAttributes(const AttributedString::Attributes &attributes, double dpi)
{
    dpi = effectiveDpi(dpi);
    QTextCharFormat format;
    format.setProperty(kAttributesProperty, QVariant(attributes));
    setFormatKey(format, attributesHash(attributes));
    const QVariant font = attributes.value(FontAttributeName);
    // A null font leaves the font properties unset, so the document's default font applies.
    if (holds<Font>(font) && !font.value<Font>().isNull())
        format.setFont(font.value<Font>().toQFontForDpi(dpi), QTextCharFormat::FontPropertiesAll);
    const QVariant color = attributes.value(ForegroundColorAttributeName);
    if (holds<Color>(color))
        format.setForeground(color.value<Color>().toQColor());
    const QVariant background = attributes.value(BackgroundColorAttributeName);
    if (holds<Color>(background))
        format.setBackground(background.value<Color>().toQColor());
    const QVariant underline = attributes.value(UnderlineStyleAttributeName);
    if (underline.isValid())
        format.setUnderlineStyle(underlineStyleFor(underline.toInt()));
    const QVariant underlineColor = attributes.value(UnderlineColorAttributeName);
    if (holds<Color>(underlineColor))
        format.setUnderlineColor(underlineColor.value<Color>().toQColor());
    const QVariant strike = attributes.value(StrikethroughStyleAttributeName);
    if (strike.isValid())
        format.setFontStrikeOut((strike.toInt() & 0xFF) != 0);
    const QVariant link = attributes.value(LinkAttributeName);
    if (link.isValid()) {
        format.setAnchor(true);
        format.setAnchorHref(linkString(link));
    }
    const QVariant superscript = attributes.value(SuperscriptAttributeName);
    // A positive value gives superscript, a negative one subscript, and zero sets neither.
    if (superscript.isValid() && superscript.toInt() != 0)
        format.setVerticalAlignment(superscript.toInt() > 0 ? QTextCharFormat::AlignSuperScript
                                                            : QTextCharFormat::AlignSubScript);
    const QVariant kern = attributes.value(KernAttributeName);
    // Kern, in points, is used directly as absolute letter spacing, since one point is one layout
    // unit.
    if (kern.isValid() && kern.toDouble() != 0.0) {
        format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        format.setFontLetterSpacing(toPixels(kern.toDouble(), dpi));
    }
    const QVariant toolTip = attributes.value(ToolTipAttributeName);
    if (toolTip.metaType() == QMetaType::fromType<QString>())
        format.setToolTip(toolTip.toString());
    return format;
}

// Works by diffing against the stored attributes. For example, if the attributes {font F, red
// foreground} were made into a format and the format's foreground was then set to blue, the made
// format still has red. Only the color differs, so only it is updated, and F plus any values Qt
// cannot show are kept.
AttributedString::Attributes attributesForCharFormat(const QTextCharFormat &format, double dpi)
{
    dpi = effectiveDpi(dpi);
    AttributedString::Attributes attributes = format.property(kAttributesProperty).toMap();
    // Only what differs from the format the remembered attributes make is read
    // off the format; the rest (values of classes Qt cannot show included) stays.
    const QTextCharFormat made = charFormatForAttributes(attributes, dpi);
    auto changed = [&](int property) { return format.property(property) != made.property(property); };

    const bool hasFont = format.hasProperty(QTextFormat::FontFamilies) || format.hasProperty(QTextFormat::FontPointSize)
        || format.hasProperty(QTextFormat::FontPixelSize);
    const bool madeFont = made.hasProperty(QTextFormat::FontFamilies) || made.hasProperty(QTextFormat::FontPointSize)
        || made.hasProperty(QTextFormat::FontPixelSize);
    // The font is updated only when its presence differs or sameFont reports a difference.
    if (hasFont != madeFont || (hasFont && !sameFont(made.font(), format.font()))) {
        if (!hasFont) {
            attributes.remove(FontAttributeName);
        } else {
            const QFont qfont = format.font();
            Font font = Font::fromQFont(qfont);
            // The point size is scaled by dpi / 72, so 12 pt at 96 dpi becomes 16. Fonts sized in
            // pixels (pointSizeF not above 0) keep the size fromQFont gave them.
            if (qfont.pointSizeF() > 0)
                font = font.withSize(qfont.pointSizeF() * dpi / 72.0);
            attributes.insert(FontAttributeName, QVariant::fromValue(font));
        }
    }

    auto syncColor = [&](const QString &name, int property) {
        if (!changed(property))
            return;
        const QVariant value = format.property(property);
        QColor color;
        // A brush with NoBrush counts as no color, so the attribute is removed.
        if (value.metaType() == QMetaType::fromType<QBrush>() && value.value<QBrush>().style() != Qt::NoBrush)
            color = value.value<QBrush>().color();
        else if (value.metaType() == QMetaType::fromType<QColor>())
            color = value.value<QColor>();
        if (color.isValid())
            attributes.insert(name, QVariant::fromValue(Color::fromQColor(color)));
        else
            attributes.remove(name);
    };
    syncColor(ForegroundColorAttributeName, QTextFormat::ForegroundBrush);
    syncColor(BackgroundColorAttributeName, QTextFormat::BackgroundBrush);
    syncColor(UnderlineColorAttributeName, QTextFormat::TextUnderlineColor);

    if (made.underlineStyle() != format.underlineStyle()) {
        if (format.underlineStyle() == QTextCharFormat::NoUnderline)
            attributes.remove(UnderlineStyleAttributeName);
        else
            attributes.insert(UnderlineStyleAttributeName, underlineValueFor(format.underlineStyle()));
    }
    if (made.fontStrikeOut() != format.fontStrikeOut()) {
        if (format.fontStrikeOut())
            attributes.insert(StrikethroughStyleAttributeName, int(UnderlineStyleSingle));
        else
            attributes.remove(StrikethroughStyleAttributeName);
    }
    // When the anchor state or href changed, the link is stored as a QUrl, whatever type the
    // original value had.
    if (made.isAnchor() != format.isAnchor() || made.anchorHref() != format.anchorHref()) {
        if (format.isAnchor())
            attributes.insert(LinkAttributeName, QVariant::fromValue(QUrl(format.anchorHref())));
        else
            attributes.remove(LinkAttributeName);
    }
    if (made.verticalAlignment() != format.verticalAlignment()) {
        switch (format.verticalAlignment()) {
        case QTextCharFormat::AlignSuperScript:
            attributes.insert(SuperscriptAttributeName, 1);
            break;
        case QTextCharFormat::AlignSubScript:
            attributes.insert(SuperscriptAttributeName, -1);
            break;
        default:
            attributes.remove(SuperscriptAttributeName);
        }
    }
    return attributes;
}

// The head indent becomes the left margin, and the first-line indent becomes an offset from it:
// with headIndent 20 and firstLineHeadIndent 30, the left margin is 20 and the text indent is 10.
QTextBlockFormat blockFormatForParagraphStyle(const ParagraphStyle &style, double dpi)
{
    dpi = effectiveDpi(dpi);
    QTextBlockFormat format;
    format.setProperty(kParagraphStyleProperty, QVariant::fromValue(style));
    format.setAlignment(qtAlignment(style.alignment));
    // Head indent is the margin of every line; the first line starts at its own indent.
    format.setLeftMargin(toPixels(style.headIndent, dpi));
    format.setTextIndent(toPixels(style.firstLineHeadIndent - style.headIndent, dpi));
    // A tail indent of zero or less counts from the trailing edge.
    format.setRightMargin(style.tailIndent <= 0 ? toPixels(-style.tailIndent, dpi) : 0.0);
    format.setTopMargin(toPixels(style.paragraphSpacingBefore, dpi));
    format.setBottomMargin(toPixels(style.paragraphSpacing, dpi));
    // Only one kind of line height is set, in the order multiple, then spacing, then minimum; a
    // multiple of 1.5 becomes 150 percent proportional height.
    if (style.lineHeightMultiple > 0)
        format.setLineHeight(style.lineHeightMultiple * 100.0, QTextBlockFormat::ProportionalHeight);
    else if (style.lineSpacing > 0)
        format.setLineHeight(toPixels(style.lineSpacing, dpi), QTextBlockFormat::LineDistanceHeight);
    else if (style.minimumLineHeight > 0)
        format.setLineHeight(toPixels(style.minimumLineHeight, dpi), QTextBlockFormat::MinimumHeight);
    QList<QTextOption::Tab> tabs;
    for (const auto &tab : style.tabStops) {
        QTextOption::TabType type = QTextOption::LeftTab;
        if (tab.alignment == TextAlignment::Right)
            type = QTextOption::RightTab;
        else if (tab.alignment == TextAlignment::Center)
            type = QTextOption::CenterTab;
        tabs.append(QTextOption::Tab(toPixels(tab.location, dpi), type));
    }
    format.setTabPositions(tabs);
    if (style.baseWritingDirection == WritingDirection::RightToLeft)
        format.setLayoutDirection(Qt::RightToLeft);
    else if (style.baseWritingDirection == WritingDirection::LeftToRight)
        format.setLayoutDirection(Qt::LeftToRight);
    return format;
}

// Without a stored style, made is an empty block format, so every property set on the format
// counts as changed and is read onto a default ParagraphStyle.
ParagraphStyle paragraphStyleForBlockFormat(const QTextBlockFormat &format, double dpi)
{
    dpi = effectiveDpi(dpi);
    const QVariant stored = format.property(kParagraphStyleProperty);
    const bool remembered = holds<ParagraphStyle>(stored);
    ParagraphStyle style = remembered ? stored.value<ParagraphStyle>() : ParagraphStyle();
    // Only what differs from the format the style would make is read back.
    const QTextBlockFormat made = remembered ? blockFormatForParagraphStyle(style, dpi) : QTextBlockFormat();
    auto changed = [&](int property) { return format.property(property) != made.property(property); };
    auto points = [](double units) { return units; };
    if (changed(QTextFormat::BlockAlignment))
        style.alignment = alignmentFor(format.alignment());
    // Both indents are recomputed together, reversing the margin and text-indent mapping of
    // blockFormatForParagraphStyle.
    if (changed(QTextFormat::BlockLeftMargin) || changed(QTextFormat::TextIndent)) {
        style.headIndent = points(format.leftMargin());
        style.firstLineHeadIndent = points(format.leftMargin() + format.textIndent());
    }
    if (changed(QTextFormat::BlockRightMargin))
        style.tailIndent = -points(format.rightMargin());
    if (changed(QTextFormat::BlockTopMargin))
        style.paragraphSpacingBefore = points(format.topMargin());
    if (changed(QTextFormat::BlockBottomMargin))
        style.paragraphSpacing = points(format.bottomMargin());
    // All three line-height fields are cleared first, so only the type the format now uses is left
    // set.
    if (changed(QTextFormat::LineHeight) || changed(QTextFormat::LineHeightType)) {
        style.lineHeightMultiple = 0;
        style.lineSpacing = 0;
        style.minimumLineHeight = 0;
        if (format.lineHeightType() == QTextBlockFormat::ProportionalHeight)
            style.lineHeightMultiple = format.lineHeight() / 100.0;
        else if (format.lineHeightType() == QTextBlockFormat::LineDistanceHeight)
            style.lineSpacing = points(format.lineHeight());
        else if (format.lineHeightType() == QTextBlockFormat::MinimumHeight)
            style.minimumLineHeight = points(format.lineHeight());
    }
    if (changed(QTextFormat::TabPositions)) {
        style.tabStops.clear();
        for (const auto &tab : format.tabPositions()) {
            TextTab t;
            t.location = points(tab.position);
            t.alignment = tab.type == QTextOption::RightTab    ? TextAlignment::Right
                : tab.type == QTextOption::CenterTab ? TextAlignment::Center
                                                     : TextAlignment::Left;
            style.tabStops.append(t);
        }
    }
    if (changed(QTextFormat::LayoutDirection)) {
        style.baseWritingDirection = format.layoutDirection() == Qt::RightToLeft ? WritingDirection::RightToLeft
            : format.layoutDirection() == Qt::LeftToRight                        ? WritingDirection::LeftToRight
                                                                                 : WritingDirection::Natural;
    }
    return style;
}

namespace {

// Inserts the characters of range of string at the cursor, each run in its format.
void insertRuns(QTextCursor &cursor, const AttributedString &string, Range range, double dpi)
{
    // An empty range inserts nothing and does not call enumerateAttributes.
    if (range.length == 0)
        return;
    string.enumerateAttributes(range, [&](const AttributedString::Attributes &attributes, Range run, bool *) {
        QString text = string.string().mid(run.location, run.length);
        // "\r\n" is one paragraph break; lone CR and the paragraph separator too.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text.replace(QChar(0x2029), QLatin1Char('\n'));
        // Each run is inserted with its own format, so a run's stored attributes travel with its
        // characters.
        cursor.insertText(text, charFormatForAttributes(attributes, dpi));
    });
}

} // namespace

void insertAttributedString(QTextCursor &cursor, const AttributedString &string, double dpi)
{
    dpi = effectiveDpi(dpi);
    // The block number is taken before insertion, because inserting breaks splits blocks and moves
    // the cursor.
    const int firstBlock = cursor.blockNumber();
    cursor.beginEditBlock();
    insertRuns(cursor, string, Range(0, string.length()), dpi);
    // Block formats from the paragraph style of each paragraph's first character.
    QTextDocument *document = cursor.document();
    qsizetype position = 0;
    QTextBlock block = document->findBlockByNumber(firstBlock);
    // Paragraphs of the string and blocks of the document are walked in step, one block for each
    // paragraph, starting at the block where insertion began.
    while (position < string.length() && block.isValid()) {
        const Range paragraph = string.paragraphRangeForRange(Range(position, 0));
        const QVariant style = string.attributeAtIndex(ParagraphStyleAttributeName, position);
        if (holds<ParagraphStyle>(style)) {
            QTextCursor c(block);
            c.setBlockFormat(blockFormatForParagraphStyle(style.value<ParagraphStyle>(), dpi));
        }
        position = paragraph.end();
        block = block.next();
        // A paragraph of length zero would not advance position, so the loop stops there.
        if (paragraph.length == 0)
            break;
    }
    cursor.endEditBlock();
}

void setDocumentAttributedString(QTextDocument &document, const AttributedString &string, double dpi)
{
    document.clear();
    QTextCursor cursor(&document);
    insertAttributedString(cursor, string, dpi);
}

namespace {

// A block counts as styled when it carries a stored style, or when its format reads back as
// something other than the default paragraph style.
bool isStyledBlock(const QTextBlockFormat &format, double dpi)
{
    return format.hasProperty(kParagraphStyleProperty)
        || paragraphStyleForBlockFormat(format, dpi) != ParagraphStyle::defaultParagraphStyle();
}

// attributesForCharFormat of the format keys are typed in, kept: reading a
// format's font back costs far more than the few characters a key adds.
AttributedString::Attributes rememberedAttributes(const QTextCharFormat &format, double dpi)
{
    // A single cached entry kept in statics and shared by every caller: a call with the same
    // format and dpi as the previous one returns the previous map without converting again.
    static QTextCharFormat lastFormat;
    static double lastDpi = 0;
    static AttributedString::Attributes last;
    if (dpi != lastDpi || format != lastFormat) {
        last = attributesForCharFormat(format, dpi);
        lastFormat = format;
        lastDpi = dpi;
    }
    return last;
}

// The characters [from, from + length) inside one block, with their own
// attributes and the block's paragraph style, before the paragraph's
// style is made one; null when the characters are not all in the block.
constexpr int FewCharacters = 64;

std::optional<AttributedString> blockCharacters(const QTextBlock &block, int from, int length, double dpi)
{
    const int end = from + length;
    // The block's length includes its trailing separator, so the last usable position is position
    // + length - 1, and a range running into the separator is refused.
    if (from < block.position() || end > block.position() + block.length() - 1)
        return std::nullopt;
    AttributedString result;
    if (length == 0)
        return result;
    const QTextDocument *document = block.document();
    // Characters at the paragraph's start are read from its first fragments:
    // a cursor placed outside a change finds its x in the paragraph's layout,
    // which lays a long paragraph out whole.
    const bool walk = length > FewCharacters || from == block.position();
    if (!walk) {
        // A key's few characters are found by position: walking the block's fragments up to
        // them costs a paragraph of many runs its whole length at every key.
        QTextCursor cursor(const_cast<QTextDocument *>(document));
        for (int i = from; i < end;) {
            // A cursor reports the format of the character before it, so the position is set to i
            // + 1 to read character i.
            cursor.setPosition(i + 1);
            const QTextCharFormat format = cursor.charFormat();
            QString text(document->characterAt(i));
            for (++i; i < end; ++i) {
                cursor.setPosition(i + 1);
                if (cursor.charFormat() != format)
                    break;
                text.append(document->characterAt(i));
            }
            result.appendAttributedString(AttributedString(text, rememberedAttributes(format, dpi)));
        }
    } else {
        forEachFragment(block, [&](const QTextFragment &fragment, int position) {
            if (position >= end)
                return false;
            const int a = std::max(from, position);
            const int b = std::min(end, position + fragment.length());
            if (a < b) {
                // A few characters of a long fragment are read one by one: its
                // text would be the whole fragment's.
                QString text;
                // From a 1000-character fragment, 600 characters are taken with mid and 10 are
                // read one at a time.
                if (2 * (b - a) >= fragment.length()) {
                    text = fragment.text().mid(a - position, b - a);
                } else {
                    text.reserve(b - a);
                    for (int i = a; i < b; ++i)
                        text.append(document->characterAt(i));
                }
                result.appendAttributedString(AttributedString(text, rememberedAttributes(fragment.charFormat(), dpi)));
            }
            return true;
        });
    }
    // If fewer characters were found than asked for, null is returned.
    if (result.length() != length)
        return std::nullopt;
    if (isStyledBlock(block.blockFormat(), dpi))
        result.addAttribute(ParagraphStyleAttributeName,
                            QVariant::fromValue(paragraphStyleForBlockFormat(block.blockFormat(), dpi)),
                            result.fullRange());
    return result;
}

} // namespace

// Assumes the document holds `was`. sharedEnds gives the lengths of the common prefix and suffix:
// for "abcXYdef" to "abcZdef", start and end are both 3, so [3, 5) is removed and "Z" is inserted
// as range {3, 1}.
void changeDocumentTo(QTextDocument &document, const AttributedString &was, const AttributedString &wanted, double dpi)
{
    dpi = effectiveDpi(dpi);
    const auto [start, end] = was.sharedEnds(wanted);
    const Range inserted(start, wanted.length() - end - start);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.setPosition(int(start));
    cursor.setPosition(int(was.length() - end), QTextCursor::KeepAnchor);
    if (cursor.hasSelection())
        cursor.removeSelectedText();
    insertRuns(cursor, wanted, inserted, dpi);
    // The paragraphs the change touches: a block format set anew, even an
    // equal one, reports the whole paragraph changed.
    for (QTextBlock block = document.findBlock(int(start)); block.isValid() && block.position() <= inserted.end();
         block = block.next()) {
        // A block starting at or past wanted's length, such as the empty block after a trailing
        // break, has no character to take a style from.
        if (block.position() >= wanted.length())
            break;
        const QVariant style = wanted.attributeAtIndex(ParagraphStyleAttributeName, block.position());
        const QTextBlockFormat format = block.blockFormat();
        const bool styled = isStyledBlock(format, dpi);
        if (holds<ParagraphStyle>(style)) {
            if (!styled || paragraphStyleForBlockFormat(format, dpi) != style.value<ParagraphStyle>())
                QTextCursor(block).setBlockFormat(blockFormatForParagraphStyle(style.value<ParagraphStyle>(), dpi));
        } else if (styled) {
            QTextCursor(block).setBlockFormat(QTextBlockFormat());
        }
    }
    cursor.endEditBlock();
}

AttributedString::Attributes firstCharacterAttributes(const QTextDocument &document, double dpi)
{
    dpi = effectiveDpi(dpi);
    const QTextBlock block = document.firstBlock();
    // A block's length counts its separator, so a length above 1 means the first paragraph has
    // text.
    if (block.length() > 1) {
        const std::optional<AttributedString> first = blockCharacters(block, block.position(), 1, dpi);
        return first && first->length() == 1 ? first->attributesAtIndex(0) : AttributedString::Attributes();
    }
    // An empty first paragraph: the break after it, which carries the next block's format.
    if (block.next().isValid())
        return attributesForCharFormat(block.next().charFormat(), dpi);
    return {};
}

// Expects the document to already show the change. The counts must agree with the document, whose
// characterCount includes one trailing separator, hence the - 1. A change that removes or adds a
// paragraph separator is refused, so the edit stays within one paragraph.
bool followDocumentChange(AttributedString &text, const QTextDocument &document, int from, int removed, int added,
                          double dpi)
{
    dpi = effectiveDpi(dpi);
    const QString &old = text.string();
    if (from < 0 || removed < 0 || added < 0 || qsizetype(from) + removed > old.size()
        || old.size() - removed + added != qsizetype(document.characterCount()) - 1)
        return false;
    for (qsizetype i = from; i < from + removed; ++i)
        if (AttributedString::isParagraphSeparator(old[i]))
            return false;
    const QTextBlock block = document.findBlock(from);
    std::optional<AttributedString> slice = blockCharacters(block, from, added, dpi);
    if (!slice)
        return false;
    for (const QChar c : slice->string())
        if (AttributedString::isParagraphSeparator(c))
            return false;
    // Every character of a paragraph carries the style of its first one.
    QVariant style;
    // A change in the middle of a paragraph takes the style of the character before it.
    if (from > 0 && !AttributedString::isParagraphSeparator(old[from - 1])) {
        style = text.attributeAtIndex(ParagraphStyleAttributeName, from - 1);
    } else {
        // The change begins the paragraph: its new first character decides,
        // and the rest of the paragraph must already carry that.
        std::optional<AttributedString> first = added > 0 ? slice : blockCharacters(block, from, 1, dpi);
        if (!first || first->length() == 0)
            return false;
        style = first->attributeAtIndex(ParagraphStyleAttributeName, 0);
        // If the new first character has style S but the rest of the paragraph has T, false is
        // returned so the caller re-reads the document.
        if (from + removed < old.size() && text.attributeAtIndex(ParagraphStyleAttributeName, from + removed) != style)
            return false;
    }
    if (added > 0) {
        if (style.isValid())
            slice->addAttribute(ParagraphStyleAttributeName, style, slice->fullRange());
        else
            slice->removeAttribute(ParagraphStyleAttributeName, slice->fullRange());
    }
    text.replaceCharactersInRange(Range(from, removed), *slice);
    return true;
}

AttributedString attributedStringFromDocument(const QTextDocument &document, double dpi)
{
    dpi = effectiveDpi(dpi);
    AttributedString result;
    // Every block after the first is preceded by a "\n" carrying that block's character format,
    // and its paragraph style covers its text after that break.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const qsizetype blockStart = result.length();
        if (block != document.begin()) {
            // The break before this block carries the block's own character format.
            result.appendAttributedString(AttributedString(QStringLiteral("\n"),
                                                           attributesForCharFormat(block.charFormat(), dpi)));
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            result.appendAttributedString(
                AttributedString(fragment.text(), attributesForCharFormat(fragment.charFormat(), dpi)));
        }
        const QTextBlockFormat blockFormat = block.blockFormat();
        const bool styled = isStyledBlock(blockFormat, dpi);
        // from skips the break just added for this block, so the style begins at the block's own
        // text.
        const qsizetype from = block == document.begin() ? blockStart : blockStart + 1;
        if (styled && result.length() > from) {
            result.addAttribute(ParagraphStyleAttributeName,
                                QVariant::fromValue(paragraphStyleForBlockFormat(blockFormat, dpi)),
                                Range(from, result.length() - from));
        }
    }
    // The break between paragraphs belongs to the paragraph it ends.
    result.fixParagraphStyleAttributeInRange(result.fullRange());
    return result;
}

// The fragment is inserted into a temporary document, which is then read the same way as any other
// document.
AttributedString attributedStringFromFragment(const QTextDocumentFragment &fragment, double dpi)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertFragment(fragment);
    return attributedStringFromDocument(document, dpi);
}

// The string is laid into a temporary document, and a fragment of the whole document is returned.
QTextDocumentFragment fragmentFromAttributedString(const AttributedString &string, double dpi)
{
    QTextDocument document;
    setDocumentAttributedString(document, string, dpi);
    return QTextDocumentFragment(&document);
}

} // namespace platform::qt
