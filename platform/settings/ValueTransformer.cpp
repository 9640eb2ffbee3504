#include "platform/settings/ValueTransformer.h"

#include "platform/core/Exception.h"

#include <map>

namespace platform {

namespace {

std::map<QString, std::shared_ptr<ValueTransformer>> &registry()
{
    static std::map<QString, std::shared_ptr<ValueTransformer>> transformers;
    return transformers;
}

} // namespace

ValueTransformer::~ValueTransformer() = default;

QVariant ValueTransformer::reverseTransformedValue(const QVariant &) const
{
    throw Exception(InvalidArgumentException, QStringLiteral("This value transformer does not allow reverse transformation"));
}

void ValueTransformer::setValueTransformerForName(std::shared_ptr<ValueTransformer> transformer, const QString &name)
{
    if (name.isEmpty())
        throw Exception(InvalidArgumentException, QStringLiteral("A value transformer needs a name"));
    if (transformer)
        registry()[name] = std::move(transformer);
    else
        registry().erase(name);
}

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformerForName(const QString &name)
{
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

QStringList ValueTransformer::valueTransformerNames()
{
    QStringList names;
    for (const auto &entry : registry())
        names << entry.first;
    return names;
}

} // namespace platform
