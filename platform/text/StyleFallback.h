#pragma once

#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>

// Faces without glyphs in a style: a machine's only face for a script may
// have no italic (or bold), and Qt's fallback then finds a face of the right
// style without the glyphs and draws nothing. Such characters are drawn in
// the style their faces do have: upright, then also not bold.
namespace platform::qt {

// Formats to lay over the range [start, start + length) of text, drawn in
// font: each range holds characters the font's style cannot draw that the
// plainer style can, with the format that makes them plainer. Empty for a
// font that is neither italic nor bold, or when every character is drawn.
QList<QTextLayout::FormatRange> styleFallbackRanges(const QString &text, int start, int length, const QFont &font);
// Whether a character takes its face from the one before it (marks,
// joiners, spaces): what styleFallbackRanges gives it depends on that one.
bool followsNeighbour(char32_t c);

} // namespace platform::qt
