#pragma once

#include "platform/settings/ValueTransformer.h"

// Archived font data to the text a preferences control shows:
// "Helvetica - 13.0 pt". Nothing, or data that holds no font, gives nothing.
class QNFontToDisplayNameValueTransformer : public platform::ValueTransformer {
public:
    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return false; }
    QVariant transformedValue(const QVariant &value) const override;
};
