#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace platform {

// Built in: archived data to the font or colour it holds, and back.
inline const QString KeyedUnarchiveFromDataTransformerName = QStringLiteral("NSKeyedUnarchiveFromData");

// Turns a setting's stored value into what a control shows (forward) and,
// when it allows it, back (reverse). Controls find transformers by name.
class ValueTransformer {
public:
    virtual ~ValueTransformer();

    // The kind of value transformedValue() answers.
    virtual QMetaType transformedValueClass() const = 0;
    virtual bool allowsReverseTransformation() const { return false; }

    virtual QVariant transformedValue(const QVariant &value) const = 0;
    // Raises InvalidArgumentException unless the transformer allows reversing.
    virtual QVariant reverseTransformedValue(const QVariant &value) const;

    // The registry. Setting nullptr removes the name.
    static void setValueTransformerForName(std::shared_ptr<ValueTransformer> transformer, const QString &name);
    static std::shared_ptr<ValueTransformer> valueTransformerForName(const QString &name);
    static QStringList valueTransformerNames();
};

} // namespace platform
