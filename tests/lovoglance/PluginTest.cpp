// The plug-in skeleton: the factory, reference counts, the interface query and
// the registry of live instances, through the static library and through the
// built module as a host loads it.
#include "lovoglance/QNQLPlugin.h"
#include "platform/core/PlugInRegistry.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>

#include <dlfcn.h>

namespace {

// Turns a UUID written as text into the byte form that the factory and queryInterface take, going
// through QUuid and lovoglance::bytesFromUuid.
LovoGlanceUUIDBytes bytes(const char *uuid)
{
    return lovoglance::bytesFromUuid(QUuid::fromString(QLatin1String(uuid)));
}

// Reads the pointer stored at the very start of an instance; every check below relies on an
// instance beginning with a pointer to its LovoGlanceGeneratorInterface table.
LovoGlanceGeneratorInterface *tableOf(void *instance)
{
    return *static_cast<LovoGlanceGeneratorInterface **>(instance);
}

// The same checks whichever way the factory is reached.
void checkLifecycle(LovoGlanceFactoryFunction factory)
{
    // Only the generator type yields an instance: asking the factory for the callbacks interface
    // or for the base interface gives null.
    EXPECT_EQ(factory(nullptr, bytes(LOVOGLANCE_GENERATOR_CALLBACKS)), nullptr) << "another type gives no instance";
    EXPECT_EQ(factory(nullptr, bytes(LOVOGLANCE_BASE_INTERFACE)), nullptr);

    void *instance = factory(nullptr, bytes(LOVOGLANCE_GENERATOR_TYPE));
    ASSERT_NE(instance, nullptr);
    LovoGlanceGeneratorInterface *table = tableOf(instance);
    EXPECT_EQ(table->reserved, nullptr);
    // The callback slots stay empty until the callbacks interface is queried; the check after the
    // query expects them filled.
    EXPECT_EQ(table->generateThumbnailForURL, nullptr) << "callbacks come with the query";

    // out is preset to a non-null dummy, so the next check proves that a refused query writes null
    // into it rather than leaving it as it was.
    void *out = reinterpret_cast<void *>(1);
    EXPECT_EQ(table->queryInterface(instance, bytes(LOVOGLANCE_BASE_INTERFACE), &out), LOVOGLANCE_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    // A successful query hands back the same instance pointer and counts as one more reference.
    ASSERT_EQ(table->queryInterface(instance, bytes(LOVOGLANCE_GENERATOR_CALLBACKS), &out), LOVOGLANCE_OK);
    EXPECT_EQ(out, instance);
    EXPECT_NE(table->generateThumbnailForURL, nullptr);
    EXPECT_NE(table->generatePreviewForURL, nullptr);
    EXPECT_EQ(table->cancelThumbnailGeneration, table->cancelPreviewGeneration);

    // Cancelling outside a request changes nothing.
    table->cancelThumbnailGeneration(instance, nullptr);
    table->cancelPreviewGeneration(instance, nullptr);

    // The count is 1 from the factory and 2 after the successful query, so addRef gives 3; three
    // releases bring it to 0, so the instance is gone before checkLifecycle returns.
    EXPECT_EQ(table->addRef(instance), 3u);
    EXPECT_EQ(table->release(instance), 2u);
    EXPECT_EQ(table->release(instance), 1u);
    EXPECT_EQ(table->release(instance), 0u);
}

} // namespace

TEST(GlancePlugin, LifecycleThroughTheStaticLibraryKeepsTheRegistry)
{
    const QUuid factory = lovoglance::factoryUUID();
    ASSERT_FALSE(factory.isNull());
    // Counts are compared with the number taken here, not with zero.
    const int before = platform::PlugInRegistry::instanceCountForFactory(factory);

    EXPECT_EQ(lovoglance_plugin_factory(nullptr, bytes(LOVOGLANCE_BASE_INTERFACE)), nullptr);
    EXPECT_EQ(platform::PlugInRegistry::instanceCountForFactory(factory), before) << "a refused type registers nothing";

    checkLifecycle(lovoglance_plugin_factory);
    EXPECT_EQ(platform::PlugInRegistry::instanceCountForFactory(factory), before);

    void *a = lovoglance_plugin_factory(nullptr, bytes(LOVOGLANCE_GENERATOR_TYPE));
    void *b = lovoglance_plugin_factory(nullptr, bytes(LOVOGLANCE_GENERATOR_TYPE));
    // Each instance joins the registry under the factory UUID when it is made and leaves it when
    // its count reaches 0, so the count falls by one per final release.
    EXPECT_EQ(platform::PlugInRegistry::instanceCountForFactory(factory), before + 2);
    EXPECT_EQ(tableOf(a)->release(a), 0u);
    EXPECT_EQ(platform::PlugInRegistry::instanceCountForFactory(factory), before + 1);
    EXPECT_EQ(tableOf(b)->release(b), 0u);
    EXPECT_EQ(platform::PlugInRegistry::instanceCountForFactory(factory), before);
}

TEST(GlancePlugin, NoMemoryForAnInstanceGivesNull)
{
    const QUuid factory = lovoglance::factoryUUID();
    const int before = platform::PlugInRegistry::instanceCountForFactory(factory);
    // failNextAllocation makes the next instance allocation fail; the factory must then return
    // null and must leave the registry count where it was.
    lovoglance::failNextAllocation();
    EXPECT_EQ(lovoglance_plugin_factory(nullptr, bytes(LOVOGLANCE_GENERATOR_TYPE)), nullptr);
    EXPECT_EQ(platform::PlugInRegistry::instanceCountForFactory(factory), before);
}

TEST(GlancePlugin, TheBuiltModuleExportsTheFactoryAlone)
{
    QLibrary module(QStringLiteral(LOVOGLANCE_MODULE_PATH));
    // The module at LOVOGLANCE_MODULE_PATH is loaded with QLibrary, the way a host loads it, and
    // the factory is found by its exported symbol name.
    ASSERT_TRUE(module.load()) << module.errorString().toStdString();
    auto factory = reinterpret_cast<LovoGlanceFactoryFunction>(module.resolve(LOVOGLANCE_FACTORY_SYMBOL));
    ASSERT_NE(factory, nullptr);
    // The resolved address differs from the statically linked factory, which proves the checks run
    // against the module's own copy.
    EXPECT_NE(reinterpret_cast<void *>(factory), reinterpret_cast<void *>(&lovoglance_plugin_factory))
        << "the module's own copy";
    checkLifecycle(factory);
    // Internal C functions and mangled C++ names must not be exported, so resolving each of them
    // has to fail.
    for (const char *hidden : {"QNQLPluginQueryInterface", "QNQLGenerateThumbnailForURL", "_ZN10lovoglance11factoryUUIDEv",
                               "_ZN11QNDataSourceC1Ev"})
        EXPECT_EQ(module.resolve(hidden), nullptr) << hidden;
}

TEST(GlancePlugin, TheBundleFileNamesTheFactoryOfTheCode)
{
    QFile file(QStringLiteral(LOVOGLANCE_JSON_PATH));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bundle JSON must name exactly one factory, keyed by the same UUID the code reports and
    // mapped to the exported symbol name.
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(json.value(QStringLiteral("identifier")).toString(), QStringLiteral("org.lovo.lovoglance"));
    const QJsonObject factories = json.value(QStringLiteral("factories")).toObject();
    ASSERT_EQ(factories.size(), 1);
    EXPECT_EQ(QUuid::fromString(factories.keys().first()), lovoglance::factoryUUID());
    EXPECT_EQ(factories.begin().value().toString(), QStringLiteral(LOVOGLANCE_FACTORY_SYMBOL));
}
