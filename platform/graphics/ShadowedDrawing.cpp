/*
 * Casts soft drop shadows under filled paths. drawShadowOfPath maps the path into device
 * coordinates and sizes a pixel area that holds the offset shape plus room for the blur. It then
 * reuses a cached image or has renderShadow draw the shape into an alpha mask, blur it with one
 * horizontal and one vertical Gaussian pass, and tint it. fillPathCastingShadow draws that shadow
 * first and the fill over it, but only for fills made through the current graphics context's
 * painter.
 */
#include "platform/graphics/ShadowedDrawing.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {

namespace {

// A Gaussian blur of the given spread along rows (horizontal) or columns.
void gaussianBlur(std::vector<float> &data, int width, int height, double sigma, bool horizontal)
{
    // Below this spread the kernel would be close to a single tap of weight 1, so the data is left
    // as it is.
    if (sigma < 0.05)
        return;
    // Three spreads on each side hold nearly all of a Gaussian's weight. With sigma 4 the radius
    // is 12 and the kernel has 25 taps, normalised to sum to 1.
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> kernel(std::size_t(2 * radius + 1));
    float total = 0;
    for (int i = -radius; i <= radius; ++i)
        total += kernel[std::size_t(i + radius)] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
    for (float &k : kernel)
        k /= total;
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    // Each row or column is copied first, so every sum reads unblurred values. Writing in place
    // would feed already-blurred samples into later sums.
    std::vector<float> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float & {
            return horizontal ? data[std::size_t(l) * width + i] : data[std::size_t(i) * width + l];
        };
        for (int i = 0; i < length; ++i)
            line[std::size_t(i)] = at(i);
        for (int i = 0; i < length; ++i) {
            float sum = 0;
            // Near the ends the kernel is cut off, so the missing samples count as zero. This is
            // why drawShadowOfPath keeps a margin around the shape.
            const int from = std::max(0, i - radius), to = std::min(length - 1, i + radius);
            for (int j = from; j <= to; ++j)
                sum += line[std::size_t(j)] * kernel[std::size_t(j - i + radius)];
            at(i) = sum;
        }
    }
}

} // namespace

namespace {

// Shadows drawn again and again (a tab face during a drag, the glyphs of a
// button) are the same shape at another place: the last few are kept.
struct CachedShadow {
    QPainterPath shape; // device-independent pixels, relative to the image's top left
    QPointF offset;
    double blur;
    QRgb color;
    double ratio;
    QImage image;
};

QList<CachedShadow> &shadowCache()
{
    static QList<CachedShadow> cache;
    return cache;
}

// Entries are kept in order of last use, most recent first. Beyond sixteen, the least recently
// used entry is dropped.
constexpr qsizetype kShadowCacheSize = 16;

QImage renderShadow(const QPainterPath &shape, const QSize &pixels, double ratio, double blur, const QColor &color)
{
    const int width = pixels.width(), height = pixels.height();
    QImage mask(width, height, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        // The shape is in device-independent pixels, so scaling by the ratio fills the mask at the
        // image's full pixel resolution.
        maskPainter.scale(ratio, ratio);
        maskPainter.fillPath(shape, Qt::black);
    }
    std::vector<float> alpha(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const uchar *row = mask.constScanLine(y);
        float *out = alpha.data() + std::size_t(y) * width;
        for (int x = 0; x < width; ++x)
            out[x] = row[x] * (1.0f / 255.0f);
    }
    // A Gaussian whose spread is half the blur radius.
    const double sigma = blur * ratio / 2.0;
    gaussianBlur(alpha, width, height, sigma, true);
    gaussianBlur(alpha, width, height, sigma, false);
    // Each pixel's colour is its coverage times the colour's alpha, premultiplied to match
    // Format_ARGB32_Premultiplied.
    const float a = float(color.alphaF());
    const float r = float(color.redF()), g = float(color.greenF()), b = float(color.blueF());
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        const float *in = alpha.data() + std::size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const float v = std::clamp(in[x] * a, 0.0f, 1.0f) * 255.0f;
            row[x] = qRgba(int(r * v + 0.5f), int(g * v + 0.5f), int(b * v + 0.5f), int(v + 0.5f));
        }
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

void drawShadowOfPath(QPainter &painter, const QPainterPath &path, const Shadow &shadow)
{
    if (!shadow.castsShadow() || path.isEmpty() || !painter.device())
        return;
    QPaintDevice *device = painter.device();
    // A ratio below 1 is raised to 1, so the mask never has fewer pixels than the area.
    const double ratio = std::max(1.0, device->devicePixelRatioF());
    // The shape in device-independent pixels, y down.
    const QPainterPath devicePath = painter.combinedTransform().map(path);
    const QPointF offset = shadow.offsetForFlippedPainter();
    const double blur = std::max(0.0, shadow.shadowBlurRadius);
    // This leaves room for the blur on every side. With blur 4 the margin is 10, which is 20
    // pixels at ratio 2, beyond the 12-pixel kernel radius that sigma 4 gives.
    const int margin = int(std::ceil(blur)) * 2 + 2;
    QRectF area = devicePath.boundingRect().translated(offset).adjusted(-margin, -margin, margin, margin);
    // Never larger than what can be seen.
    area = area.intersected(QRectF(-margin, -margin, device->width() + 2 * margin, device->height() + 2 * margin));
    const QRect pixelArea = area.toAlignedRect();
    if (pixelArea.isEmpty())
        return;
    const QSize pixels(int(std::ceil(pixelArea.width() * ratio)), int(std::ceil(pixelArea.height() * ratio)));
    // The shape is moved so the pixel area's top left becomes the image origin, with the offset
    // included. Two shadows of the same shape then match, wherever they are drawn.
    const QPainterPath shape = devicePath.translated(-pixelArea.topLeft() + offset);
    const QColor color = shadow.shadowColor.toQColor();

    QList<CachedShadow> &cache = shadowCache();
    QImage image;
    for (qsizetype i = 0; i < cache.size(); ++i) {
        const CachedShadow &entry = cache.at(i);
        if (entry.ratio == ratio && entry.blur == blur && entry.color == color.rgba() &&
            entry.image.size() == pixels && entry.shape == shape) {
            image = entry.image;
            cache.move(i, 0);
            break;
        }
    }
    if (image.isNull()) {
        image = renderShadow(shape, pixels, ratio, blur, color);
        cache.prepend(CachedShadow{shape, offset, blur, color.rgba(), ratio, image});
        if (cache.size() > kShadowCacheSize)
            cache.removeLast();
    }
    painter.save();
    // The image goes at pixelArea's top left, which was measured in device coordinates.
    painter.resetTransform();
    painter.drawImage(pixelArea.topLeft(), image);
    painter.restore();
}

void fillPathCastingShadow(QPainter &painter, const QPainterPath &path, const QBrush &brush)
{
    if (GraphicsContext *context = GraphicsContext::currentContext()) {
        if (&context->painter() == &painter) {
            // The shadow follows the alpha of what casts it.
            Shadow shadow = context->shadow();
            // Only a solid brush has a single alpha to pass on. A shadow of alpha 0.5 under a
            // brush of alpha 0.4 is drawn at 0.2; any other brush casts the shadow at full
            // strength.
            if (brush.style() == Qt::SolidPattern)
                shadow.shadowColor = shadow.shadowColor.colorWithAlphaComponent(shadow.shadowColor.alphaComponent() *
                                                                                brush.color().alphaF());
            drawShadowOfPath(painter, path, shadow);
        }
    }
    painter.fillPath(path, brush);
}

} // namespace platform
