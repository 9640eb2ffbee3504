#pragma once

// Rich text whose runs do not alternate between a few formats, written as converters do:
// the shapes the reader's bound is tested and measured with.

#include <QByteArray>

namespace lovotest {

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
};

// A document of runs runs of "x" in that shape.
inline QByteArray manyFormatsRtf(FormatShape shape, int runs, int fonts = 20000)
{
    const QByteArray start = "{\\rtf1\\ansi\\deff0";
    if (shape == FormatShape::HexWithoutDigits)
        return start + rtfFontTable(1) + QByteArray("\\'\\b x\\'\\b0 y").repeated(runs / 2) + "}";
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
