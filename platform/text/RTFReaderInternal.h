#pragma once

// What the rich-text reader's parts share: the parser, the building of attributed strings
// and the memory estimate.

#include "platform/core/WorkProgress.h"
#include "platform/text/Font.h"
#include "platform/text/RTFDocument.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace platform::rtf {

// The name a decoder knows a numbered code page by; empty for one we do not know.
QByteArray codePageName(int codePage);

// One stateless decoder per code page, made on first use.
class Decoders {
public:
    QString decode(const QByteArray &bytes, int codePage);

private:
    std::map<int, std::unique_ptr<QStringDecoder>> m_decoders;
};

QString notRTFReason();

// The control words the parser tells apart; the memory estimate tells them apart the same way.
enum class Word {
    Unknown,
    // header
    Rtf, Ansi, Mac, Pc, Pca, AnsiCodePage, DefaultFont, Unicode, UnicodeSkip, Bin,
    // destinations
    FontTable, ColorTable, Info, InfoField, Field, FieldInstruction, FieldResult, SkippedDestination,
    // font and colour tables
    UnicodePair, UnicodeDestination,
    FontCharset, FontCodePage, Red, Green, Blue,
    // characters
    Plain, Bold, Italic, Underline, UnderlineNone, UnderlineColor, Strike, StrikeDouble, StrikeColor, Font, FontSize,
    Expand, ExpandTwips,
    ForegroundColor, BackgroundColor, Super, Sub, NoSuperSub, Up, Down, Hidden,
    // paragraphs
    Pard, Par, Line, Tab, Cell, Row, AlignNatural, AlignLeft, AlignRight, AlignCenter, AlignJustified,
    LeftIndent, RightIndent, FirstIndent, SpaceBefore, SpaceAfter, LineHeight, LineMultiple, LineMaximum,
    LineMinimum, LineLeading, TabStop, TabCenter, TabRight, TabDecimal,
    // single characters
    Character,
};

struct WordInfo {
    Word word = Word::Unknown;
    int value = 0; // underline style, character, ...
    const char *key = nullptr;
};

// The control words the reader knows, by name.
const QHash<QByteArray, WordInfo> &wordTable();

// What the attributed string is built of, walked the same way by its building and by the
// estimate of what it costs.

inline int colorKey(const std::optional<RTFColor> &color)
{
    return color ? (color->red << 16) | (color->green << 8) | color->blue : -1;
}

// A font as the reader keys it: by its entry in the font table, so that a name of any
// length costs as little as a number; by name only where a document names fonts without a
// table. Equal entries hold one shared name, compared at no cost.
inline size_t fontKey(const RTFCharacterFormat &f, size_t seed)
{
    return f.fontEntry >= 0 ? qHashMulti(seed, f.fontEntry) : hashFontName(f.fontName, seed);
}

// A character format within the paragraph style it is met in, as the key of the attributes
// made for it. The format is the document's, which outlives the key.
struct MadeFormat {
    const RTFCharacterFormat *format;
    int style = 0;
    bool operator==(const MadeFormat &other) const
    {
        return style == other.style && format->fontEntry == other.format->fontEntry && *format == *other.format;
    }
};

inline size_t qHash(const MadeFormat &made, size_t seed = 0)
{
    const RTFCharacterFormat &f = *made.format;
    seed = fontKey(f, qHashMulti(seed, made.style, f.fontSize, f.bold, f.italic, f.underline, f.strikethrough));
    seed = qHashMulti(seed, colorKey(f.foreground), colorKey(f.background), colorKey(f.underlineColor),
                      colorKey(f.strikethroughColor));
    return qHashMulti(seed, f.kern, f.superscript, f.baselineOffset, f.link);
}

// A font with the traits asked of it, at any size: the face found for it is shared by its sizes.
struct StyledFont {
    const RTFCharacterFormat *format;
    bool operator==(const StyledFont &other) const
    {
        return format->fontEntry == other.format->fontEntry && format->fontName == other.format->fontName
            && format->bold == other.format->bold && format->italic == other.format->italic;
    }
};

inline size_t qHash(const StyledFont &font, size_t seed = 0)
{
    return fontKey(*font.format, qHashMulti(seed, font.format->bold, font.format->italic));
}

// The same at one size.
struct SizedFont {
    const RTFCharacterFormat *format;
    bool operator==(const SizedFont &other) const
    {
        return StyledFont{format} == StyledFont{other.format} && format->fontSize == other.format->fontSize;
    }
};

inline size_t qHash(const SizedFont &font, size_t seed = 0)
{
    return qHash(StyledFont{font.format}, qHashMulti(seed, font.format->fontSize));
}

// The document's runs cut at paragraph ends, each piece told with the paragraph style it is
// in: paragraphs of equal format share one style, numbered as first met (0: none), however
// far apart they are. Tells that work goes on as it advances; false for runs that do not
// cover the text.
template <class Piece>
bool forEachPiece(const RTFDocument &document, Piece &&piece)
{
    QHash<RTFParagraphFormat, int> styles;
    int style = 0;
    const RTFParagraphFormat *styleFormat = nullptr; // of the paragraph before, while in one
    auto styleOf = [&](const RTFParagraphFormat &format) {
        if (format.isDefault())
            return 0;
        // Neighbours of one format are the common case: no lookup for them.
        if (styleFormat && *styleFormat == format)
            return style;
        auto it = styles.constFind(format);
        if (it == styles.constEnd())
            it = styles.insert(format, int(styles.size()) + 1);
        return *it;
    };
    qsizetype position = 0;
    qsizetype paragraphIndex = 0;
    qsizetype paragraphEnd = -1;
    const RTFParagraphFormat plain;
    const RTFParagraphFormat *paragraphFormat = &plain;
    unsigned pieces = 0;
    for (const RTFRun &run : document.runs) {
        const qsizetype runEnd = position + run.length;
        while (position < runEnd) {
            // Paragraph boundaries split runs.
            while (position >= paragraphEnd) {
                const bool past = paragraphIndex >= document.paragraphs.size();
                if (!past) {
                    const RTFParagraph &paragraph = document.paragraphs[paragraphIndex++];
                    paragraphEnd = paragraph.location + paragraph.length;
                    paragraphFormat = &paragraph.format;
                } else {
                    paragraphEnd = document.text.size();
                    paragraphFormat = &plain;
                }
                style = styleOf(*paragraphFormat);
                styleFormat = style ? paragraphFormat : nullptr;
                if (past)
                    break;
            }
            if ((++pieces & 0xFFF) == 0)
                platform::workGoesOn();
            const qsizetype end = std::max(position + 1, std::min(runEnd, paragraphEnd));
            piece(end - position, run.format, style, *paragraphFormat);
            position = end;
        }
    }
    return position == document.text.size();
}

} // namespace platform::rtf
