#include "platform/text/LinkDetector.h"

#include <QRegularExpression>

#include <map>

namespace platform {

namespace {

// Characters that may stand inside a URL (RFC 3986 plus anything non-ASCII).
bool isUrlChar(QChar c)
{
    // Non-ASCII characters belong to a URL unless they are whitespace or opening or closing
    // quotation marks, so curly quotes around a link end it.
    if (c.unicode() > 0x7F)
        return !c.isSpace() && c.category() != QChar::Punctuation_InitialQuote
            && c.category() != QChar::Punctuation_FinalQuote;
    if (c.isLetterOrNumber())
        return true;
    // ASCII punctuation outside this set, such as a space, "<", ">" or a double quote, ends a
    // link.
    static const QString allowed = QStringLiteral("-._~:/?#[]@!$&'()*+,;=%");
    return allowed.contains(c);
}

// Drops trailing punctuation and closing brackets without an opening one.
qsizetype trimEnd(const QString &text, qsizetype start, qsizetype end)
{
    // Drops one character per pass from the end. For the stretch "x.org/a)." the "." goes first.
    // Then ")" goes, because the stretch holds one ")" and no "(". In "wiki/F_(b)" the brackets
    // balance and ")" stays.
    while (end > start) {
        const QChar c = text[end - 1];
        if (QStringLiteral(".,;:!?'\"").contains(c)) {
            --end;
            continue;
        }
        const QString closers = QStringLiteral(")]");
        const QString openers = QStringLiteral("([");
        const qsizetype k = closers.indexOf(c);
        if (k >= 0) {
            // Brackets are counted only inside [start, end), so an opening bracket before the link
            // cannot balance a closing one inside it.
            const QStringView part = QStringView(text).mid(start, end - start);
            if (part.count(closers[k]) > part.count(openers[k])) {
                --end;
                continue;
            }
        }
        break;
    }
    return end;
}

// The links found so far, by start; they never overlap, so the one starting
// last before a stretch's end is the only one that can overlap it.
using Taken = std::map<qsizetype, qsizetype>;

bool overlaps(const Taken &taken, qsizetype start, qsizetype end)
{
    // The first link starting at or after end cannot overlap; the one just before it is the only
    // candidate. With {10→20} taken, [15,25) overlaps because 20 > 15, but [20,30) does not:
    // touching is allowed.
    auto it = taken.lower_bound(end);
    if (it == taken.begin())
        return false;
    --it;
    return it->second > start;
}

} // namespace

QList<DetectedLink> detectLinks(const QString &text)
{
    QList<DetectedLink> links;
    Taken taken;
    // Records a link both in the result and in the overlap map, keyed by its start.
    auto take = [&](Range range, const QUrl &url) {
        links.append({range, url});
        taken.emplace(range.location, range.end());
    };

    // scheme://... and the schemes that are written without slashes.
    static const QRegularExpression schemeRe(
        QStringLiteral("(?<![A-Za-z0-9+.-])([A-Za-z][A-Za-z0-9+.-]*://|(?:mailto|tel|news|sms|geo):)"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = schemeRe.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const qsizetype start = m.capturedStart();
        qsizetype end = m.capturedEnd();
        // Widens the match from the end of the scheme over every following URL character.
        while (end < text.size() && isUrlChar(text[end]))
            ++end;
        // Trimming starts at the scheme's end, so the scheme's own characters never count toward
        // the bracket balance and are never trimmed.
        end = trimEnd(text, m.capturedEnd(), end);
        // A bare scheme with nothing usable after it, such as "mailto:" followed by a space,
        // yields no link.
        if (end <= m.capturedEnd() || overlaps(taken, start, end))
            continue;
        const QUrl url(text.mid(start, end - start), QUrl::TolerantMode);
        if (url.isValid() && !url.scheme().isEmpty())
            take(Range(start, end - start), url);
    }

    // www.host...
    static const QRegularExpression wwwRe(QStringLiteral("(?<![A-Za-z0-9@./-])www\\.[A-Za-z0-9-]+\\.[A-Za-z0-9.-]+"),
                                          QRegularExpression::CaseInsensitiveOption);
    for (auto it = wwwRe.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const qsizetype start = m.capturedStart();
        qsizetype end = m.capturedEnd();
        while (end < text.size() && isUrlChar(text[end]))
            ++end;
        // The regex match already holds the host, so trimming may start at the match's start.
        end = trimEnd(text, start, end);
        if (overlaps(taken, start, end))
            continue;
        const QUrl url(QStringLiteral("http://") + text.mid(start, end - start), QUrl::TolerantMode);
        if (url.isValid())
            take(Range(start, end - start), url);
    }

    // name@host.domain
    static const QRegularExpression mailRe(
        QStringLiteral("(?<![A-Za-z0-9._%+-])[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,}"));
    for (auto it = mailRe.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const qsizetype start = m.capturedStart();
        // Addresses are taken exactly as matched, with no widening or trimming.
        const qsizetype end = m.capturedEnd();
        if (overlaps(taken, start, end))
            continue;
        const QUrl url(QStringLiteral("mailto:") + m.captured(), QUrl::TolerantMode);
        if (url.isValid())
            take(Range(start, end - start), url);
    }

    // Restores text order, since the three passes append separately.
    std::sort(links.begin(), links.end(),
              [](const DetectedLink &a, const DetectedLink &b) { return a.range.location < b.range.location; });
    return links;
}

} // namespace platform
