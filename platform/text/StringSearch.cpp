#include "platform/text/StringSearch.h"

#include <algorithm>

namespace platform {

Range rangeOfString(const QString &string, const QString &target, unsigned options, Range range)
{
    const qsizetype size = string.size();
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, size);
    const qsizetype to = std::clamp<qsizetype>(range.length > size - from ? size : from + range.length, from, size);
    const qsizetype n = target.size();
    if (n == 0 || n > to - from)
        return Range();
    const Qt::CaseSensitivity cs = (options & CaseInsensitiveSearch) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QStringView window = QStringView(string).mid(from, to - from);
    qsizetype found = -1;
    if (options & BackwardsSearch) {
        if (options & AnchoredSearch)
            found = window.endsWith(target, cs) ? window.size() - n : -1;
        else
            found = window.lastIndexOf(target, -1, cs);
    } else {
        if (options & AnchoredSearch)
            found = window.startsWith(target, cs) ? 0 : -1;
        else
            found = window.indexOf(target, 0, cs);
    }
    if (found < 0)
        return Range();
    return Range(from + found, n);
}

} // namespace platform
