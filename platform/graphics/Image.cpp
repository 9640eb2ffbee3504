/*
 * Stores an image's size and representations in shared data that copies share until one of them
 * adds a representation, when detach gives it its own. keptBitmap resolves a ratio to pixels:
 * without a vector it picks the nearest bitmap, and with one it renders the first vector at that
 * ratio and keeps up to four renderings. drawInRect chooses, on each call, between the vector for
 * paper devices, a pixel-aligned kept bitmap at natural size on an unscaled painter, the vector
 * when scaled, or a resampled bitmap. A name registry makes registered images on first request and
 * registers the row images the first time it is reached.
 */
#include "platform/graphics/Image.h"

#include "platform/graphics/RowImages.h"

#include <QHash>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace platform {

struct Image::Data {
    QSizeF size;
    QList<Representation> representations;
    // Index of the first vector representation, -1 while there is none; set by addRepresentation
    // and copied by detach.
    qsizetype firstVector = -1;
    // Bitmaps rendered from the vector, by ratio in thousandths; few ratios
    // are ever in use (one per screen), so a short list is enough.
    mutable std::vector<std::pair<int, QImage>> rendered;
};

namespace {

constexpr std::size_t kMostRenderedRatios = 4;
// Larger renderings cannot be painted on.
constexpr double kLargestSide = 32767.0;

bool validSize(const QSizeF &size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0;
}

double sanitizedRatio(double ratio)
{
    // NaN, infinite, zero and negative ratios become 1; large ones are capped, e.g. 100 becomes
    // 64.
    return std::isfinite(ratio) && ratio > 0 ? std::min(ratio, 64.0) : 1.0;
}

double clampedFraction(double fraction)
{
    // A NaN fraction draws fully; -0.5 gives 0 and 2 gives 1.
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 1.0;
}

// Sets the painter's opacity for one drawing and puts it back afterwards,
// cheaper than saving the whole painter state.
class OpacityScope {
public:
    OpacityScope(QPainter &painter, double fraction) : m_painter(painter), m_old(painter.opacity())
    {
        // Opacity multiplies, so a fraction of 0.5 on a painter already at 0.8 draws at 0.4; a
        // fraction of 1 leaves it untouched.
        if (fraction < 1.0)
            painter.setOpacity(m_old * fraction);
    }
    ~OpacityScope()
    {
        if (m_painter.opacity() != m_old)
            m_painter.setOpacity(m_old);
    }

private:
    QPainter &m_painter;
    double m_old;
};

} // namespace

Image::Image(const QSizeF &size)
{
    if (validSize(size)) {
        m_data = std::make_shared<Data>();
        m_data->size = size;
    }
}

Image Image::imageWithBitmap(const QImage &bitmap)
{
    if (bitmap.isNull())
        return {};
    const double ratio = sanitizedRatio(bitmap.devicePixelRatio());
    // A 200 by 100 pixel bitmap at ratio 2 gives a 100 by 50 point image.
    Image image(QSizeF(bitmap.width() / ratio, bitmap.height() / ratio));
    image.addRepresentation(Representation::withBitmap(bitmap));
    return image;
}

Image Image::imageWithDrawing(const QSizeF &size, Drawing drawing)
{
    Image image(size);
    image.addRepresentation(Representation::withDrawing(std::move(drawing)));
    return image;
}

QSizeF Image::size() const
{
    return m_data ? m_data->size : QSizeF();
}

const QList<Image::Representation> &Image::representations() const
{
    static const QList<Representation> none;
    return m_data ? m_data->representations : none;
}

void Image::detach()
{
    // Copies only when shared; the new Data starts without renderings, and the other holders keep
    // theirs.
    if (m_data && m_data.use_count() > 1) {
        auto copy = std::make_shared<Data>();
        copy->size = m_data->size;
        copy->representations = m_data->representations;
        copy->firstVector = m_data->firstVector;
        m_data = std::move(copy);
    }
}

void Image::addRepresentation(const Representation &representation)
{
    if (!m_data)
        return;
    // A vector without a drawing function, or a bitmap that is null, is dropped.
    if (representation.isVector() ? !representation.drawing : representation.bitmap.isNull())
        return;
    detach();
    if (representation.isVector() && m_data->firstVector < 0)
        m_data->firstVector = m_data->representations.size();
    m_data->representations.append(representation);
    // Every addition discards the renderings, which invalidates any pointer keptBitmap handed out.
    m_data->rendered.clear();
}

const Image::Representation *Image::firstVectorRepresentation() const
{
    return m_data && m_data->firstVector >= 0 ? &m_data->representations[m_data->firstVector] : nullptr;
}

QImage Image::bitmapForDevicePixelRatio(double ratio) const
{
    const QImage *bitmap = keptBitmap(ratio);
    return bitmap ? *bitmap : QImage();
}

const QImage *Image::keptBitmap(double ratio) const
{
    if (!m_data)
        return nullptr;
    ratio = sanitizedRatio(ratio);
    const Representation *vector = firstVectorRepresentation();
    if (!vector) {
        // The bitmap whose ratio is closest, preferring one with more pixels.
        const QImage *best = nullptr;
        double bestScore = 0;
        for (const Representation &representation : m_data->representations) {
            const double own = sanitizedRatio(representation.bitmap.devicePixelRatio());
            // Missing pixels cost four times as much as extra ones. Asked for ratio 2, a 1x bitmap
            // scores 4 and a 3x bitmap scores 1, so the 3x one wins; ties keep the earlier one.
            // With no representations the result is null.
            const double score = own >= ratio ? own - ratio : (ratio - own) * 4;
            if (!best || score < bestScore) {
                best = &representation.bitmap;
                bestScore = score;
            }
        }
        return best;
    }
    // Ratios are keyed in thousandths, e.g. 1.5 as 1500, so ratios closer than half a thousandth
    // share a rendering.
    const int key = int(std::lround(ratio * 1000));
    for (const auto &[kept, bitmap] : m_data->rendered) {
        if (kept == key)
            return &bitmap;
    }
    // The small subtraction keeps rounding noise from adding a pixel: 10 points at 1.5 give 15,
    // not 16, even if the product comes out a hair above 15.
    const double width = std::ceil(m_data->size.width() * ratio - 1e-6);
    const double height = std::ceil(m_data->size.height() * ratio - 1e-6);
    if (width > kLargestSide || height > kLargestSide)
        return nullptr;
    QImage bitmap(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return nullptr;
    bitmap.fill(Qt::transparent);
    // With the ratio set, the Drawing works in points and fills the whole bitmap.
    bitmap.setDevicePixelRatio(ratio);
    {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::Antialiasing);
        vector->drawing(painter);
    }
    if (m_data->rendered.size() >= kMostRenderedRatios)
        m_data->rendered.erase(m_data->rendered.begin());
    m_data->rendered.emplace_back(key, std::move(bitmap));
    return &m_data->rendered.back().second;
}

bool Image::paintsOnPaper(const QPainter &painter)
{
    const QPaintEngine *engine = painter.paintEngine();
    if (!engine)
        return false;
    switch (engine->type()) {
    case QPaintEngine::Pdf:
    case QPaintEngine::Picture:
    case QPaintEngine::SVG:
    case QPaintEngine::MacPrinter:
        return true;
    default:
        return engine->type() >= QPaintEngine::User;
    }
}

void Image::drawVectorInRect(QPainter &painter, const QRectF &rect, double fraction) const
{
    // drawInRect calls back here only when a vector exists, so this fallback cannot loop.
    const Representation *vector = firstVectorRepresentation();
    if (!vector) {
        drawInRect(painter, rect, fraction);
        return;
    }
    fraction = clampedFraction(fraction);
    if (!m_data || !validSize(rect.size()) || fraction <= 0)
        return;
    painter.save();
    painter.setOpacity(painter.opacity() * fraction);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // Maps the image's points onto the rect, e.g. a 14 by 12 image drawn into a 28 by 24 rect is
    // scaled by 2.
    painter.scale(rect.width() / m_data->size.width(), rect.height() / m_data->size.height());
    vector->drawing(painter);
    painter.restore();
}

void Image::drawInRect(QPainter &painter, const QRectF &rect, double fraction) const
{
    fraction = clampedFraction(fraction);
    if (!m_data || m_data->representations.isEmpty() || !validSize(rect.size()) || fraction <= 0)
        return;
    const bool vector = hasVectorRepresentation();
    if (vector && paintsOnPaper(painter)) {
        drawVectorInRect(painter, rect, fraction);
        return;
    }
    // Device coordinates are points times the pixel ratio (the painter's
    // combined transform carries the ratio), plus a whole or fractional shift.
    const QTransform &transform = painter.combinedTransform();
    const bool naturalSize = std::abs(rect.width() - m_data->size.width()) < 1e-9
                             && std::abs(rect.height() - m_data->size.height()) < 1e-9;
    const double ratio = painter.device() ? sanitizedRatio(painter.device()->devicePixelRatio()) : 1.0;
    // True when the painter only translates and scales, and its scale equals the device ratio,
    // i.e. there is no scaling beyond the device's own.
    const bool unscaled = transform.type() <= QTransform::TxScale && std::abs(transform.m11() - ratio) < 1e-9
                          && std::abs(transform.m22() - ratio) < 1e-9;
    if (naturalSize && unscaled) {
        const QImage *kept = keptBitmap(ratio);
        if (!kept || kept->isNull())
            return;
        const QImage &bitmap = *kept;
        // On the device's pixel grid, so the kept bitmap is copied, not resampled.
        const double dx = transform.dx();
        const double dy = transform.dy();
        // Snaps the top left to a whole device pixel: x 3.3 at ratio 2 with dx 0.25 is device
        // 6.85, which rounds to 7, giving (7 - 0.25) / 2 = 3.375 points.
        const QPointF at((std::round(rect.x() * ratio + dx) - dx) / ratio, (std::round(rect.y() * ratio + dy) - dy) / ratio);
        OpacityScope opacity(painter, fraction);
        if (std::abs(bitmap.devicePixelRatio() - ratio) < 1e-9) {
            painter.drawImage(at, bitmap);
        } else {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(at, rect.size()), bitmap);
            painter.restore();
        }
        return;
    }
    if (vector) {
        drawVectorInRect(painter, rect, fraction);
        return;
    }
    // The square root of the determinant is the painter's mean linear scale: a combined scale of 2
    // and a rect twice the image's width ask for a bitmap at ratio 4.
    const double scale = std::sqrt(std::abs(transform.determinant()));
    const QImage bitmap = bitmapForDevicePixelRatio(std::max(scale, 1e-3) * rect.width() / m_data->size.width());
    painter.save();
    painter.setOpacity(painter.opacity() * fraction);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, bitmap);
    painter.restore();
}

namespace {

struct NamedImage {
    std::function<Image()> maker;
    Image image;
    bool made = false;
};

QHash<QString, NamedImage> &namedImages()
{
    static QHash<QString, NamedImage> images;
    // A flag rather than a static initialiser: registering comes back here.
    static bool builtInRegistered = false;
    if (!builtInRegistered) {
        // Set before registering, so the re-entry from registerRowImages finds it true and does
        // not register again.
        builtInRegistered = true;
        registerRowImages();
    }
    return images;
}

} // namespace

void Image::registerImageNamed(const QString &name, std::function<Image()> maker)
{
    if (name.isEmpty() || !maker)
        return;
    // Replacing an entry resets made, so the next request builds from the new maker.
    namedImages().insert(name, NamedImage{std::move(maker), {}, false});
}

void Image::unregisterImageNamed(const QString &name)
{
    namedImages().remove(name);
}

Image Image::registeredImageNamed(const QString &name)
{
    auto &images = namedImages();
    const auto found = images.find(name);
    if (found == images.end())
        return {};
    // The maker runs once per registration; whatever it returns, even a null image, is kept and
    // returned from then on.
    if (!found->made) {
        found->image = found->maker();
        found->made = true;
    }
    return found->image;
}

} // namespace platform
