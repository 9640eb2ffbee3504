#pragma once

#include "platform/graphics/Color.h"
#include "platform/settings/ValueTransformer.h"

#include <QImage>

// A label colour setting to the label image a preferences control or the
// label panel shows. Archived colour data and colours are taken; nothing,
// and data that holds no colour, show grey.
class QNColorToLabelImageValueTransformer : public platform::ValueTransformer {
public:
    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return false; }
    QVariant transformedValue(const QVariant &value) const override;

    // The colour a value stands for.
    static platform::Color colorForValue(const QVariant &value);
    // The label image of a colour, as rows draw it.
    static QImage labelImageForColor(const platform::Color &color);
};
