/*
 * Widens a list of type identifiers through each type's preferred file name extension: every type
 * declared for that extension goes in first, then the type itself unless already present. A type
 * without an extension passes through alone.
 */
#include "model/NSWorkspacePrivateCategories.h"

#include "platform/core/TypeIdentifiers.h"

namespace NSWorkspacePrivateCategories {

QStringList verboseTypesForTypes(const QStringList &types)
{
    QStringList result;
    for (const QString &type : types) {
        const QString extension = platform::TypeIdentifiers::preferredFilenameExtensionForType(type);
        if (!extension.isEmpty())
            result.append(platform::TypeIdentifiers::typesForFilenameExtension(extension));
        if (!result.contains(type))
            result.append(type);
    }
    return result;
}

} // namespace NSWorkspacePrivateCategories
