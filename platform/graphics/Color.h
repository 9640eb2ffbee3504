#pragma once

#include <QDebug>
#include <QColor>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace platform {

// A colour in one of the colour spaces documents store: calibrated or device
// RGB, calibrated or device white, device CMYK, a catalog colour named by
// catalog and name, or a pattern (kept, drawn as its fallback).
class Color {
public:
    enum class Space : int {
        None = 0,
        CalibratedRGB = 1,
        DeviceRGB = 2,
        CalibratedWhite = 3,
        DeviceWhite = 4,
        DeviceCMYK = 5,
        Catalog = 6,
        Pattern = 10,
    };

    Color() = default;

    static Color colorWithCalibratedRed(double red, double green, double blue, double alpha = 1.0);
    static Color colorWithDeviceRed(double red, double green, double blue, double alpha = 1.0);
    static Color colorWithCalibratedWhite(double white, double alpha = 1.0);
    static Color colorWithDeviceWhite(double white, double alpha = 1.0);
    static Color colorWithDeviceCyan(double cyan, double magenta, double yellow, double black, double alpha = 1.0);
    // A catalog colour; fallback (may be null) is the colour it stood for when written.
    static Color colorWithCatalogName(const QString &catalogName, const QString &colorName);
    static Color colorWithCatalogName(const QString &catalogName, const QString &colorName, const Color &fallback);
    static Color fromQColor(const QColor &color);
    // Any space with its components as stored (a pattern colour has none).
    static Color colorWithComponents(Space space, const QList<double> &components, double alpha = 1.0)
    {
        return Color(space, components, alpha);
    }

    static Color blackColor() { return colorWithCalibratedWhite(0.0); }
    static Color whiteColor() { return colorWithCalibratedWhite(1.0); }
    static Color clearColor() { return colorWithCalibratedWhite(0.0, 0.0); }
    static Color grayColor() { return colorWithCalibratedWhite(0.5); }
    static Color textColor() { return colorWithCatalogName(QStringLiteral("System"), QStringLiteral("textColor")); }
    static Color textBackgroundColor()
    {
        return colorWithCatalogName(QStringLiteral("System"), QStringLiteral("textBackgroundColor"));
    }
    static Color selectedControlColor()
    {
        return colorWithCatalogName(QStringLiteral("System"), QStringLiteral("selectedControlColor"));
    }

    bool isNull() const { return m_space == Space::None; }
    Space colorSpace() const { return m_space; }
    // The components in the colour's own space, without alpha.
    const QList<double> &components() const { return m_components; }
    double alphaComponent() const { return m_alpha; }
    Color colorWithAlphaComponent(double alpha) const;
    // This colour moved towards `color` by `fraction` (0 = this, 1 = color),
    // alpha included, in calibrated RGB. Both sides are taken as drawn
    // (catalog and pattern colours by their value or fallback, components
    // clamped to 0...1), so any stored colour blends; the fraction is clamped.
    Color blendedColorWithFraction(double fraction, const Color &color) const;

    const QString &catalogNameComponent() const { return m_catalogName; }
    const QString &colorNameComponent() const { return m_colorName; }
    // The colour a catalog or pattern colour stood for when it was written.
    Color fallback() const { return m_fallback ? *m_fallback : Color(); }

    // As RGBA for drawing: catalog colours by their known value (else their
    // fallback), patterns by their fallback, null as transparent black.
    QColor toQColor() const;
    void getRGBA(double *red, double *green, double *blue, double *alpha) const;
    // The same colour in calibrated RGB (catalog and pattern colours resolved).
    Color colorUsingCalibratedRGB() const;

    // What the archive stores that is not modelled (a custom colour space, a
    // pattern image, its components in that space), kept for writing back.
    const QVariantMap &archiveExtras() const { return m_extras; }
    void setArchiveExtras(const QVariantMap &extras) { m_extras = extras; }

    bool operator==(const Color &other) const;
    bool operator!=(const Color &other) const { return !(*this == other); }

private:
    Color(Space space, QList<double> components, double alpha)
        : m_space(space), m_components(std::move(components)), m_alpha(alpha)
    {
    }

    Space m_space = Space::None;
    QList<double> m_components;
    double m_alpha = 1.0;
    QString m_catalogName;
    QString m_colorName;
    std::shared_ptr<const Color> m_fallback;
    QVariantMap m_extras;
};

QDebug operator<<(QDebug debug, const Color &color);

} // namespace platform

Q_DECLARE_METATYPE(platform::Color)
