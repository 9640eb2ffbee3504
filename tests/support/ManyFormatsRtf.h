#pragma once

// Rich text whose runs do not alternate between a few formats, written as converters do:
// the shapes the reader's bound is tested and measured with.

#include <QByteArray>

namespace lovotest {

// One paragraph of runs bold and plain in turn, `{\b x}y ` repeated, as a converted page is.
inline QByteArray boldAndPlainRtf(int repeats)
{
    return "{\\rtf1\\ansi " + QByteArray("{\\b x}y ").repeated(repeats) + "}";
}

// A font table of fonts entries, "Face 0" on.
inline QByteArray rtfFontTable(int fonts)
{
    QByteArray table = "{\\fonttbl";
    for (int i = 0; i < fonts; ++i)
        table += "{\\f" + QByteArray::number(i) + " Face " + QByteArray::number(i) + ";}";
    return table + "}";
}

// A colour table of colours entries after the automatic one, each a colour of its own.
inline QByteArray rtfColourTable(int colours)
{
    QByteArray table = "{\\colortbl;";
    for (int i = 1; i <= colours; ++i)
        table += "\\red" + QByteArray::number(i % 256) + "\\green" + QByteArray::number(i / 256 % 256) + "\\blue"
            + QByteArray::number(i / 65536) + ";";
    return table + "}";
}

enum class FormatShape {
    HexWithoutDigits, // `\'` without digits before a control word, bold and plain in turn
    ColourPerRun,     // 20,000 colours in turn
    SizePerRun,       // the 3,276 sizes in turn
    FontPerRun,       // `fonts` fonts in turn
    LongFontName,     // bold and plain in turn, in one font of a 256 KiB name
    ParagraphsInTurn, // a paragraph of two runs, its format one of 5,000 in turn
    ParagraphsInTwo,  // the same, its format one of 2 in turn
    ParagraphsNeverRepeating, // the same, each paragraph's format its own
    TabStopsPerParagraph,     // the same, each paragraph with eight tab stops of its own
};

// A paragraph format of its own for each number below 10,000,000, as converters write them.
inline QByteArray rtfParagraphFormat(int n)
{
    static const char *const alignments[] = {"\\ql", "\\qr", "\\qc", "\\qj"};
    return QByteArray("\\pard") + alignments[n % 4] + "\\li" + QByteArray::number(n % 1000 + 1) + "\\ri"
        + QByteArray::number(n / 1000 % 100) + "\\sb" + QByteArray::number(n / 100000 % 100) + "\\sa"
        + QByteArray::number(n % 7) + "\\fi" + QByteArray::number(n % 3);
}

// A document of runs runs of "x" in that shape.
inline QByteArray manyFormatsRtf(FormatShape shape, int runs, int fonts = 20000)
{
    const QByteArray start = "{\\rtf1\\ansi\\deff0";
    if (shape == FormatShape::HexWithoutDigits)
        return start + rtfFontTable(1) + QByteArray("\\'\\b x\\'\\b0 y").repeated(runs / 2) + "}";
    if (shape == FormatShape::LongFontName)
        return start + "{\\fonttbl{\\f0 Long" + QByteArray(256 << 10, 'n') + ";}}"
            + QByteArray("{\\b x}y ").repeated(runs / 2) + "}";
    if (shape == FormatShape::ParagraphsInTurn || shape == FormatShape::ParagraphsInTwo
        || shape == FormatShape::ParagraphsNeverRepeating || shape == FormatShape::TabStopsPerParagraph) {
        const int inTurn = shape == FormatShape::ParagraphsInTurn ? 5000
            : shape == FormatShape::ParagraphsInTwo               ? 2
                                                                  : runs;
        QByteArray text;
        for (int i = 0; i < runs / 2; ++i) {
            text += rtfParagraphFormat(i % inTurn);
            if (shape == FormatShape::TabStopsPerParagraph)
                for (int t = 1; t <= 8; ++t)
                    text += "\\tx" + QByteArray::number(t * 500 + i % 499);
            text += " x{\\b y}\\par ";
        }
        return start + rtfFontTable(1) + text + "}";
    }
    QByteArray text;
    for (int i = 0; i < runs; ++i) {
        switch (shape) {
        case FormatShape::ColourPerRun:
            text += "\\cf" + QByteArray::number(i % 20000 + 1);
            break;
        case FormatShape::SizePerRun:
            text += "\\fs" + QByteArray::number(2 * (i % 3276 + 1));
            break;
        default:
            text += "\\f" + QByteArray::number(i % fonts);
            break;
        }
        text += " x";
    }
    switch (shape) {
    case FormatShape::ColourPerRun:
        return start + rtfFontTable(1) + rtfColourTable(20000) + text + "}";
    case FormatShape::FontPerRun:
        return start + rtfFontTable(fonts) + text + "}";
    default:
        return start + rtfFontTable(1) + text + "}";
    }
}

} // namespace lovotest
