/*
 * Loads named images from the image registry or from a list of resource folders, and paints the
 * faded alpha mask for large drag images. UIImageNamed checks the name, asks the registry, then
 * tries each folder in order, adding a double-resolution bitmap when one sits beside a .png found
 * by appending the extension. The folders live in one static list that the setters replace whole.
 * The mask is made from a cached radial corner image and linear gradient bands around a white
 * middle.
 */
#include "model/NSImagePrivateCategories.h"

#include "platform/graphics/Gradient.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace NSImagePrivateCategories {

namespace {

QStringList defaultSearchPaths()
{
    return {QStringLiteral(":/images")};
}

QStringList &searchPaths()
{
    static QStringList paths = defaultSearchPaths();
    return paths;
}

// Names are resource names, never paths: nothing may lead out of the folders.
bool isPlainName(const QString &name)
{
    // Rejects empty names, names starting with a dot ("." and ".." among them), separators of
    // either kind and embedded nulls.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
           && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QImage loadImage(const QString &path)
{
    if (!QFile::exists(path))
        return {};
    return QImage(path);
}

// Row images are drawn over the row's background: they must be able to be transparent.
QImage withAlpha(const QImage &image)
{
    return image.hasAlphaChannel() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

platform::Image UIImageNamed(const QString &name)
{
    if (!isPlainName(name))
        return {};
    if (platform::Image registered = platform::Image::registeredImageNamed(name); !registered.isNull())
        return registered;
    // Any dot counts as an extension, so "a.b" is tried as it stands and then as "a.b.png".
    const bool hasExtension = name.contains(QLatin1Char('.'));
    for (const QString &folder : std::as_const(searchPaths())) {
        QImage image;
        QString base = folder + QLatin1Char('/') + name;
        if (hasExtension)
            image = loadImage(base);
        if (image.isNull()) {
            base = folder + QLatin1Char('/') + name + QStringLiteral(".png");
            image = loadImage(base);
        }
        if (image.isNull())
            continue;
        image.setDevicePixelRatio(1.0);
        platform::Image answer = platform::Image::imageWithBitmap(withAlpha(image));
        const QString doubled = base.left(base.size() - 4) + QStringLiteral("@2x.png");
        if (base.endsWith(QStringLiteral(".png")) && !hasExtension) {
            QImage large = loadImage(doubled);
            if (!large.isNull()) {
                large.setDevicePixelRatio(2.0);
                answer.addRepresentation(platform::Image::Representation::withBitmap(withAlpha(large)));
            }
        }
        return answer;
    }
    return {};
}

QStringList imageSearchPaths()
{
    return searchPaths();
}

void setImageSearchPaths(const QStringList &folders)
{
    searchPaths() = folders;
}

void resetImageSearchPaths()
{
    searchPaths() = defaultSearchPaths();
}

QSizeF dragImageAlphaMaskLimitSize()
{
    return {257.0, 257.0};
}

namespace {

constexpr double kBand = 128.0;
constexpr int kCornerSide = 256;
// Larger images cannot be painted on.
constexpr double kLargestSide = 32767.0;

// Alpha 1.0 at location 0, 0.05 at 0.9 and 0 at 1.0: nearly all of the fade happens in the first
// nine tenths of each band.
const platform::Gradient &dragGradient()
{
    using platform::Color;
    static const platform::Gradient gradient({
        {Color::colorWithCalibratedWhite(1.0, 1.0), 0.0},
        {Color::colorWithCalibratedWhite(1.0, 0.05), 0.9},
        {Color::colorWithCalibratedWhite(1.0, 0.0), 1.0},
    });
    return gradient;
}

// The gradient drawn radially from the centre out to 128: the four corners
// of the mask are its quarters.
const QImage &cornerImage()
{
    static const QImage image = [] {
        QImage corner(kCornerSide, kCornerSide, QImage::Format_ARGB32_Premultiplied);
        corner.fill(Qt::transparent);
        QPainter painter(&corner);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(kBand, kBand);
        dragGradient().drawFromCenterRadiusToCenterRadius(painter, centre, 0.0, centre, kBand);
        return corner;
    }();
    return image;
}

double effectiveThreshold(double threshold)
{
    // NaN counts as the floor of 256 and smaller values are raised to it, so a threshold of 100
    // behaves as 256 and a 300-pixel side is wide.
    return std::isnan(threshold) ? 256.0 : std::max(threshold, 256.0);
}

} // namespace

QImage dragImageAlphaMaskWithSizeWithThreshold(const QSizeF &size, const QSizeF &threshold)
{
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() <= 0 || size.height() <= 0)
        return {};
    const double W = std::ceil(size.width());
    const double H = std::ceil(size.height());
    // Above 32767 the image could not be painted on, so no mask is made; a side of 0.5 rounds up
    // to one pixel.
    if (W > kLargestSide || H > kLargestSide)
        return {};
    QImage mask(int(W), int(H), QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull())
        return {};
    mask.fill(Qt::transparent);

    // Worked numbers: 400 x 200 with thresholds 257 gives wide but not tall, so x0 = 128, iw =
    // 144, y0 = 0, ih = 200; bands fill x 0 to 128 and 272 to 400 at full height, white fills the
    // middle. A wide side is at least 257 pixels, so iw stays positive.
    const bool wide = W > effectiveThreshold(threshold.width());
    const bool tall = H > effectiveThreshold(threshold.height());
    const double x0 = wide ? kBand : 0.0;
    const double iw = wide ? W - 2 * kBand : W;
    const double y0 = tall ? kBand : 0.0;
    const double ih = tall ? H - 2 * kBand : H;

    // The layout is worked out with the origin at the lower left and y up, as
    // the mask is seen on screen; each rectangle is flipped into image rows
    // (row 0 at the top) and each gradient angle mirrored, so the rows show
    // that layout top to bottom.
    const auto rows = [H](double x, double y, double w, double h) { return QRectF(x, H - y - h, w, h); };
    const auto cornerRows = [](double x, double y) { return QRectF(x, kCornerSide - y - kBand, kBand, kBand); };
    const auto drawBand = [&](QPainter &painter, const QRectF &rect, double angle) {
        dragGradient().drawInRect(painter, rect, -angle);
    };

    QPainter painter(&mask);
    if (wide && tall) {
        // Source mode copies the corner quarters, alpha included, instead of blending them; it is
        // set back before the bands are drawn.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QImage &corner = cornerImage();
        // Each quarter keeps the radial centre at the corner facing the mask's middle, so alpha
        // falls off with distance from the white rectangle's corner.
        painter.drawImage(rows(0, 0, kBand, kBand), corner, cornerRows(0, 0));
        painter.drawImage(rows(0, y0 + ih, kBand, kBand), corner, cornerRows(0, kBand));
        painter.drawImage(rows(x0 + iw, 0, kBand, kBand), corner, cornerRows(kBand, 0));
        painter.drawImage(rows(x0 + iw, y0 + ih, kBand, kBand), corner, cornerRows(kBand, kBand));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (wide) {
        // Each band's angle points away from the middle in the y-up layout: 180 left, 0 right, and
        // below 90 up, 270 down.
        drawBand(painter, rows(0, y0, kBand, ih), 180);
        drawBand(painter, rows(x0 + iw, y0, kBand, ih), 0);
    }
    if (tall) {
        drawBand(painter, rows(x0, y0 + ih, iw, kBand), 90);
        drawBand(painter, rows(x0, 0, iw, kBand), 270);
    }
    // The white middle is filled last; when neither side is long it covers the whole mask, giving
    // a fully opaque image.
    painter.fillRect(rows(x0, y0, iw, ih), Qt::white);
    painter.end();
    return mask;
}

} // namespace NSImagePrivateCategories
