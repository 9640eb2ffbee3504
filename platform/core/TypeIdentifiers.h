#pragma once

#include <QString>
#include <QStringList>

// Type identifiers of the files the program reads and writes: which file
// name extensions belong to a type, and which types a type conforms to.
namespace platform::TypeIdentifiers {

inline const QString PlainNativeDocument = QStringLiteral("org.lovo.plovo");
inline const QString RichNativeDocument = QStringLiteral("org.lovo.rlovo");
inline const QString PlainText = QStringLiteral("public.plain-text");
inline const QString RTF = QStringLiteral("public.rtf");
inline const QString OPML = QStringLiteral("org.opml.opml");

struct TypeDeclaration {
    QString identifier;
    QStringList extensions; // the first is the preferred one
    QStringList conformsTo; // direct parents
};

// Adds a type, or replaces the declaration of the same identifier.
void declareType(const TypeDeclaration &declaration);

// "" when the type has no extension.
QString preferredFilenameExtensionForType(const QString &type);
// Every declared type that lists the extension (case-insensitively), in declaration order.
QStringList typesForFilenameExtension(const QString &extension);
// True when type is conformsTo or one of its ancestors.
bool typeConformsToType(const QString &type, const QString &conformsTo);
bool filenameExtensionIsValidForType(const QString &extension, const QString &type);

} // namespace platform::TypeIdentifiers
