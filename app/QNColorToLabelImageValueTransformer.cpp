/*
 * Turns a label colour setting into the label image drawn for it. transformedValue resolves the
 * value with colorForValue, then renders that colour through labelImageForColor at a device pixel
 * ratio of 1.0; no reverse direction is offered.
 */
#include "app/QNColorToLabelImageValueTransformer.h"

#include "outlineview/WLTreeCellUI.h"
#include "platform/settings/UserDefaults.h"

QMetaType QNColorToLabelImageValueTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QImage>();
}

platform::Color QNColorToLabelImageValueTransformer::colorForValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<platform::Color>()) {
        const platform::Color color = value.value<platform::Color>();
        // A null colour falls through to the grey at the end, as does a value of any other type.
        if (!color.isNull())
            return color;
    } else if (value.typeId() == QMetaType::QByteArray) {
        // The settings file is outside input: data that holds no colour shows grey.
        if (std::optional<platform::Color> color = platform::UserDefaults::colorWithArchivedData(value.toByteArray()))
            return *color;
    }
    return platform::Color::grayColor();
}

QImage QNColorToLabelImageValueTransformer::labelImageForColor(const platform::Color &color)
{
    return WLTreeCellUI::labelImageWithColorType(color, 1).bitmapForDevicePixelRatio(1.0);
}

QVariant QNColorToLabelImageValueTransformer::transformedValue(const QVariant &value) const
{
    return QVariant::fromValue(labelImageForColor(colorForValue(value)));
}
