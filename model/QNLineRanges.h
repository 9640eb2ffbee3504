#pragma once

#include "platform/Range.h"

#include <QList>
#include <QString>

// The lines of a text, without their terminators (line feed, carriage return, the
// pair of both, U+0085, U+2028, U+2029). A terminator at the very end adds no empty
// line; an empty text has no lines.
inline QList<platform::Range> qnLineRanges(const QString &text)
{
    QList<platform::Range> lines;
    const qsizetype n = text.size();
    const QChar *s = text.constData();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029) {
            lines.append(platform::Range(start, i - start));
            if (c == u'\r' && i + 1 < n && s[i + 1].unicode() == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(platform::Range(start, n - start));
    return lines;
}

// Whether the character ends a line.
inline bool qnIsLineTerminator(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}
