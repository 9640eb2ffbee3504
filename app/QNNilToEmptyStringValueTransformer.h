#pragma once

#include "platform/settings/ValueTransformer.h"

// Lets a text field bound to a setting clear it: forward passes the value
// on, reverse turns nothing into an empty string.
class QNNilToEmptyStringValueTransformer : public platform::ValueTransformer {
public:
    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant &value) const override;
    QVariant reverseTransformedValue(const QVariant &value) const override;
};
