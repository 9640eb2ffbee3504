/*
 * Implements Color: the factory functions store components as given in their space, and drawing
 * and conversion go through getRGBA, which resolves every space to RGBA clamped to 0...1. A
 * catalog colour resolves first through the built-in System table, then through its fallback, else
 * as opaque black; a pattern resolves only through its fallback. blendedColorWithFraction,
 * toQColor and colorUsingCalibratedRGB build on getRGBA. Equality compares the stored form,
 * fallback and extras included. Loading this file also registers the text archive codings.
 */
#include "platform/graphics/Color.h"

#include "platform/archive/ArchivedValueEquality.h"
#include "platform/text/TextCodings.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// The archive codings come with the text types.
[[maybe_unused]] const bool textCodingsRegistered = (registerTextCodings(), true);
} // namespace

namespace {

double clamp01(double v)
{
    // NaN and infinities become 0, because std::clamp would pass a NaN through unchanged.
    if (!std::isfinite(v))
        return 0.0;
    return std::clamp(v, 0.0, 1.0);
}

// One named System colour, with its RGBA components in 0...1.
struct CatalogEntry {
    const char *name;
    double r, g, b, a;
};

// Values of the common colours of the "System" catalog, for drawing catalog
// colours that arrive without a fallback.
const CatalogEntry kSystemCatalog[] = {
    {"textColor", 0, 0, 0, 1},
    {"textBackgroundColor", 1, 1, 1, 1},
    {"controlTextColor", 0, 0, 0, 1},
    {"controlColor", 1, 1, 1, 1},
    {"controlBackgroundColor", 1, 1, 1, 1},
    {"labelColor", 0, 0, 0, 0.85},
    {"secondaryLabelColor", 0, 0, 0, 0.5},
    {"tertiaryLabelColor", 0, 0, 0, 0.26},
    {"disabledControlTextColor", 0, 0, 0, 0.25},
    {"selectedTextColor", 0, 0, 0, 1},
    {"selectedTextBackgroundColor", 0.70, 0.84, 1.0, 1},
    {"selectedControlColor", 0.70, 0.84, 1.0, 1},
    {"selectedControlTextColor", 0, 0, 0, 1},
    {"alternateSelectedControlTextColor", 1, 1, 1, 1},
    {"windowBackgroundColor", 0.93, 0.93, 0.93, 1},
    {"windowFrameTextColor", 0, 0, 0, 1},
    {"headerTextColor", 0, 0, 0, 1},
    {"gridColor", 0.8, 0.8, 0.8, 1},
    {"linkColor", 0.0, 0.41, 0.85, 1},
    {"shadowColor", 0, 0, 0, 1},
    {"highlightColor", 1, 1, 1, 1},
    {"keyboardFocusIndicatorColor", 0.23, 0.51, 0.86, 1},
};

} // namespace

Color Color::colorWithCalibratedRed(double red, double green, double blue, double alpha)
{
    return Color(Space::CalibratedRGB, {red, green, blue}, alpha);
}

Color Color::colorWithDeviceRed(double red, double green, double blue, double alpha)
{
    return Color(Space::DeviceRGB, {red, green, blue}, alpha);
}

Color Color::colorWithCalibratedWhite(double white, double alpha)
{
    return Color(Space::CalibratedWhite, {white}, alpha);
}

Color Color::colorWithDeviceWhite(double white, double alpha)
{
    return Color(Space::DeviceWhite, {white}, alpha);
}

Color Color::colorWithDeviceCyan(double cyan, double magenta, double yellow, double black, double alpha)
{
    return Color(Space::DeviceCMYK, {cyan, magenta, yellow, black}, alpha);
}

Color Color::colorWithCatalogName(const QString &catalogName, const QString &colorName)
{
    return colorWithCatalogName(catalogName, colorName, Color());
}

Color Color::colorWithCatalogName(const QString &catalogName, const QString &colorName, const Color &fallback)
{
    // Alpha comes from the fallback, so alphaComponent reports the colour's alpha as written; with
    // no fallback it is 1.0. A catalog colour stores no components.
    Color c(Space::Catalog, {}, fallback.isNull() ? 1.0 : fallback.alphaComponent());
    c.m_catalogName = catalogName;
    c.m_colorName = colorName;
    if (!fallback.isNull())
        c.m_fallback = std::make_shared<const Color>(fallback);
    return c;
}

Color Color::fromQColor(const QColor &color)
{
    if (!color.isValid())
        return Color();
    // toRgb converts any QColor spec (HSV, CMYK, HSL) before the RGB components are read, so the
    // result is always calibrated RGB.
    const QColor rgb = color.toRgb();
    return colorWithCalibratedRed(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

Color Color::colorWithAlphaComponent(double alpha) const
{
    Color c = *this;
    // Alpha is stored unclamped; getRGBA clamps it only when the colour is drawn.
    c.m_alpha = alpha;
    return c;
}

Color Color::blendedColorWithFraction(double fraction, const Color &color) const
{
    // Example: a fraction of 0.25 from black (0,0,0,1) to white (1,1,1,1) gives
    // (0.25,0.25,0.25,1). A fraction of 2 clamps to 1 and gives the other colour.
    const double f = clamp01(fraction);
    double r0, g0, b0, a0, r1, g1, b1, a1;
    getRGBA(&r0, &g0, &b0, &a0);
    color.getRGBA(&r1, &g1, &b1, &a1);
    auto mix = [f](double from, double to) { return from * (1.0 - f) + to * f; };
    return colorWithCalibratedRed(mix(r0, r1), mix(g0, g1), mix(b0, b1), mix(a0, a1));
}

void Color::getRGBA(double *red, double *green, double *blue, double *alpha) const
{
    double r = 0, g = 0, b = 0, a = m_alpha;
    // Missing components read as 0, so a colour built by colorWithComponents with too few values
    // still draws.
    auto component = [&](qsizetype i) { return i < m_components.size() ? m_components[i] : 0.0; };
    switch (m_space) {
    case Space::CalibratedRGB:
    case Space::DeviceRGB:
        r = component(0);
        g = component(1);
        b = component(2);
        break;
    case Space::CalibratedWhite:
    case Space::DeviceWhite:
        r = g = b = component(0);
        break;
    case Space::DeviceCMYK: {
        const double k = component(3);
        // Example: c=0, m=0.5, y=1, k=0.2 gives r=0.8, g=0.4, b=0.
        r = (1.0 - component(0)) * (1.0 - k);
        g = (1.0 - component(1)) * (1.0 - k);
        b = (1.0 - component(2)) * (1.0 - k);
        break;
    }
    case Space::Catalog:
    case Space::Pattern: {
        bool known = false;
        // Only the System catalog is looked up, and a table hit wins over the fallback, replacing
        // the stored alpha with the table's.
        if (m_space == Space::Catalog && m_catalogName == QLatin1String("System")) {
            for (const auto &entry : kSystemCatalog) {
                if (m_colorName == QLatin1String(entry.name)) {
                    r = entry.r;
                    g = entry.g;
                    b = entry.b;
                    a = entry.a;
                    known = true;
                    break;
                }
            }
        }
        if (!known && m_fallback) {
            // The fallback's own alpha replaces the stored alpha as well.
            m_fallback->getRGBA(&r, &g, &b, &a);
            known = true;
        }
        if (!known)
            a = 1.0; // an unknown colour draws as black rather than vanishing
        break;
    }
    case Space::None:
        // A null colour draws as fully transparent black.
        a = 0.0;
        break;
    }
    // Each output pointer may be null; every value written is clamped.
    if (red)
        *red = clamp01(r);
    if (green)
        *green = clamp01(g);
    if (blue)
        *blue = clamp01(b);
    if (alpha)
        *alpha = clamp01(a);
}

QColor Color::toQColor() const
{
    // A CMYK colour with all four components stays CMYK in the QColor; one with fewer goes through
    // RGB.
    if (m_space == Space::DeviceCMYK && m_components.size() >= 4)
        return QColor::fromCmykF(clamp01(m_components[0]), clamp01(m_components[1]), clamp01(m_components[2]),
                                 clamp01(m_components[3]), clamp01(m_alpha));
    double r, g, b, a;
    getRGBA(&r, &g, &b, &a);
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

Color Color::colorUsingCalibratedRGB() const
{
    // A calibrated RGB colour is returned as stored, unclamped; any other space is resolved and
    // clamped.
    if (m_space == Space::CalibratedRGB)
        return *this;
    double r, g, b, a;
    getRGBA(&r, &g, &b, &a);
    return colorWithCalibratedRed(r, g, b, a);
}

bool Color::operator==(const Color &other) const
{
    // The stored form is compared, so DeviceRGB and CalibratedRGB with equal values differ.
    if (m_space != other.m_space || m_components != other.m_components || m_alpha != other.m_alpha
        || m_catalogName != other.m_catalogName || m_colorName != other.m_colorName
        || !archivedMapsEqual(m_extras, other.m_extras))
        return false;
    if (bool(m_fallback) != bool(other.m_fallback))
        return false;
    // Fallbacks compare by value, recursively through their own fallbacks.
    return !m_fallback || *m_fallback == *other.m_fallback;
}

QDebug operator<<(QDebug debug, const Color &color)
{
    QDebugStateSaver saver(debug);
    // The space prints as its integer value.
    debug.nospace() << "Color(" << int(color.colorSpace()) << " " << color.components() << " a=" << color.alphaComponent();
    if (color.colorSpace() == Color::Space::Catalog)
        debug << " " << color.catalogNameComponent() << "/" << color.colorNameComponent();
    if (!color.archiveExtras().isEmpty())
        debug << " " << color.archiveExtras();
    debug << ")";
    return debug;
}

} // namespace platform
