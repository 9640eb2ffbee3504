/*
 * Holds the registry of file types in one table guarded by a mutex: each type lists its extensions
 * and its direct parents. The table is seeded with built-in types on first use and grows through
 * declareType. Every query takes the lock for its whole run, so a walk over parents sees one
 * consistent table. Identifiers are compared without regard to case, except when declareType looks
 * for a declaration to replace.
 */
#include "platform/core/TypeIdentifiers.h"

#include <QList>

#include <mutex>

namespace platform::TypeIdentifiers {

namespace {

struct Table {
    std::mutex mutex;
    QList<TypeDeclaration> types;
};

Table &table()
{
    // A function-local static is initialised once, and that initialisation is thread-safe. The
    // parents form a graph: OPML leads to public.xml, then public.text, then both public.data and
    // public.content.
    static Table t{{},
                   {
                       {QStringLiteral("public.item"), {}, {}},
                       {QStringLiteral("public.content"), {}, {}},
                       {QStringLiteral("public.data"), {}, {QStringLiteral("public.item")}},
                       {QStringLiteral("public.text"), {}, {QStringLiteral("public.data"), QStringLiteral("public.content")}},
                       {QStringLiteral("public.composite-content"), {}, {QStringLiteral("public.content")}},
                       {PlainText, {QStringLiteral("txt"), QStringLiteral("text")}, {QStringLiteral("public.text")}},
                       {QStringLiteral("public.utf8-plain-text"), {}, {PlainText}},
                       {RTF, {QStringLiteral("rtf")}, {QStringLiteral("public.text")}},
                       {QStringLiteral("public.xml"), {QStringLiteral("xml")}, {QStringLiteral("public.text")}},
                       {OPML, {QStringLiteral("opml")}, {QStringLiteral("public.xml")}},
                       {QStringLiteral("org.openxmlformats.wordprocessingml.document"), {QStringLiteral("docx")},
                        {QStringLiteral("public.data"), QStringLiteral("public.composite-content")}},
                       {PlainNativeDocument, {QStringLiteral("plovo")}, {QStringLiteral("public.data"), QStringLiteral("public.content")}},
                       {RichNativeDocument, {QStringLiteral("rlovo")}, {QStringLiteral("public.data"), QStringLiteral("public.content")}},
                   }};
    return t;
}

const TypeDeclaration *find(const QList<TypeDeclaration> &types, const QString &identifier)
{
    for (const auto &t : types) {
        // Returns the first match in declaration order, so for identifiers that differ only in
        // case the earlier declaration wins.
        if (t.identifier.compare(identifier, Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

} // namespace

void declareType(const TypeDeclaration &declaration)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    for (auto &existing : t.types) {
        // This comparison is case-sensitive, unlike find(). A declaration that differs only in
        // case is appended, and find() keeps returning the earlier one.
        if (existing.identifier == declaration.identifier) {
            existing = declaration;
            return;
        }
    }
    t.types.append(declaration);
}

QString preferredFilenameExtensionForType(const QString &type)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    const TypeDeclaration *d = find(t.types, type);
    // Takes the first listed extension, so PlainText gives "txt". public.utf8-plain-text gives an
    // empty string: extensions are not inherited from parents.
    return d && !d->extensions.isEmpty() ? d->extensions.first() : QString();
}

QStringList typesForFilenameExtension(const QString &extension)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    QStringList result;
    for (const auto &d : t.types) {
        // Every type that lists the extension is returned. For example, "TXT" gives [PlainText].
        if (d.extensions.contains(extension, Qt::CaseInsensitive))
            result.append(d.identifier);
    }
    return result;
}

bool typeConformsToType(const QString &type, const QString &conformsTo)
{
    if (type.compare(conformsTo, Qt::CaseInsensitive) == 0)
        return true;
    Table &t = table();
    std::lock_guard lock(t.mutex);
    // A breadth-first walk over conformsTo. The seen list stops a type reached by two paths
    // (public.content via text and composite-content) or through a cycle from being expanded
    // twice. For example, OPML against public.data goes OPML, then xml, then text, whose parent
    // public.data matches.
    QStringList pending{type};
    QStringList seen;
    while (!pending.isEmpty()) {
        const QString current = pending.takeFirst();
        if (seen.contains(current, Qt::CaseInsensitive))
            continue;
        seen.append(current);
        const TypeDeclaration *d = find(t.types, current);
        // An undeclared type has no parents to follow. It is still matched when it is itself a
        // parent, because parents are compared before they are queued.
        if (!d)
            continue;
        for (const QString &parent : d->conformsTo) {
            if (parent.compare(conformsTo, Qt::CaseInsensitive) == 0)
                return true;
            pending.append(parent);
        }
    }
    return false;
}

bool filenameExtensionIsValidForType(const QString &extension, const QString &type)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    const TypeDeclaration *d = find(t.types, type);
    // Checks only the type's own extensions: "text" is valid for PlainText but not for
    // public.utf8-plain-text.
    return d && d->extensions.contains(extension, Qt::CaseInsensitive);
}

} // namespace platform::TypeIdentifiers
