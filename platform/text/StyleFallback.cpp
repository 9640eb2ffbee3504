/*
 * For text drawn in an italic or bold font, works out which characters that face cannot draw but a
 * plainer style of the same font can. It answers format ranges that turn italic, and if need be
 * bold, off over those characters. styleFallbackRanges walks the text by code point and asks
 * plainerFor about each non-ASCII character; the answers are cached per font key in a static
 * table. Marks, format characters and spaces join whatever run is open, so they never split a run.
 */
#include "platform/text/StyleFallback.h"

#include <QFontMetricsF>
#include <QHash>

namespace platform::qt {

namespace {

// Drawn means the font's own style is kept, Upright means italic off, and Regular means both
// italic and bold off.
enum Plainer : quint8 { Drawn = 0, Upright = 1, Regular = 2 };

// What each face draws, remembered: a title is drawn again and again.
Plainer plainerFor(const QFont &font, char32_t c)
{
    // Keyed by QFont::key(). Once more than 64 fonts are held, the whole cache is dropped rather
    // than trimmed.
    static QHash<QString, QHash<char32_t, Plainer>> known;
    if (known.size() > 64)
        known.clear();
    QHash<char32_t, Plainer> &ofFont = known[font.key()];
    const auto found = ofFont.constFind(c);
    if (found != ofFont.constEnd())
        return *found;
    // Drawn is kept both when the font draws c and when neither plainer style does, so such
    // characters are left as they are.
    Plainer answer = Drawn;
    if (!QFontMetricsF(font).inFontUcs4(c)) {
        QFont upright = font;
        upright.setItalic(false);
        // Italic is dropped first. Only when that is not enough is bold dropped too, starting from
        // the upright font.
        if (font.italic() && QFontMetricsF(upright).inFontUcs4(c)) {
            answer = Upright;
        } else {
            QFont regular = upright;
            regular.setBold(false);
            if (font.bold() && QFontMetricsF(regular).inFontUcs4(c))
                answer = Regular;
        }
    }
    ofFont.insert(c, answer);
    return answer;
}

} // namespace

bool followsNeighbour(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Separator_Space:
        return true;
    default:
        return false;
    }
}

QList<QTextLayout::FormatRange> styleFallbackRanges(const QString &text, int start, int length, const QFont &font)
{
    QList<QTextLayout::FormatRange> ranges;
    // Regular fonts need no fallback, so they cost no glyph lookups.
    if (!font.italic() && !font.bold())
        return ranges;
    const int end = std::min<int>(int(text.size()), start + length);
    Plainer current = Drawn;
    int runStart = start;
    auto close = [&](int at) {
        if (current != Drawn && at > runStart) {
            QTextCharFormat format;
            format.setFontItalic(false);
            if (current == Regular)
                format.setFontWeight(QFont::Normal);
            ranges.append({runStart, at - runStart, format});
        }
    };
    for (int i = std::max(0, start); i < end;) {
        char32_t c = text.at(i).unicode();
        int width = 1;
        // A high surrogate counts as a pair only when its low half lies before end; a lone half is
        // looked up as itself.
        if (QChar::isHighSurrogate(c) && i + 1 < end && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        // ASCII is in every face of every style this program meets.
        if (c >= 0x80 && !followsNeighbour(c)) {
            const Plainer plainer = plainerFor(font, c);
            if (plainer != current) {
                close(i);
                current = plainer;
                runStart = i;
            }
        } else if (c < 0x80 && current != Drawn && !followsNeighbour(c)) {
            close(i);
            current = Drawn;
            runStart = i;
        }
        i += width;
    }
    // Closes the last run at end, so a run reaching the end of the range is kept.
    close(end);
    return ranges;
}

} // namespace platform::qt
