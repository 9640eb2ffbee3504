#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// String helpers for item text and file lists.
namespace NSStringPrivateCategories {

// The lines without their terminators (LF, CR, CR LF, U+0085, U+2028,
// U+2029); a terminator at the very end adds no empty line; "" gives [].
QStringList lines(const QString &string);

// Where each line starts and how long it is, terminators excluded; the cut
// that lines() makes.
struct LineSpan {
    qsizetype location;
    qsizetype length;
};
QList<LineSpan> lineSpans(const QString &string);
// How many of those lines hold any character, without listing them.
qsizetype nonEmptyLineCount(const QString &string);

// Deletes every character (code point) for which inSet answers true.
void removeCharactersFromSet(QString &string, const std::function<bool(char32_t)> &inSet);
// Same with the set given as the characters of a string.
void removeCharactersFromSet(QString &string, const QString &characters);

// Appends "name (file:///path)" for each path that forms a file URL, with the
// delimiter between entries. Folders end their URL with "/", packages do not.
void appendStringAsFileNameFilePathList(QString &string, const QStringList &paths, const QString &delimiter);
inline void appendStringAsFileNameFilePathListDelimiter(QString &string, const QStringList &paths,
                                                        const QString &delimiter)
{
    appendStringAsFileNameFilePathList(string, paths, delimiter);
}

// True for a folder the desktop shows as one document (an application
// bundle, a rich text folder and the like).
bool isFilePackageAtPath(const QString &path);

} // namespace NSStringPrivateCategories
