#include "platform/text/StringSearch.h"

#include <algorithm>
#include <array>

namespace platform {

namespace {

// Case folding of one UTF-16 unit without its neighbours, as Qt's own
// case-insensitive comparison folds the first unit of a string.
constexpr std::array<char16_t, 128> asciiFolds()
{
    std::array<char16_t, 128> folds{};
    for (char16_t c = 0; c < 128; ++c)
        folds[c] = c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
    return folds;
}
constexpr std::array<char16_t, 128> AsciiFold = asciiFolds();

inline char16_t foldUnit(char16_t c)
{
    return c < 128 ? AsciiFold[c] : char16_t(QChar::toCaseFolded(char32_t(c)));
}

// Whether the needle matches the text at `at` ignoring case, with Qt's
// comparison as the judge. Plain ASCII, the common case, is compared here;
// anything else goes to Qt, so both always agree.
inline bool matchesIgnoringCase(QStringView text, qsizetype at, QStringView needle)
{
    const char16_t *h = text.utf16() + at;
    const char16_t *n = needle.utf16();
    const qsizetype size = needle.size();
    for (qsizetype k = 1; k < size; ++k) {
        const char16_t a = h[k];
        const char16_t b = n[k];
        if ((a | b) >= 128)
            return text.mid(at, size).compare(needle, Qt::CaseInsensitive) == 0;
        if (AsciiFold[a] != AsciiFold[b])
            return false;
    }
    return true;
}

// The first (or last) place in text where the needle matches ignoring case.
// Qt's own search folds every unit of the text through its Unicode tables and
// hashes it; testing the first unit against a small table and comparing only
// where it matches does far less on the titles and notes of an outline.
qsizetype findIgnoringCase(QStringView text, QStringView needle, bool backwards)
{
    const qsizetype last = text.size() - needle.size();
    const char16_t first = foldUnit(needle.front().unicode());
    const char16_t *h = text.utf16();
    const auto candidate = [&](qsizetype i) {
        const char16_t c = h[i];
        return (c < 128 ? AsciiFold[c] : foldUnit(c)) == first && matchesIgnoringCase(text, i, needle);
    };
    if (backwards) {
        for (qsizetype i = last; i >= 0; --i)
            if (candidate(i))
                return i;
    } else {
        for (qsizetype i = 0; i <= last; ++i)
            if (candidate(i))
                return i;
    }
    return -1;
}

} // namespace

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
        else if (cs == Qt::CaseInsensitive)
            found = findIgnoringCase(window, target, true);
        else
            found = window.lastIndexOf(target, -1, cs);
    } else {
        if (options & AnchoredSearch)
            found = window.startsWith(target, cs) ? 0 : -1;
        else if (cs == Qt::CaseInsensitive)
            found = findIgnoringCase(window, target, false);
        else
            found = window.indexOf(target, 0, cs);
    }
    if (found < 0)
        return Range();
    return Range(from + found, n);
}

} // namespace platform
