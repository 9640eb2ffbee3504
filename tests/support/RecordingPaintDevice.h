#pragma once

#include <QBrush>
#include <QList>
#include <QPaintDevice>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTransform>

#include <memory>

class QPaintEngine;

namespace lovotest {

// A paint device that keeps what is drawn on it instead of pixels, as paper
// would: tests check that printing draws shapes, not bitmaps. Its engine
// claims every feature, so QPainter hands over the primitives as they are
// (no rasterising fallbacks). 72 units per inch, like a print painter.
class RecordingPaintDevice : public QPaintDevice {
public:
    struct Operation {
        enum class Kind { Path, Rects, Lines, Points, Polygon, Ellipse, Image, Pixmap, TiledPixmap, Text };
        Kind kind = Kind::Path;
        // The shape in the painter's coordinates (text: its glyph run's start point only).
        QPainterPath path;
        QRectF rect;         // images: the target rectangle; others: the shape's bounds
        QSize imageSize;     // images and pixmaps: their size in pixels
        QString text;        // text items
        QPen pen;            // the painter's state when it was drawn
        QBrush brush;
        QTransform transform;
        double opacity = 1.0;

        bool isBitmap() const { return kind == Kind::Image || kind == Kind::Pixmap || kind == Kind::TiledPixmap; }
        bool isShape() const { return !isBitmap() && kind != Kind::Text; }
    };

    explicit RecordingPaintDevice(QSize size = QSize(612, 792));
    ~RecordingPaintDevice() override;

    QPaintEngine *paintEngine() const override;

    const QList<Operation> &operations() const;
    void clear();
    bool drewAnyBitmap() const;
    bool drewAnyShape() const;
    // The colours of every pen that stroked and every solid brush that filled a shape.
    QList<QColor> colorsUsed() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    QSize m_size;
    std::unique_ptr<Engine> m_engine;
};

} // namespace lovotest
