/*
 * Turns an RTFDocument into an AttributedString. attributedString walks the document's pieces with
 * rtf::forEachPiece. For each piece, PieceAttributes builds the attribute dictionary from the
 * character format, the paragraph style number and the paragraph format. It caches dictionaries,
 * paragraph styles, font faces and sized fonts, so repeated formats share values. Bold or italic
 * faces come from RTFReader::fontWithTraits, which keeps a mutex-guarded, process-wide map from
 * name and traits to a resolved face name. If the pieces don't cover the text, only the plain text
 * is returned.
 */
#include "platform/text/RTFReader.h"

#include "platform/graphics/Color.h"
#include "platform/text/FontConfig.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/RTFReaderInternal.h"

#include <QHash>
#include <QMutex>
#include <QUrl>

namespace platform {

size_t qHash(const RTFParagraphFormat &f, size_t seed) noexcept
{
    // Mixes in every field that the defaulted == compares, tab stops included in order, so equal
    // formats hash alike.
    seed = qHashMulti(seed, int(f.alignment), f.leftIndent, f.firstLineIndent, f.rightIndent, f.spaceBefore,
                      f.spaceAfter, f.lineHeightMultiple, f.minimumLineHeight, f.maximumLineHeight, f.lineSpacing);
    for (const RTFTabStop &stop : f.tabStops)
        seed = qHashMulti(seed, stop.location, int(stop.kind));
    return seed;
}

namespace rtf {
namespace {

Color colorOf(const RTFColor &color)
{
    // Scales 0…255 components to 0…1; for example 128 becomes about 0.502.
    return Color::colorWithCalibratedRed(color.red / 255.0, color.green / 255.0, color.blue / 255.0);
}

ParagraphStyle paragraphStyleOf(const RTFParagraphFormat &format)
{
    ParagraphStyle style;
    switch (format.alignment) {
    case RTFAlignment::Natural: style.alignment = TextAlignment::Natural; break;
    case RTFAlignment::Left: style.alignment = TextAlignment::Left; break;
    case RTFAlignment::Right: style.alignment = TextAlignment::Right; break;
    case RTFAlignment::Center: style.alignment = TextAlignment::Center; break;
    case RTFAlignment::Justified: style.alignment = TextAlignment::Justified; break;
    }
    style.headIndent = format.leftIndent;
    // RTF gives the first line relative to the left indent. With left 36 and first -18, the first
    // line starts at 18.
    style.firstLineHeadIndent = format.leftIndent + format.firstLineIndent;
    // A tail indent of zero or less counts from the trailing margin.
    style.tailIndent = format.rightIndent > 0 ? -format.rightIndent : 0.0;
    style.paragraphSpacingBefore = format.spaceBefore;
    style.paragraphSpacing = format.spaceAfter;
    style.lineHeightMultiple = format.lineHeightMultiple;
    style.minimumLineHeight = format.minimumLineHeight;
    style.maximumLineHeight = format.maximumLineHeight;
    style.lineSpacing = format.lineSpacing;
    // An empty list keeps the twelve default stops from the constructor; otherwise the defaults
    // are replaced entirely.
    if (!format.tabStops.isEmpty()) {
        style.tabStops.clear();
        for (const RTFTabStop &stop : format.tabStops) {
            TextTab tab;
            tab.location = stop.location;
            switch (stop.kind) {
            case RTFTabStop::Left: tab.alignment = TextAlignment::Left; break;
            case RTFTabStop::Center: tab.alignment = TextAlignment::Center; break;
            case RTFTabStop::Right:
            // Decimal stops have no counterpart here and become right-aligned.
            case RTFTabStop::Decimal: tab.alignment = TextAlignment::Right; break;
            }
            style.tabStops.append(tab);
        }
    }
    return style;
}

Font resolveFontWithTraits(const QString &fontName, bool bold, bool italic, double pointSize)
{
    Font font(fontName, pointSize);
    const unsigned traits = font.traits();
    const bool needsBold = bold && !(traits & Font::BoldTrait);
    const bool needsItalic = italic && !(traits & Font::ItalicTrait);
    if (!needsBold && !needsItalic)
        return font;
    // Keeps traits the face already has. Asking for italic on a bold face therefore looks for bold
    // italic.
    const bool wantBold = bold || (traits & Font::BoldTrait);
    const bool wantItalic = italic || (traits & Font::ItalicTrait);
    const QString family = font.familyName();
    const QString installed = fontconfig::postScriptNameFor(family, wantBold, wantItalic);
    if (!installed.isEmpty()) {
        const Font candidate(installed, pointSize);
        const unsigned candidateTraits = candidate.traits();
        // An installed face is accepted only if it really carries every wanted trait.
        if ((!wantBold || (candidateTraits & Font::BoldTrait)) && (!wantItalic || (candidateTraits & Font::ItalicTrait)))
            return candidate;
    }
    // No such face here: name it the way PostScript names are made, so that
    // the traits survive and fontconfig can still find the family.
    QString base = family;
    base.remove(QLatin1Char(' '));
    // An empty family falls back to the name as given.
    if (base.isEmpty())
        base = fontName;
    // Family "Times New Roman" wanting only bold becomes "TimesNewRoman-Bold".
    const QString suffix = wantBold && wantItalic ? QStringLiteral("-BoldItalic")
                           : wantBold             ? QStringLiteral("-Bold")
                                                  : QStringLiteral("-Italic");
    return Font(base + suffix, pointSize);
}


// The attributes of the document's pieces. Each format's attributes are made once within a
// paragraph style and shared by all its runs, and a style once for all paragraphs of its
// format, however many formats and styles there are, so that a run costs a reference
// instead of a dictionary of its own.
class PieceAttributes {
public:
    const AttributedString::Attributes &of(const RTFCharacterFormat &format, int style,
                                           const RTFParagraphFormat &paragraphFormat);

private:
    AttributedString::Attributes characterAttributes(const RTFCharacterFormat &format);
    QVariant font(const RTFCharacterFormat &format);

    // One dictionary per MadeFormat of format and style number, so runs sharing both get the same
    // value.
    QHash<MadeFormat, AttributedString::Attributes> m_made;
    // Slot 0 holds an empty QVariant, so style numbers index directly and style 0 means no
    // paragraph style.
    QList<QVariant> m_paragraphStyles{QVariant()}; // by style number
    // The face of a font and traits is found once, and its sizes share it (and the hash of
    // its name).
    QHash<StyledFont, Font> m_faces;
    QHash<SizedFont, QVariant> m_fonts;
};

const AttributedString::Attributes &PieceAttributes::of(const RTFCharacterFormat &format, int style,
                                                        const RTFParagraphFormat &paragraphFormat)
{
    // A style's ParagraphStyle is built the first time its number appears, which expects each new
    // number to be exactly one past the last.
    if (style == m_paragraphStyles.size())
        m_paragraphStyles.append(QVariant::fromValue(paragraphStyleOf(paragraphFormat)));
    auto it = m_made.constFind(MadeFormat{&format, style});
    if (it == m_made.constEnd()) {
        AttributedString::Attributes attributes = characterAttributes(format);
        // Style 0 adds no paragraph-style attribute.
        if (style)
            attributes.insert(ParagraphStyleAttributeName, m_paragraphStyles[style]);
        // The returned reference is good only until the next insertion, which may move entries;
        // attributedString copies it into its piece list at once.
        it = m_made.insert(MadeFormat{&format, style}, std::move(attributes));
    }
    return *it;
}

AttributedString::Attributes PieceAttributes::characterAttributes(const RTFCharacterFormat &format)
{
    AttributedString::Attributes attributes;
    // A format with no font name and default size, weight and slant gets no font attribute at all.
    const bool styled = format.bold || format.italic || format.fontSize != RTFCharacterFormat::DefaultFontSize;
    if (!format.fontName.isEmpty() || styled)
        attributes.insert(FontAttributeName, font(format));
    if (format.foreground)
        attributes.insert(ForegroundColorAttributeName, QVariant::fromValue(colorOf(*format.foreground)));
    if (format.background)
        attributes.insert(BackgroundColorAttributeName, QVariant::fromValue(colorOf(*format.background)));
    if (format.underline != RTFLine::None) {
        // Stores the combined RTFLine value; the line colour is added only when a line is drawn.
        attributes.insert(UnderlineStyleAttributeName, format.underline);
        if (format.underlineColor)
            attributes.insert(UnderlineColorAttributeName, QVariant::fromValue(colorOf(*format.underlineColor)));
    }
    if (format.strikethrough != RTFLine::None) {
        attributes.insert(StrikethroughStyleAttributeName, format.strikethrough);
        if (format.strikethroughColor)
            attributes.insert(StrikethroughColorAttributeName,
                              QVariant::fromValue(colorOf(*format.strikethroughColor)));
    }
    if (format.kern != 0)
        attributes.insert(KernAttributeName, format.kern);
    if (format.superscript != 0)
        attributes.insert(SuperscriptAttributeName, format.superscript);
    if (format.baselineOffset != 0)
        attributes.insert(BaselineOffsetAttributeName, format.baselineOffset);
    if (!format.link.isEmpty())
        attributes.insert(LinkAttributeName, QVariant::fromValue(QUrl(format.link)));
    return attributes;
}

QVariant PieceAttributes::font(const RTFCharacterFormat &format)
{
    // Two levels: m_fonts per SizedFont, and m_faces per StyledFont. A face found once serves
    // every size through withSize.
    auto it = m_fonts.constFind(SizedFont{&format});
    if (it == m_fonts.constEnd()) {
        auto face = m_faces.constFind(StyledFont{&format});
        if (face == m_faces.constEnd()) {
            // Bold, italic or resized text without a font name falls back to Helvetica.
            const QString name = format.fontName.isEmpty() ? QStringLiteral("Helvetica") : format.fontName;
            face = m_faces.insert(StyledFont{&format},
                                  RTFReader::fontWithTraits(name, format.bold, format.italic, format.fontSize));
        }
        it = m_fonts.insert(SizedFont{&format}, QVariant::fromValue(face->withSize(format.fontSize)));
    }
    return *it;
}

} // namespace
} // namespace rtf

Font RTFReader::fontWithTraits(const QString &fontName, bool bold, bool italic, double pointSize)
{
    // Asking fontconfig for the best face costs far more than reading a short
    // document, and every document asks again for the same few fonts: the answer
    // (a face name, whatever the size) is kept for the process, as face lookups are.
    static QMutex mutex;
    static QHash<QString, QString> resolved;
    // The key joins the name, a NUL character and one digit each for bold and italic, so "Times"
    // bold non-italic keys as "Times", NUL, "1", "0".
    const QString key = fontName + QLatin1Char('\0') + QLatin1Char(bold ? '1' : '0') + QLatin1Char(italic ? '1' : '0');
    {
        QMutexLocker lock(&mutex);
        if (auto it = resolved.constFind(key); it != resolved.constEnd())
            return Font(*it, pointSize);
    }
    // Resolved outside the lock so other lookups aren't held up. Two threads may both resolve one
    // key, and the later insert just overwrites an equal value.
    const Font font = rtf::resolveFontWithTraits(fontName, bold, italic, pointSize);
    QMutexLocker lock(&mutex);
    // Only the face name is kept; a hit rebuilds the Font at the size asked for.
    resolved.insert(key, font.fontName());
    return font;
}

AttributedString RTFReader::attributedString(const RTFDocument &document)
{
    // Caches live for this call only, since format addresses belong to this document.
    rtf::PieceAttributes attributes;
    QList<QPair<qsizetype, AttributedString::Attributes>> pieces;
    const bool covered = rtf::forEachPiece(document, [&](qsizetype length, const RTFCharacterFormat &format, int style,
                                                         const RTFParagraphFormat &paragraphFormat) {
        pieces.append({length, attributes.of(format, style, paragraphFormat)});
    });
    // forEachPiece returns false when runs and paragraphs don't cover the text consistently.
    if (!covered)
        return AttributedString(document.text); // inconsistent runs; keep the text
    return AttributedString::fromRuns(document.text, pieces);
}

} // namespace platform
