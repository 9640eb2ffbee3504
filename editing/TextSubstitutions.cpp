/*
 * Finds automatic text substitutions in a stretch of text: links written with their scheme,
 * typographic quotes, dashes, and symbols for sequences such as "(c)" and "1/2". findSubstitutions
 * first collects the qualifying links, then walks the text once, choosing each quote mark from the
 * locale, each dash from the surrounding characters, and each symbol from the Replacements table.
 * It drops any candidate that overlaps a link. Every result's location is shifted by the caller's
 * offset, and the list is sorted into text order at the end.
 */
#include "editing/TextSubstitutions.h"

#include "platform/text/LinkDetector.h"

#include <algorithm>

namespace platform {

namespace {

struct Marks {
    QString open, close;
};

// Asks the locale to quote a placeholder and splits the answer at it. It falls back to English
// curly marks when the placeholder is missing, first or last, or when the answer starts with a
// typewriter quote.
Marks quoteMarks(const QLocale &locale, QLocale::QuotationStyle style)
{
    // The locale answers its marks around a placeholder.
    const QString quoted = locale.quoteString(u"\x01", style);
    const qsizetype at = quoted.indexOf(QChar(1));
    // The C locale answers the typewriter marks: the English ones then.
    if (at <= 0 || at == quoted.size() - 1 || quoted.front() == u'"' || quoted.front() == u'\'')
        return style == QLocale::StandardQuotation ? Marks{QStringLiteral("\u201C"), QStringLiteral("\u201D")}
                                                   : Marks{QStringLiteral("\u2018"), QStringLiteral("\u2019")};
    return {quoted.left(at), quoted.mid(at + 1)};
}

// Decides whether a quote opens or closes. In `say "hi"` the first quote follows a space and
// opens, while the second follows a letter and closes.
bool opensQuote(QStringView text, qsizetype at)
{
    if (at == 0)
        return true;
    const QChar before = text[at - 1];
    return before.isSpace() || before == u'(' || before == u'[' || before == u'{' || before == u'\u2014'
           || before == u'\u2013' || before == u'-' || before == u'/' || before == QChar(0x201C)
           || before == QChar(0x2018);
}

// Characters that make a fraction part of a larger token, so that "11/2", "1/2/3" or "1/2." are
// left as written.
bool isTokenChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'/' || c == u'.' || c == u',';
}

struct Replacement {
    QStringView from;
    QStringView to;
    bool fraction;
};

// Entries marked as fractions are replaced only when they stand alone, as the check in the scan
// loop requires.
constexpr Replacement Replacements[] = {
    {u"(c)", u"\u00A9", false}, {u"(C)", u"\u00A9", false}, {u"(r)", u"\u00AE", false},
    {u"(R)", u"\u00AE", false}, {u"(tm)", u"\u2122", false}, {u"(TM)", u"\u2122", false},
    {u"1/2", u"\u00BD", true},  {u"1/4", u"\u00BC", true},  {u"3/4", u"\u00BE", true},
};

} // namespace

QList<TextCheckingResult> findSubstitutions(QStringView text, qsizetype offset, unsigned long long types,
                                            const QLocale &locale)
{
    QList<TextCheckingResult> results;
    const unsigned long long wanted =
        TextCheckingTypeLink | TextCheckingTypeQuote | TextCheckingTypeDash | TextCheckingTypeReplacement;
    // When no wanted type is asked for, or the text is empty, the result is an empty list.
    if (!(types & wanted) || text.isEmpty())
        return results;

    // Links first: what lies inside one is never changed.
    QList<Range> links;
    const QString string = text.toString();
    for (const DetectedLink &link : detectLinks(string)) {
        // Only URLs the user wrote with their scheme.
        const QStringView written = text.mid(link.range.location, link.range.length);
        if (!written.startsWith(link.url.scheme() + u':', Qt::CaseInsensitive))
            continue;
        links.append(link.range);
        if (types & TextCheckingTypeLink)
            results.append(TextCheckingResult::linkCheckingResultWithRange(
                Range(offset + link.range.location, link.range.length), link.url));
    }
    // The links are in text order and disjoint: the last one starting
    // before the candidate's end is the only one that can overlap it.
    auto inLink = [&](qsizetype at, qsizetype length) {
        // Example: with the links [5,10) and [20,30), a candidate at 8 of length 1 has its last
        // unit at 8. The link starting at 5 is the last one at or before that unit, and its end of
        // 10 is past 8, so the candidate is inside a link.
        const auto after = std::upper_bound(links.cbegin(), links.cend(), at + length - 1,
                                            [](qsizetype end, const Range &link) { return end < link.location; });
        return after != links.cbegin() && std::prev(after)->end() > at;
    };
    auto add = [&](unsigned long long type, qsizetype at, qsizetype length, QStringView to) {
        if (!inLink(at, length))
            results.append(TextCheckingResult::replacementResult(type, Range(offset + at, length), to.toString()));
    };

    const Marks doubles = quoteMarks(locale, QLocale::StandardQuotation);
    const Marks singles = quoteMarks(locale, QLocale::AlternateQuotation);
    const qsizetype n = text.size();
    for (qsizetype at = 0; at < n; ++at) {
        const QChar c = text[at];
        if ((types & TextCheckingTypeQuote) && (c == u'"' || c == u'\'')) {
            // An apostrophe between two letters, as in "don't", always becomes a right single
            // quote, whatever opensQuote would say.
            if (c == u'\'' && at > 0 && at + 1 < n && text[at - 1].isLetter() && text[at + 1].isLetter()) {
                add(TextCheckingTypeQuote, at, 1, u"\u2019");
                continue;
            }
            const Marks &marks = c == u'"' ? doubles : singles;
            add(TextCheckingTypeQuote, at, 1, opensQuote(text, at) ? marks.open : marks.close);
            continue;
        }
        if ((types & TextCheckingTypeDash) && c == u'-') {
            // "--" becomes an em dash, and at skips the second hyphen so that it is not read
            // again.
            if (at + 1 < n && text[at + 1] == u'-') {
                add(TextCheckingTypeDash, at, 2, u"\u2014");
                ++at;
                continue;
            }
            // Only a hyphen with a space on each side becomes an en dash. Other hyphens fall
            // through to the replacements, where none match.
            if (at > 0 && at + 1 < n && text[at - 1] == u' ' && text[at + 1] == u' ') {
                add(TextCheckingTypeDash, at, 1, u"\u2013");
                continue;
            }
        }
        if (types & TextCheckingTypeReplacement) {
            for (const Replacement &r : Replacements) {
                // Comparing the first character rejects most entries before the full comparison.
                if (text[at] != r.from[0] || !text.mid(at).startsWith(r.from))
                    continue;
                const qsizetype end = at + r.from.size();
                if (r.fraction && ((at > 0 && isTokenChar(text[at - 1])) || (end < n && isTokenChar(text[end]))))
                    continue;
                add(TextCheckingTypeReplacement, at, r.from.size(), r.to);
                // Moves past the matched sequence, since the loop's increment adds one. Only the
                // first matching entry is applied.
                at = end - 1;
                break;
            }
        }
    }
    // Links were appended before the scan's results, so sorting restores text order. The stable
    // sort keeps results at the same location in the order they were found.
    std::stable_sort(results.begin(), results.end(), [](const TextCheckingResult &a, const TextCheckingResult &b) {
        return a.range().location < b.range().location;
    });
    return results;
}

} // namespace platform
