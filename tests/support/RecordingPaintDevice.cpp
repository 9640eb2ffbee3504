/*
 * Records each primitive a QPainter hands to a RecordingPaintDevice as an Operation instead of
 * drawing it. The device owns one Engine. QPainter reports changed state through updateState, and
 * the engine keeps it, so each draw call copies the current pen, brush, transform and opacity into
 * the operation it appends. Shape calls become one QPainterPath per call, bitmaps keep their
 * target rectangle and pixel size, and text keeps its string and a box. The device's queries read
 * the engine's list, which clear() empties between paints.
 */
#include "RecordingPaintDevice.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QTextItem>

namespace lovotest {

using Kind = RecordingPaintDevice::Operation::Kind;

class RecordingPaintDevice::Engine : public QPaintEngine {
public:
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // begin and end always succeed, so the device can be painted on again and again; operations
    // pile up across paints until clear() is called.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Only flags set in this state are read; the rest keep their last value, since QPainter passes
    // only what changed since the previous update.
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & DirtyPen)
            m_pen = state.pen();
        if (state.state() & DirtyBrush)
            m_brush = state.brush();
        if (state.state() & DirtyTransform)
            m_transform = state.transform();
        if (state.state() & DirtyOpacity)
            m_opacity = state.opacity();
    }

    void drawPath(const QPainterPath &path) override { record(Kind::Path, path); }
    // A call with count rectangles makes a single Rects operation whose path holds them all; count
    // 0 still records one, with an empty path and rect.
    void drawRects(const QRectF *rects, int count) override
    {
        QPainterPath path;
        for (int i = 0; i < count; ++i)
            path.addRect(rects[i]);
        record(Kind::Rects, path);
    }
    void drawRects(const QRect *rects, int count) override
    {
        QPainterPath path;
        for (int i = 0; i < count; ++i)
            path.addRect(rects[i]);
        record(Kind::Rects, path);
    }
    // Each line is its own subpath (moveTo then lineTo), so separate lines are not joined into one
    // polyline.
    void drawLines(const QLineF *lines, int count) override
    {
        QPainterPath path;
        for (int i = 0; i < count; ++i) {
            path.moveTo(lines[i].p1());
            path.lineTo(lines[i].p2());
        }
        record(Kind::Lines, path);
    }
    void drawLines(const QLine *lines, int count) override
    {
        QPainterPath path;
        for (int i = 0; i < count; ++i) {
            path.moveTo(lines[i].p1());
            path.lineTo(lines[i].p2());
        }
        record(Kind::Lines, path);
    }
    // A point is kept as a zero-sized rectangle at its place, so the bounds of several points span
    // from the lowest to the highest of them.
    void drawPoints(const QPointF *points, int count) override
    {
        QPainterPath path;
        for (int i = 0; i < count; ++i)
            path.addRect(QRectF(points[i], QSizeF(0, 0)));
        record(Kind::Points, path);
    }
    void drawPoints(const QPoint *points, int count) override
    {
        QPainterPath path;
        for (int i = 0; i < count; ++i)
            path.addRect(QRectF(points[i], QSizeF(0, 0)));
        record(Kind::Points, path);
    }
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode) override
    {
        QPainterPath path;
        path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
        record(Kind::Polygon, path);
    }
    // Integer points are copied one by one into a QPolygonF, so both overloads record the same
    // kind of path.
    void drawPolygon(const QPoint *points, int count, PolygonDrawMode) override
    {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i)
            polygon.append(points[i]);
        QPainterPath path;
        path.addPolygon(polygon);
        record(Kind::Polygon, path);
    }
    void drawEllipse(const QRectF &rect) override
    {
        QPainterPath path;
        path.addEllipse(rect);
        record(Kind::Ellipse, path);
    }
    // The integer ellipse goes through the float overload, so both record identically.
    void drawEllipse(const QRect &rect) override { drawEllipse(QRectF(rect)); }
    // The source rectangle is not kept: the operation has the target rectangle and the whole
    // pixmap's size, so cropping to part of it does not show.
    void drawPixmap(const QRectF &rect, const QPixmap &pixmap, const QRectF &) override
    {
        recordBitmap(Kind::Pixmap, rect, pixmap.size());
    }
    void drawTiledPixmap(const QRectF &rect, const QPixmap &pixmap, const QPointF &) override
    {
        recordBitmap(Kind::TiledPixmap, rect, pixmap.size());
    }
    void drawImage(const QRectF &rect, const QImage &image, const QRectF &, Qt::ImageConversionFlags) override
    {
        recordBitmap(Kind::Image, rect, image.size());
    }
    void drawTextItem(const QPointF &point, const QTextItem &item) override
    {
        // Text has no path. Its rect begins at the point QPainter passes, with the item's width
        // and its ascent plus descent as height.
        Operation op = current(Kind::Text);
        op.text = item.text();
        op.rect = QRectF(point, QSizeF(item.width(), item.ascent() + item.descent()));
        operations.append(op);
    }

    QList<Operation> operations;

private:
    // Copies the state last reported by updateState into a fresh operation of that kind.
    Operation current(Kind kind) const
    {
        Operation op;
        op.kind = kind;
        op.pen = m_pen;
        op.brush = m_brush;
        op.transform = m_transform;
        op.opacity = m_opacity;
        return op;
    }
    void record(Kind kind, const QPainterPath &path)
    {
        Operation op = current(kind);
        op.path = path;
        // The bounds are in the painter's own coordinates; the transform is stored apart and is
        // not applied to them.
        op.rect = path.boundingRect();
        operations.append(op);
    }
    void recordBitmap(Kind kind, const QRectF &rect, const QSize &size)
    {
        Operation op = current(kind);
        op.rect = rect;
        op.imageSize = size;
        operations.append(op);
    }

    QPen m_pen;
    QBrush m_brush;
    QTransform m_transform;
    double m_opacity = 1.0;
};

// The engine lives exactly as long as the device, and paintEngine hands out that same engine every
// time.
RecordingPaintDevice::RecordingPaintDevice(QSize size) : m_size(size), m_engine(std::make_unique<Engine>()) {}

RecordingPaintDevice::~RecordingPaintDevice() = default;

QPaintEngine *RecordingPaintDevice::paintEngine() const
{
    return m_engine.get();
}

const QList<RecordingPaintDevice::Operation> &RecordingPaintDevice::operations() const
{
    return m_engine->operations;
}

void RecordingPaintDevice::clear()
{
    m_engine->operations.clear();
}

bool RecordingPaintDevice::drewAnyBitmap() const
{
    for (const Operation &op : operations()) {
        if (op.isBitmap())
            return true;
    }
    return false;
}

bool RecordingPaintDevice::drewAnyShape() const
{
    for (const Operation &op : operations()) {
        if (op.isShape())
            return true;
    }
    return false;
}

// Only shape operations count, and colours repeat once per operation, pen first: a rectangle with
// a black pen and a solid red brush adds black, then red. Gradient and texture brushes add
// nothing.
QList<QColor> RecordingPaintDevice::colorsUsed() const
{
    QList<QColor> colors;
    for (const Operation &op : operations()) {
        if (!op.isShape())
            continue;
        if (op.pen.style() != Qt::NoPen)
            colors.append(op.pen.color());
        if (op.brush.style() == Qt::SolidPattern)
            colors.append(op.brush.color());
    }
    return colors;
}

// At 72 units per inch, millimetres are units × 25.4 / 72, so the default 612 × 792 gives 216 ×
// 279 mm after rounding. Metrics not listed answer 0.
int RecordingPaintDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return m_size.width();
    case PdmHeight:
        return m_size.height();
    case PdmWidthMM:
        return qRound(m_size.width() * 25.4 / 72);
    case PdmHeightMM:
        return qRound(m_size.height() * 25.4 / 72);
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 72;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    }
    return 0;
}

} // namespace lovotest
