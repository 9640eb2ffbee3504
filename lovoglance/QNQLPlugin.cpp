/*
 * Implements the module's end of the plug-in protocol. The exported factory makes an instance when
 * it is asked for the generator type, and the C entry points below answer interface queries and
 * count references. Each instance is two malloc'd blocks: the instance and its own copy of the
 * interface table, so the query can fill the generation slots of that copy alone. An instance
 * starts with one reference; the callbacks query adds one, and the release that brings the count
 * to zero frees both blocks and takes the instance out of the registry. The factory, the query and
 * the release catch every exception and log it, so none reaches the C caller.
 */
#include "lovoglance/QNQLPlugin.h"

#include "lovoglance/QNQLGenerator.h"
#include "platform/core/Log.h"
#include "platform/core/PlugInRegistry.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace lovoglance {

namespace {

// One-shot test switch: set by failNextAllocation and cleared again by the allocation it fails.
bool s_failNextAllocation = false;

// Every instance and table block comes from here, so a test can reach the null path of
// QNQLPluginAlloc.
void *allocate(std::size_t bytes)
{
    if (s_failNextAllocation) {
        s_failNextAllocation = false;
        return nullptr;
    }
    return std::malloc(bytes);
}

// Slots 2 to 4; the query fills in the callbacks.
const LovoGlanceGeneratorInterface s_template = {
    nullptr, QNQLPluginQueryInterface, QNQLPluginAddRef, QNQLPluginRelease, nullptr, nullptr, nullptr, nullptr,
};

} // namespace

void failNextAllocation()
{
    s_failNextAllocation = true;
}

QUuid factoryUUID()
{
    return QUuid::fromString(QLatin1String(LOVOGLANCE_FACTORY_UUID));
}

QUuid uuidFromBytes(const LovoGlanceUUIDBytes &bytes)
{
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(bytes.byte), 16));
}

LovoGlanceUUIDBytes bytesFromUuid(const QUuid &uuid)
{
    LovoGlanceUUIDBytes bytes;
    const QByteArray id = uuid.toRfc4122();
    std::memcpy(bytes.byte, id.constData(), 16);
    return bytes;
}

// The instance block is allocated first, so failNextAllocation makes that step fail. When the
// table cannot be had, the instance block is given back before returning null. The new instance is
// counted in the registry under factoryID until QNQLPluginDealloc.
QNQLPluginInstance *QNQLPluginAlloc(const QUuid &factoryID)
{
    auto *instance = static_cast<QNQLPluginInstance *>(allocate(sizeof(QNQLPluginInstance)));
    if (!instance)
        return nullptr;
    auto *table = static_cast<LovoGlanceGeneratorInterface *>(allocate(sizeof(LovoGlanceGeneratorInterface)));
    if (!table) {
        std::free(instance);
        return nullptr;
    }
    *table = s_template;
    // Placement new builds the struct in the malloc'd block; refCount 1 is the caller's reference.
    new (instance) QNQLPluginInstance{table, factoryID, 1};
    platform::PlugInRegistry::addInstanceForFactory(factoryID);
    return instance;
}

// Reached from QNQLPluginRelease when the count reaches zero; the pointer must not be used
// afterwards. The table is freed before the instance that points to it.
void QNQLPluginDealloc(QNQLPluginInstance *instance)
{
    // The factory's UUID is taken out before the instance's memory goes.
    const QUuid factoryID = instance->factoryID;
    std::free(instance->table);
    std::free(instance);
    if (!factoryID.isNull())
        platform::PlugInRegistry::removeInstanceForFactory(factoryID);
}

} // namespace lovoglance

using namespace lovoglance;

extern "C" {

// Only the generator type is answered, compared as UUIDs; any other type yields null without
// preparing anything. The allocator argument is not used. The generator is prepared before every
// allocation, and a null from QNQLPluginAlloc reaches the caller as null.
void *lovoglance_plugin_factory(void *, LovoGlanceUUIDBytes typeID)
{
    try {
        if (uuidFromBytes(typeID) != QUuid::fromString(QLatin1String(LOVOGLANCE_GENERATOR_TYPE)))
            return nullptr;
        lovoglance::prepareGenerator();
        return QNQLPluginAlloc(factoryUUID());
    } catch (...) {
        platform::log(QStringLiteral("lovoglance: the factory failed"));
        return nullptr;
    }
}

// Only the callbacks interface is answered. Every other ID, the base interface included, gets
// E_NOINTERFACE with *out set to null. On success the four generation slots are filled and a
// reference is added for the caller. So a host that queries once releases twice: the count of 1
// from the factory becomes 2 here, then 1 and 0.
int32_t QNQLPluginQueryInterface(void *thisInstance, LovoGlanceUUIDBytes interfaceID, void **out)
{
    try {
        auto *instance = static_cast<QNQLPluginInstance *>(thisInstance);
        if (instance && uuidFromBytes(interfaceID) == QUuid::fromString(QLatin1String(LOVOGLANCE_GENERATOR_CALLBACKS))) {
            instance->table->generateThumbnailForURL = QNQLGenerateThumbnailForURL;
            instance->table->cancelThumbnailGeneration = QNQLCancelGeneration;
            instance->table->generatePreviewForURL = QNQLGeneratePreviewForURL;
            instance->table->cancelPreviewGeneration = QNQLCancelGeneration;
            instance->table->addRef(instance);
            if (out)
                *out = instance;
            return LOVOGLANCE_OK;
        }
    } catch (...) {
        // An exception falls through to the same no-interface answer as an unknown ID.
        platform::log(QStringLiteral("lovoglance: the interface query failed"));
    }
    if (out)
        *out = nullptr;
    return LOVOGLANCE_E_NOINTERFACE;
}

uint32_t QNQLPluginAddRef(void *thisInstance)
{
    auto *instance = static_cast<QNQLPluginInstance *>(thisInstance);
    return instance ? ++instance->refCount : 0;
}

uint32_t QNQLPluginRelease(void *thisInstance)
{
    auto *instance = static_cast<QNQLPluginInstance *>(thisInstance);
    // A count already at zero is left alone rather than wrapping around to a large value.
    if (!instance || instance->refCount == 0)
        return 0;
    if (--instance->refCount == 0) {
        try {
            QNQLPluginDealloc(instance);
        } catch (...) {
            platform::log(QStringLiteral("lovoglance: releasing an instance failed"));
        }
        // Zero tells the caller the instance is gone.
        return 0;
    }
    return instance->refCount;
}

// Serves both cancel slots that the query fills in.
void QNQLCancelGeneration(void *, LovoGlanceRequest *)
{
    // A request runs to its end: nothing to interrupt.
}

} // extern "C"
