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
    if (sigma < 0.05)
        return;
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> kernel(std::size_t(2 * radius + 1));
    float total = 0;
    for (int i = -radius; i <= radius; ++i)
        total += kernel[std::size_t(i + radius)] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
    for (float &k : kernel)
        k /= total;
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    std::vector<float> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float & {
            return horizontal ? data[std::size_t(l) * width + i] : data[std::size_t(i) * width + l];
        };
        for (int i = 0; i < length; ++i)
            line[std::size_t(i)] = at(i);
        for (int i = 0; i < length; ++i) {
            float sum = 0;
            const int from = std::max(0, i - radius), to = std::min(length - 1, i + radius);
            for (int j = from; j <= to; ++j)
                sum += line[std::size_t(j)] * kernel[std::size_t(j - i + radius)];
            at(i) = sum;
        }
    }
}

} // namespace

void drawShadowOfPath(QPainter &painter, const QPainterPath &path, const Shadow &shadow)
{
    if (!shadow.castsShadow() || path.isEmpty() || !painter.device())
        return;
    QPaintDevice *device = painter.device();
    const double ratio = std::max(1.0, device->devicePixelRatioF());
    // The shape in device-independent pixels, y down.
    const QPainterPath devicePath = painter.combinedTransform().map(path);
    const QPointF offset = shadow.offsetForFlippedPainter();
    const double blur = std::max(0.0, shadow.shadowBlurRadius);
    const int margin = int(std::ceil(blur)) * 2 + 2;
    QRectF area = devicePath.boundingRect().translated(offset).adjusted(-margin, -margin, margin, margin);
    // Never larger than what can be seen.
    area = area.intersected(QRectF(-margin, -margin, device->width() + 2 * margin, device->height() + 2 * margin));
    const QRect pixelArea = area.toAlignedRect();
    if (pixelArea.isEmpty())
        return;
    const int width = int(std::ceil(pixelArea.width() * ratio));
    const int height = int(std::ceil(pixelArea.height() * ratio));

    QImage mask(width, height, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.scale(ratio, ratio);
        maskPainter.translate(-pixelArea.topLeft() + offset);
        maskPainter.fillPath(devicePath, Qt::black);
    }
    std::vector<float> alpha(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const uchar *row = mask.constScanLine(y);
        for (int x = 0; x < width; ++x)
            alpha[std::size_t(y) * width + x] = row[x] / 255.0f;
    }
    // A Gaussian whose spread is half the blur radius.
    const double sigma = blur * ratio / 2.0;
    gaussianBlur(alpha, width, height, sigma, true);
    gaussianBlur(alpha, width, height, sigma, false);
    const QColor color = shadow.shadowColor.toQColor();
    const float a = float(color.alphaF());
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float v = std::clamp(alpha[std::size_t(y) * width + x] * a, 0.0f, 1.0f);
            row[x] = qRgba(int(std::lround(color.redF() * v * 255)), int(std::lround(color.greenF() * v * 255)),
                           int(std::lround(color.blueF() * v * 255)), int(std::lround(v * 255)));
        }
    }
    image.setDevicePixelRatio(ratio);
    painter.save();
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
            if (brush.style() == Qt::SolidPattern)
                shadow.shadowColor = shadow.shadowColor.colorWithAlphaComponent(shadow.shadowColor.alphaComponent() *
                                                                                brush.color().alphaF());
            drawShadowOfPath(painter, path, shadow);
        }
    }
    painter.fillPath(path, brush);
}

} // namespace platform
