#pragma once

#include <QStringList>

namespace NSWorkspacePrivateCategories {

// For each type in order: every type identifier declared for the type's
// preferred file name extension (repeats among them kept), then the type
// itself unless the result already holds it. Widens the types an open
// panel accepts.
QStringList verboseTypesForTypes(const QStringList &types);

} // namespace NSWorkspacePrivateCategories
