/*
 * Maps a text field's value to a setting and back, so clearing the field stores an empty string.
 */
#include "app/QNNilToEmptyStringValueTransformer.h"

QMetaType QNNilToEmptyStringValueTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant QNNilToEmptyStringValueTransformer::transformedValue(const QVariant &value) const
{
    // Forward, the value passes on as it is, whatever its type.
    return value;
}

QVariant QNNilToEmptyStringValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    // A null string held in a value is nothing too.
    if (!value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isNull()))
        return QVariant(QStringLiteral(""));
    return value;
}
