#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QNDataManager;

// The keywords tool: lists or replaces the keywords in a document's properties.
// Everything printed to standard output is appended to `out`.

// The document format version this tool writes; newer files are never rewritten.
inline constexpr unsigned QNKWDocumentFileVersion = 20;

int QNKWMain(const QStringList &arguments, QByteArray &out);
int QNKWListKeywordsAtPath(const QString &path, QByteArray &out);
int QNKWWriteKeywordsAtPath(const QString &path, const std::optional<QStringList> &keywords);
std::unique_ptr<QNDataManager> QNKWDataManagerForURL(const QString &filePath);
QStringList QNKWNormalizedKeywords(const QStringList &keywords);

// A path with its leading tilde expanded, made absolute; none when it names no file.
std::optional<QString> QNKWFilePathForPath(const QString &path);
