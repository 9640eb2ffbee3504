#pragma once

#include <QUuid>

// The live instances of each plug-in factory: a plug-in registers an instance
// when it makes one and unregisters it when the instance goes, so that whoever
// loaded it knows when nothing of it is alive any more. Main thread only.
namespace platform::PlugInRegistry {

void addInstanceForFactory(const QUuid &factory);
// Nothing when the factory has no live instance.
void removeInstanceForFactory(const QUuid &factory);
int instanceCountForFactory(const QUuid &factory);

} // namespace platform::PlugInRegistry
