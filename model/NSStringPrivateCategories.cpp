/*
 * Splits text into lines, strips characters chosen by a predicate, tests folders for package
 * suffixes and writes lists of names with file URLs. Line splitting goes through one scanner,
 * forEachLine, which lineSpans, nonEmptyLineCount and lines share, so all three cut text the same
 * way.
 */
#include "model/NSStringPrivateCategories.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace NSStringPrivateCategories {

namespace {

bool isLineTerminator(char16_t u)
{
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QString lastPathComponent(const QString &path)
{
    QString p = path;
    // Trailing slashes are dropped first, so "/a/b/" gives "b"; a path of only slashes collapses
    // to "/" and is returned whole.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p == QLatin1String("/"))
        return p;
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

namespace {

// Calls span(start, length) for each line, terminators excluded.
template <class Span>
void forEachLine(const QString &string, Span &&span)
{
    qsizetype start = 0;
    const qsizetype n = string.size();
    const char16_t *units = reinterpret_cast<const char16_t *>(string.utf16());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = units[i];
        // Most characters lie between the terminators: one comparison or two for them.
        if ((u > u'\r' && u < 0x0085) || u > 0x2029 || !isLineTerminator(u))
            continue;
        span(start, i - start);
        // A CR directly followed by LF is one terminator: "a\r\nb" yields spans (0, 1) and (3, 1),
        // with no empty line between.
        if (u == u'\r' && i + 1 < n && units[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Only text after the last terminator forms a final span, so "a\n" gives one line and "\n"
    // gives one empty line.
    if (start < n)
        span(start, n - start);
}

} // namespace

QList<LineSpan> lineSpans(const QString &string)
{
    QList<LineSpan> spans;
    forEachLine(string, [&](qsizetype start, qsizetype length) { spans.append({start, length}); });
    return spans;
}

qsizetype nonEmptyLineCount(const QString &string)
{
    qsizetype count = 0;
    forEachLine(string, [&](qsizetype, qsizetype length) { count += length > 0; });
    return count;
}

QStringList lines(const QString &string)
{
    QStringList result;
    for (const auto &span : lineSpans(string))
        result.append(string.mid(span.location, span.length));
    return result;
}

void removeCharactersFromSet(QString &string, const std::function<bool(char32_t)> &inSet)
{
    QString out;
    out.reserve(string.size());
    const qsizetype n = string.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = string[i];
        // A well-formed surrogate pair is tested as one code point and kept or dropped whole; a
        // lone surrogate is tested as its own unit value.
        if (c.isHighSurrogate() && i + 1 < n && string[i + 1].isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(c, string[i + 1]);
            if (!inSet(cp)) {
                out += c;
                out += string[i + 1];
            }
            ++i;
            continue;
        }
        if (!inSet(c.unicode()))
            out += c;
    }
    string = out;
}

void removeCharactersFromSet(QString &string, const QString &characters)
{
    // The set is decoded to code points so characters outside the basic plane match whole.
    const QList<uint> set = characters.toUcs4();
    removeCharactersFromSet(string, [&](char32_t c) { return set.contains(uint(c)); });
}

bool isFilePackageAtPath(const QString &path)
{
    static const QStringList packageSuffixes = {
        QStringLiteral("app"),   QStringLiteral("bundle"), QStringLiteral("framework"), QStringLiteral("plugin"),
        QStringLiteral("rtfd"),  QStringLiteral("pkg"),    QStringLiteral("mpkg"),      QStringLiteral("kext"),
    };
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    // Only existing directories qualify, and case is ignored, so "Foo.APP" counts.
    return packageSuffixes.contains(info.suffix(), Qt::CaseInsensitive);
}

void appendStringAsFileNameFilePathList(QString &string, const QStringList &paths, const QString &delimiter)
{
    bool first = true;
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue; // forms no file URL
        // Relative paths resolve against the process's current directory; cleanPath then removes
        // "." and ".." segments.
        const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
        QString local = QDir::cleanPath(absolute);
        // The slash makes folder URLs end in "/"; for packages it is chopped again below.
        if (QFileInfo(local).isDir() && !local.endsWith(QLatin1Char('/')))
            local += QLatin1Char('/');
        QString urlString = QUrl::fromLocalFile(local).toString(QUrl::FullyEncoded);
        const QString localhost = QStringLiteral("file://localhost/");
        if (urlString.startsWith(localhost))
            urlString.replace(0, localhost.size(), QStringLiteral("file:///"));

        if (!first)
            string += delimiter;
        first = false;
        // The name comes from the path as given, not the cleaned one, so "docs/" is listed as
        // "docs".
        string += lastPathComponent(path);
        string += QStringLiteral(" (");
        string += urlString;
        // The test looks at the end of the whole output just before the closing bracket, which at
        // this point is the URL's last character.
        if (isFilePackageAtPath(absolute) && string.endsWith(QLatin1Char('/')))
            string.chop(1);
        string += QLatin1Char(')');
    }
}

} // namespace NSStringPrivateCategories
