#pragma once

#include "lovoglance/lovoglance_interface.h"

#include <QUuid>

#include <cstdint>

// The plug-in skeleton: the factory, instances with their reference count and
// interface table, the interface query and the cancels. Each instance is
// registered under the factory's UUID while it lives.
struct QNQLPluginInstance {
    LovoGlanceGeneratorInterface *table;
    QUuid factoryID;
    std::uint32_t refCount;
};

namespace lovoglance {

// The factory's own UUID (also named in lovoglance.json).
QUuid factoryUUID();
QUuid uuidFromBytes(const LovoGlanceUUIDBytes &bytes);
LovoGlanceUUIDBytes bytesFromUuid(const QUuid &uuid);

// NULL when memory for the instance cannot be had.
QNQLPluginInstance *QNQLPluginAlloc(const QUuid &factoryID);
void QNQLPluginDealloc(QNQLPluginInstance *instance);
// For tests: makes the next allocation fail.
void failNextAllocation();

} // namespace lovoglance

extern "C" {
void *lovoglance_plugin_factory(void *allocator, LovoGlanceUUIDBytes typeID);
int32_t QNQLPluginQueryInterface(void *instance, LovoGlanceUUIDBytes interfaceID, void **out);
uint32_t QNQLPluginAddRef(void *instance);
uint32_t QNQLPluginRelease(void *instance);
void QNQLCancelGeneration(void *instance, LovoGlanceRequest *request);
}
