/*
 * Turns a setting's value, either a font or archived font data, into the text a preferences
 * control shows: the font's display name and its size in points.
 */
#include "app/QNFontToDisplayNameValueTransformer.h"

#include "platform/settings/UserDefaults.h"
#include "platform/text/Font.h"

QMetaType QNFontToDisplayNameValueTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant QNFontToDisplayNameValueTransformer::transformedValue(const QVariant &value) const
{
    std::optional<platform::Font> font;
    if (value.metaType() == QMetaType::fromType<platform::Font>())
        font = value.value<platform::Font>();
    else if (value.typeId() == QMetaType::QByteArray)
        // The settings file is outside input: data that holds no font shows nothing.
        font = platform::UserDefaults::fontWithArchivedData(value.toByteArray());
    // Any other type, or a null font, gives an invalid value.
    if (!font || font->isNull())
        return QVariant();
    // A 13-point font gives its name followed by " - 13.0 pt".
    return QVariant(font->displayName() + QString::asprintf(" - %.1f pt", font->pointSize()));
}
