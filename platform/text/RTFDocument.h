#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <tuple>

namespace platform {

// The rich text that the RTF reader produces and the writer consumes, kept
// free of the attributed-string types so that the RTF layer can be read,
// written and tested on its own. Measures are in points.

struct RTFColor {
    int red = 0, green = 0, blue = 0; // 0...255
    bool operator==(const RTFColor &) const = default;
};

enum class RTFAlignment { Natural, Left, Right, Center, Justified };

struct RTFTabStop {
    enum Kind { Left, Center, Right, Decimal };
    double location = 0;
    Kind kind = Left;
    bool operator==(const RTFTabStop &) const = default;
};

struct RTFParagraphFormat {
    RTFAlignment alignment = RTFAlignment::Natural;
    double leftIndent = 0;      // head indent of every line
    double firstLineIndent = 0; // relative to leftIndent, may be negative
    double rightIndent = 0;     // distance from the right margin
    double spaceBefore = 0;
    double spaceAfter = 0;
    // Line height: a multiple of the natural height, or at least / at most
    // so many points (both equal: exactly), and extra space between lines.
    double lineHeightMultiple = 0;
    double minimumLineHeight = 0;
    double maximumLineHeight = 0;
    double lineSpacing = 0;
    QList<RTFTabStop> tabStops;

    bool isDefault() const { return *this == RTFParagraphFormat(); }
    bool operator==(const RTFParagraphFormat &) const = default;
};

// By value, tab stops included.
size_t qHash(const RTFParagraphFormat &format, size_t seed = 0) noexcept;

// Underline and strikethrough values combine a style (none 0, single 1,
// thick 2, double 9), a pattern (dot 0x100, dash 0x200, dash-dot 0x300,
// dash-dot-dot 0x400) and by-word 0x8000, the values the "NSUnderline" and
// "NSStrikethrough" attributes hold.
namespace RTFLine {
inline constexpr int None = 0;
inline constexpr int Single = 1;
inline constexpr int Thick = 2;
inline constexpr int Double = 9;
inline constexpr int PatternDot = 0x100;
inline constexpr int PatternDash = 0x200;
inline constexpr int PatternDashDot = 0x300;
inline constexpr int PatternDashDotDot = 0x400;
inline constexpr int ByWord = 0x8000;
} // namespace RTFLine

struct RTFCharacterFormat {
    static constexpr double DefaultFontSize = 12;

    QString fontName; // empty: no font given
    double fontSize = DefaultFontSize;
    bool bold = false;
    bool italic = false;
    int underline = RTFLine::None;
    int strikethrough = RTFLine::None;
    std::optional<RTFColor> foreground;
    std::optional<RTFColor> background;
    std::optional<RTFColor> underlineColor;
    std::optional<RTFColor> strikethroughColor;
    double kern = 0;           // points added after each character
    int superscript = 0;       // 1 superscript, -1 subscript
    double baselineOffset = 0; // points, up is positive
    QString link;
    // The entry of the font table fontName was taken from, -1 for none: what a reader keys
    // formats by, a name of any length costing as little as a number. How the bytes were
    // written, not content: equality leaves it out.
    int fontEntry = -1;

    // All but the font.
    auto withoutFont() const
    {
        return std::tie(fontSize, bold, italic, underline, strikethrough, foreground, background, underlineColor,
                        strikethroughColor, kern, superscript, baselineOffset, link);
    }
    bool operator==(const RTFCharacterFormat &other) const
    {
        return fontName == other.fontName && withoutFont() == other.withoutFont();
    }
};

struct RTFRun {
    qsizetype length = 0;
    RTFCharacterFormat format;
    bool operator==(const RTFRun &) const = default;
};

struct RTFParagraph {
    qsizetype location = 0;
    qsizetype length = 0; // including its terminating newline, if any
    RTFParagraphFormat format;
    bool operator==(const RTFParagraph &) const = default;
};

struct RTFDocument {
    QString text;
    QList<RTFRun> runs;             // contiguous, cover text, neighbours differ
    QList<RTFParagraph> paragraphs; // contiguous, cover text
    // Keyed by the names in DocumentAttributes.h.
    QVariantMap documentAttributes;
    // The character set the header declares (\ansicpg, \mac ...), 0 for none.
    // How the bytes were written, not content: equality leaves it out.
    int declaredCodePage = 0;

    // Appends text in a format, merging with the last run when equal.
    void append(const QString &string, const RTFCharacterFormat &format);
    // Paragraph [location, text.length()) gets the format; the next starts after it.
    void endParagraph(const RTFParagraphFormat &format);

    bool operator==(const RTFDocument &other) const
    {
        return text == other.text && runs == other.runs && paragraphs == other.paragraphs
            && documentAttributes == other.documentAttributes;
    }

private:
    qsizetype m_paragraphStart = 0;
};

inline void RTFDocument::append(const QString &string, const RTFCharacterFormat &format)
{
    if (string.isEmpty())
        return;
    text += string;
    if (!runs.isEmpty() && runs.last().format == format)
        runs.last().length += string.size();
    else
        runs.append(RTFRun{string.size(), format});
}

inline void RTFDocument::endParagraph(const RTFParagraphFormat &format)
{
    if (m_paragraphStart >= text.size())
        return;
    paragraphs.append(RTFParagraph{m_paragraphStart, text.size() - m_paragraphStart, format});
    m_paragraphStart = text.size();
}

} // namespace platform
