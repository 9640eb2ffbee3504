/*
 * Keeps a process-wide registry of value transformers by name, seeded with one that turns archived
 * data into the colour or font it holds, and back, through UserDefaults' archive helpers. Callers
 * add, replace or remove entries by name and look them up by name. Lookups hand out shared
 * pointers, so a transformer already found stays usable after its name is removed.
 */
#include "platform/settings/ValueTransformer.h"

#include "platform/core/Exception.h"
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"
#include "platform/settings/UserDefaults.h"

#include <map>

namespace platform {

namespace {

// Archived data and the font or colour it holds, both ways; data that holds
// neither gives nothing.
class KeyedUnarchiveFromDataTransformer : public ValueTransformer {
public:
    QMetaType transformedValueClass() const override { return QMetaType::fromType<QVariant>(); }
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant &value) const override
    {
        if (value.typeId() != QMetaType::QByteArray)
            return {};
        const QByteArray data = value.toByteArray();
        // Colour is tried before font, so data that both readers accept reads as a colour; data
        // that neither accepts gives an empty QVariant.
        if (std::optional<Color> color = UserDefaults::colorWithArchivedData(data))
            return QVariant::fromValue(*color);
        if (std::optional<Font> font = UserDefaults::fontWithArchivedData(data))
            return QVariant::fromValue(*font);
        return {};
    }
    QVariant reverseTransformedValue(const QVariant &value) const override
    {
        // Only the exact Color or Font type converts; anything else gives an empty QVariant
        // instead of raising.
        if (value.metaType() == QMetaType::fromType<Color>())
            return UserDefaults::archivedDataWithColor(value.value<Color>());
        if (value.metaType() == QMetaType::fromType<Font>())
            return UserDefaults::archivedDataWithFont(value.value<Font>());
        return {};
    }
};

std::map<QString, std::shared_ptr<ValueTransformer>> &registry()
{
    // Built on first use, so the built-in entry is present before any lookup or replacement.
    static std::map<QString, std::shared_ptr<ValueTransformer>> transformers{
        {KeyedUnarchiveFromDataTransformerName, std::make_shared<KeyedUnarchiveFromDataTransformer>()}};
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
    // A null transformer erases the name; erasing a name that is not there does nothing.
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
    // Names come out sorted, as std::map orders its QString keys.
    for (const auto &entry : registry())
        names << entry.first;
    return names;
}

} // namespace platform
