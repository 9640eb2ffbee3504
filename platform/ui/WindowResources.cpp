/*
 * Keeps one process-wide table from resource name to builder, filled by registration and read by
 * load, which builds a fresh widget on every call.
 */
#include "platform/ui/WindowResources.h"

#include <QHash>
#include <QWidget>

namespace platform::ui {

namespace {
QHash<QString, WindowResources::Builder> &builders()
{
    // A function-local static, so the table exists before the first registration whatever the
    // initialization order.
    static QHash<QString, WindowResources::Builder> table;
    return table;
}
} // namespace

void WindowResources::registerBuilder(const QString &name, Builder builder)
{
    builders().insert(name, std::move(builder));
}

void WindowResources::removeBuilder(const QString &name)
{
    builders().remove(name);
}

bool WindowResources::hasResource(const QString &name)
{
    return builders().contains(name);
}

std::unique_ptr<QWidget> WindowResources::load(const QString &name)
{
    auto it = builders().constFind(name);
    // An unregistered name and an empty builder both answer nullptr.
    if (it == builders().constEnd() || !*it)
        return nullptr;
    return (*it)();
}

} // namespace platform::ui
