/*
 * Counts live instances per factory id in a static hash; an entry exists only while its count is
 * positive.
 */
#include "platform/core/PlugInRegistry.h"

#include <QHash>

namespace platform::PlugInRegistry {

namespace {
QHash<QUuid, int> &counts()
{
    static QHash<QUuid, int> table;
    return table;
}
} // namespace

void addInstanceForFactory(const QUuid &factory)
{
    ++counts()[factory];
}

void removeInstanceForFactory(const QUuid &factory)
{
    const auto it = counts().find(factory);
    if (it == counts().end())
        return;
    // Once erased at zero, the factory is answered 0 through the default of value.
    if (--it.value() <= 0)
        counts().erase(it);
}

int instanceCountForFactory(const QUuid &factory)
{
    return counts().value(factory, 0);
}

} // namespace platform::PlugInRegistry
