/*
 * Relays everything painted on it to another QPainter, setting that painter's state only when a
 * drawing needs it. The engine records the state its painter sends in updateState, and before each
 * draw sync compares that state with what it last set on the target and sets only what differs,
 * the clip last. The clip is kept in this device's coordinates and left off the target whenever a
 * drawing's computed bounds lie wholly inside it, with a serial number telling whether the target
 * still holds the current clip. begin saves the target and end restores it, so every change made
 * here is undone when the device's painter ends. When the engine at the end of the chain of these
 * devices is a PDF writer, translucent axis-aligned strokes are drawn as filled rectangles
 * instead.
 */
#include "platform/print/ThriftyPaintDevice.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <optional>

namespace platform {

namespace {

// A clip in the coordinates of the device painted on: none, a rectangle
// (clips under scaling and moving only), else a path.
struct Clip {
    // A default Clip has none set: it clips nothing, and contains answers true for any bounds.
    bool none = true;
    // When set, rect holds the clip and path is left empty; asPath turns the rect into a path
    // where a path is needed.
    bool isRect = false;
    QRectF rect;
    QPainterPath path;

    // A path is mapped whole into device coordinates and stays a path, even when it outlines a
    // rectangle.
    static Clip of(const QPainterPath &path, const QTransform &transform)
    {
        Clip clip;
        clip.none = false;
        clip.path = transform.map(path);
        return clip;
    }
    static Clip of(const QRectF &rect, const QTransform &transform)
    {
        Clip clip;
        clip.none = false;
        // Up to TxScale a mapped rectangle stays axis-aligned, so it is kept as a rect; rotation,
        // shear or projection turn it into a mapped path.
        if (transform.type() <= QTransform::TxScale) {
            clip.isRect = true;
            clip.rect = transform.mapRect(rect.normalized());
        } else {
            QPainterPath path;
            path.addRect(rect);
            clip.path = transform.map(path);
        }
        return clip;
    }
    QPainterPath asPath() const
    {
        if (!isRect)
            return path;
        QPainterPath p;
        p.addRect(rect);
        return p;
    }
    // Two rects intersect as a rect, which is empty when they don't meet; if either side is a path
    // the result is a path.
    Clip intersected(const Clip &other) const
    {
        if (none)
            return other;
        if (other.none)
            return *this;
        Clip clip;
        clip.none = false;
        if (isRect && other.isRect) {
            clip.isRect = true;
            clip.rect = rect.intersected(other.rect);
        } else {
            clip.path = asPath().intersected(other.asPath());
        }
        return clip;
    }
    // Whether what is drawn inside bounds is left whole by the clip.
    bool contains(const QRectF &bounds) const
    {
        if (none)
            return true;
        // An empty rect clip cuts away everything, so it contains no bounds at all, not even empty
        // ones.
        if (isRect)
            return !rect.isEmpty() && rect.contains(bounds);
        return path.contains(bounds);
    }
};

} // namespace

// Draws nothing itself: each call goes to m_target once sync has set on it the state this device's
// painter holds for that call.
class ThriftyPaintEngine final : public QPaintEngine {
public:
    // Claiming every feature keeps the painter from emulating anything, so each primitive arrives
    // here as it was drawn.
    explicit ThriftyPaintEngine(QPainter &target) : QPaintEngine(QPaintEngine::AllFeatures), m_target(target) {}

    bool begin(QPaintDevice *) override
    {
        // Saved here and restored in end, so whatever sync sets on the target lasts only while
        // this device is painted on.
        m_target.save();
        m_base = m_target.worldTransform();
        // Looks through any nested devices of this kind to the engine that really draws.
        m_toPdf = ThriftyPaintDevice::engineTypeBehind(m_target) == QPaintEngine::Pdf;
        m_clip = Clip();
        m_clipEnabled = false;
        m_clipSerial = 0;
        // What the target holds is unknown until set once.
        m_appliedSerial = -1;
        m_appliedClip = Clip();
        m_appliedClipKnown = false;
        // The target may hold anything from before begin, so every cached value must be set again
        // on first use.
        m_transformKnown = m_penKnown = m_brushKnown = m_restKnown = false;
        return true;
    }
    bool end() override
    {
        m_target.restore();
        return true;
    }
    Type type() const override { return QPaintEngine::User; }

    // Only records the state; the target is touched later, by sync, when something is drawn.
    void updateState(const QPaintEngineState &state) override
    {
        const DirtyFlags flags = state.state();
        if (flags & DirtyTransform)
            m_transform = state.transform();
        if (flags & DirtyPen)
            m_pen = state.pen();
        if (flags & DirtyBrush)
            m_brush = state.brush();
        if (flags & DirtyBrushOrigin)
            m_brushOrigin = state.brushOrigin();
        if (flags & DirtyFont)
            m_font = state.font();
        if (flags & DirtyBackground)
            m_background = state.backgroundBrush();
        if (flags & DirtyBackgroundMode)
            m_backgroundMode = state.backgroundMode();
        if (flags & DirtyHints)
            m_hints = state.renderHints();
        if (flags & DirtyOpacity)
            m_opacity = state.opacity();
        if (flags & DirtyCompositionMode)
            m_composition = state.compositionMode();
        // sync sets these five together, so a change to any one of them sets all of them again.
        if (flags & (DirtyBackground | DirtyBackgroundMode | DirtyHints | DirtyOpacity | DirtyCompositionMode))
            m_restKnown = false;
        // A new clip path or region is mapped by the state's transform into device coordinates and
        // combined by clipWith; a change only in whether clipping is on keeps the stored clip.
        if (flags & DirtyClipPath)
            clipWith(state.clipOperation(), Clip::of(state.clipPath(), state.transform()));
        else if (flags & DirtyClipRegion)
            clipWith(state.clipOperation(), regionClip(state.clipRegion(), state.transform()));
        else if (flags & DirtyClipEnabled)
            m_clipEnabled = state.isClipEnabled();
    }

    // A qualifying stroke may already have been drawn as rectangles; otherwise the path's fill and
    // stroke bounds decide whether the clip has to be set.
    void drawPath(const QPainterPath &path) override
    {
        if (drawsStrokeAsRects(path))
            return;
        sync(strokedBounds(path, true));
        m_target.drawPath(path);
    }
    void drawRects(const QRectF *rects, int count) override
    {
        // The path is built only to measure the rectangles; the target still gets the rectangles
        // themselves.
        QPainterPath path;
        for (int i = 0; i < count; ++i)
            path.addRect(rects[i]);
        sync(strokedBounds(path, true));
        m_target.drawRects(rects, count);
    }
    void drawRects(const QRect *rects, int count) override
    {
        QPainterPath path;
        for (int i = 0; i < count; ++i)
            path.addRect(QRectF(rects[i]));
        sync(strokedBounds(path, true));
        m_target.drawRects(rects, count);
    }
    void drawLines(const QLineF *lines, int count) override
    {
        // Only a single line may become rectangles; several lines, and lines in int coordinates,
        // go through unchanged.
        if (count == 1) {
            QPainterPath line(lines[0].p1());
            line.lineTo(lines[0].p2());
            if (drawsStrokeAsRects(line))
                return;
        }
        QPainterPath path;
        for (int i = 0; i < count; ++i) {
            path.moveTo(lines[i].p1());
            path.lineTo(lines[i].p2());
        }
        // Lines are never filled, so only the pen widens their bounds.
        sync(strokedBounds(path, false));
        m_target.drawLines(lines, count);
    }
    void drawLines(const QLine *lines, int count) override
    {
        QPainterPath path;
        for (int i = 0; i < count; ++i) {
            path.moveTo(QPointF(lines[i].p1()));
            path.lineTo(QPointF(lines[i].p2()));
        }
        sync(strokedBounds(path, false));
        m_target.drawLines(lines, count);
    }
    void drawEllipse(const QRectF &rect) override
    {
        QPainterPath path;
        path.addEllipse(rect);
        sync(strokedBounds(path, true));
        m_target.drawEllipse(rect);
    }
    void drawEllipse(const QRect &rect) override { drawEllipse(QRectF(rect)); }
    void drawPoints(const QPointF *points, int count) override
    {
        // Points give no bounds, so syncClip sets the clip whenever one is on.
        sync(std::nullopt);
        m_target.drawPoints(points, count);
    }
    void drawPoints(const QPoint *points, int count) override
    {
        sync(std::nullopt);
        m_target.drawPoints(points, count);
    }
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        QPainterPath path;
        if (count > 0) {
            path.moveTo(points[0]);
            for (int i = 1; i < count; ++i)
                path.lineTo(points[i]);
        }
        // A polyline is only stroked; the other three modes also fill.
        sync(strokedBounds(path, mode != PolylineMode));
        switch (mode) {
        case PolylineMode:
            m_target.drawPolyline(points, count);
            break;
        case ConvexMode:
            m_target.drawConvexPolygon(points, count);
            break;
        case WindingMode:
            m_target.drawPolygon(points, count, Qt::WindingFill);
            break;
        case OddEvenMode:
            m_target.drawPolygon(points, count, Qt::OddEvenFill);
            break;
        }
    }
    void drawPolygon(const QPoint *points, int count, PolygonDrawMode mode) override
    {
        // Converted to float points so the float overload measures and draws them.
        QList<QPointF> floats;
        floats.reserve(count);
        for (int i = 0; i < count; ++i)
            floats.append(QPointF(points[i]));
        drawPolygon(floats.constData(), count, mode);
    }
    void drawPixmap(const QRectF &rect, const QPixmap &pixmap, const QRectF &source) override
    {
        // Images use their target rectangle under the transform, without the half-pixel margin
        // strokedBounds adds.
        sync(deviceBounds(rect));
        m_target.drawPixmap(rect, pixmap, source);
    }
    void drawTiledPixmap(const QRectF &rect, const QPixmap &pixmap, const QPointF &offset) override
    {
        sync(deviceBounds(rect));
        m_target.drawTiledPixmap(rect, pixmap, offset);
    }
    void drawImage(const QRectF &rect, const QImage &image, const QRectF &source,
                   Qt::ImageConversionFlags flags) override
    {
        sync(deviceBounds(rect));
        m_target.drawImage(rect, image, source, flags);
    }
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        // Metrics are worked out again only when an item's font differs from the last one
        // measured.
        if (!m_fontKnown || !(m_metricsFont == item.font())) {
            m_metricsFont = item.font();
            const QFontMetricsF metrics(m_metricsFont);
            // Only overhangs count: a bearing of -2 moves the ink 2 points left and widens it by
            // 2, while a positive bearing is taken as 0.
            m_leftBearing = std::min(0.0, metrics.minLeftBearing());
            m_rightBearing = std::min(0.0, metrics.minRightBearing());
            m_fontKnown = true;
        }
        // The glyphs' ink: the advance, widened by the font's overhangs, from
        // the ascent to the descent.
        const QRectF ink(p.x() + m_leftBearing, p.y() - item.ascent(),
                         item.width() - m_leftBearing - m_rightBearing, item.ascent() + item.descent());
        sync(deviceBounds(ink));
        // sync never sets the font; text is the only drawing here that needs it.
        if (!(m_target.font() == m_font))
            m_target.setFont(m_font);
        // The item goes to the target's engine itself once the target's state
        // is out: its painter would draw the text's lines a second time.
        m_target.drawPath(QPainterPath());
        // A target without an engine draws no text.
        if (QPaintEngine *engine = m_target.paintEngine())
            engine->drawTextItem(p, item);
    }

private:
    // A PDF writer fills a translucent stroke as a polygon of five points per
    // dash. A straight line along an axis covers rectangles, which it writes
    // in a line each: they go instead, filled in the pen's colour.
    bool drawsStrokeAsRects(const QPainterPath &path)
    {
        // At most this many pattern entries' worth of dashes are turned into rectangles; longer
        // dashed lines are stroked as usual.
        constexpr qsizetype MostRects = 4096;
        // Only a pure stroke to a PDF qualifies: no brush, a solid-coloured, flat-capped,
        // non-cosmetic pen at least 1 wide, translucent by its colour or by the opacity, and with
        // no dash offset.
        if (!m_toPdf || m_brush.style() != Qt::NoBrush || m_pen.style() == Qt::NoPen || !m_pen.isSolid()
            || m_pen.capStyle() != Qt::FlatCap || m_pen.isCosmetic() || !(m_pen.widthF() >= 1)
            || (m_pen.color().alpha() == 255 && m_opacity >= 1) || m_pen.dashOffset() != 0)
            return false;
        // The path must be exactly one move and one line.
        if (path.elementCount() != 2 || !path.elementAt(0).isMoveTo() || !path.elementAt(1).isLineTo())
            return false;
        const QPointF a = path.elementAt(0);
        const QPointF b = path.elementAt(1);
        // Equal y means horizontal and equal x vertical; a diagonal line is drawn as usual, and so
        // is one of zero length, which fails the length test below.
        const bool across = a.y() == b.y();
        if (!across && a.x() != b.x())
            return false;
        const double from = across ? a.x() : a.y();
        const double to = across ? b.x() : b.y();
        const double at = across ? a.y() : a.x();
        const double length = std::abs(to - from);
        const double width = m_pen.widthF();
        if (!std::isfinite(length) || !std::isfinite(at) || !(length > 0))
            return false;
        // Dashes in pen widths, a dash then a gap.
        QList<qreal> pattern;
        if (m_pen.style() != Qt::SolidLine) {
            pattern = m_pen.dashPattern();
            double period = 0;
            for (const qreal part : pattern) {
                if (!(part >= 0))
                    return false;
                period += part * width;
            }
            if (pattern.isEmpty() || pattern.size() % 2 != 0 || !(period > 0)
                || length / period * double(pattern.size()) > MostRects)
                return false;
        }
        // Dashes are laid from `from` towards `to`, so a pattern runs the same way the line was
        // drawn.
        const double direction = to >= from ? 1 : -1;
        // Example: from 10 towards 0 (direction -1), start 0 and extent 3 give low = min(10, 7) =
        // 7, a band from 7 to 10.
        auto band = [&](double start, double extent) {
            const double low = std::min(from + direction * start, from + direction * (start + extent));
            return across ? QRectF(low, at - width / 2, extent, width) : QRectF(at - width / 2, low, width, extent);
        };
        QList<QRectF> rects;
        if (pattern.isEmpty()) {
            rects.append(band(0, length));
        } else {
            double done = 0;
            // k steps over the dash entries at even indexes, wrapping round; the last dash is cut
            // to the length left. Pattern {3, 1}, width 2, length 20 gives dashes at 0–6, 8–14 and
            // 16–20.
            for (qsizetype k = 0; done < length; k = (k + 2) % pattern.size()) {
                const double dash = std::min(pattern.at(k) * width, length - done);
                // Zero-length dashes in the pattern add no rectangle.
                if (dash > 0)
                    rects.append(band(done, dash));
                done += (pattern.at(k) + pattern.at(k + 1)) * width;
            }
        }
        // The pen and brush are swapped so sync sets no pen and a brush of the pen's colour, then
        // restored; since the target now holds the swapped ones, the next sync sets the real pen
        // and brush again.
        const QPen pen = m_pen;
        const QBrush brush = m_brush;
        m_pen = QPen(Qt::NoPen);
        m_brush = QBrush(pen.color());
        QRectF bounds;
        for (const QRectF &rect : rects)
            bounds = bounds.united(rect);
        // Widened by half a pixel for antialiased edges, as in strokedBounds.
        sync(deviceBounds(bounds).adjusted(-0.5, -0.5, 0.5, 0.5));
        m_target.drawRects(rects.constData(), int(rects.size()));
        m_pen = pen;
        m_brush = brush;
        return true;
    }

    // A region of at most one rectangle, including an empty one, becomes a rect clip; an empty
    // region gives an empty rect, which contains nothing, so drawing is clipped away.
    static Clip regionClip(const QRegion &region, const QTransform &transform)
    {
        if (region.rectCount() <= 1)
            return Clip::of(QRectF(region.boundingRect()), transform);
        QPainterPath path;
        path.addRegion(region);
        return Clip::of(path, transform);
    }

    // The serial grows on every change, NoClip included, so syncClip can tell that the target's
    // clip is out of date.
    void clipWith(Qt::ClipOperation operation, const Clip &clip)
    {
        ++m_clipSerial;
        if (operation == Qt::NoClip) {
            m_clip = Clip();
            m_clipEnabled = false;
            return;
        }
        // Intersecting only happens while clipping is on; otherwise the new clip replaces the old
        // one.
        m_clip = operation == Qt::IntersectClip && m_clipEnabled ? m_clip.intersected(clip) : clip;
        m_clipEnabled = true;
    }

    // rect under the current transform, in device coordinates.
    QRectF deviceBounds(const QRectF &rect) const { return m_transform.mapRect(rect); }

    // The device area a path covers once filled (when fills) and stroked.
    std::optional<QRectF> strokedBounds(const QPainterPath &path, bool fills) const
    {
        // The control-point rectangle encloses every curve, so the fill never reaches past it.
        QRectF bounds;
        if (fills && m_brush.style() != Qt::NoBrush)
            bounds = deviceBounds(path.controlPointRect());
        if (m_pen.style() != Qt::NoPen) {
            // A cosmetic pen is as wide on the device whatever the transform.
            const bool cosmetic = m_pen.isCosmetic() || m_pen.widthF() <= 0;
            const double half = (m_pen.widthF() > 0 ? m_pen.widthF() : 1) / 2;
            // A cosmetic stroke is widened after mapping to the device, any other before, so its
            // width scales with the transform.
            const auto place = [&](const QPointF &point) { return cosmetic ? m_transform.map(point) : point; };
            const auto finish = [&](const QRectF &rect) { return cosmetic ? rect : deviceBounds(rect); };
            QRectF stroke;
            if (path.elementCount() == 2 && path.elementAt(0).isMoveTo() && path.elementAt(1).isLineTo()) {
                // One segment, the common case: its ends, widened across and
                // lengthened by the cap.
                const QPointF a = place(path.elementAt(0));
                const QPointF b = place(path.elementAt(1));
                const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
                // A flat cap adds no length; round and square caps reach half the width beyond
                // each end.
                const double capLength = m_pen.capStyle() == Qt::FlatCap ? 0 : half;
                QPointF along(capLength, 0);
                QPointF across(0, half);
                if (length > 0) {
                    const QPointF unit = (b - a) / length;
                    along = unit * capLength;
                    across = QPointF(-unit.y(), unit.x()) * half;
                } else {
                    along = QPointF(half, 0);
                }
                QPolygonF corners;
                corners << a - along + across << a - along - across << b + along + across << b + along - across;
                if (length == 0)
                    corners << a + QPointF(0, half) << a - QPointF(0, half);
                // Example: (0, 0) to (10, 0), width 4, flat cap gives corners at y ±2, so 0 to 10
                // by -2 to 2 before the half-pixel margin.
                stroke = finish(corners.boundingRect());
            } else {
                QRectF rect = path.controlPointRect();
                if (cosmetic)
                    rect = m_transform.mapRect(rect);
                // A miter join can reach miterLimit half-widths out and a square cap half the
                // width times √2; width 2 with miter limit 2 reaches 2.
                double reach = half;
                if (m_pen.joinStyle() == Qt::MiterJoin || m_pen.joinStyle() == Qt::SvgMiterJoin)
                    reach *= std::max(1.0, m_pen.miterLimit());
                if (m_pen.capStyle() == Qt::SquareCap)
                    reach = std::max(reach, half * std::sqrt(2.0));
                stroke = finish(rect.adjusted(-reach, -reach, reach, reach));
            }
            // Without a fill the stroke alone is the bounds.
            bounds = bounds.isNull() ? stroke : bounds.united(stroke);
        }
        // Antialiased edges reach half a pixel out.
        return bounds.adjusted(-0.5, -0.5, 0.5, 0.5);
    }

    // Sets on the target what a drawing over bounds (unknown: anywhere) needs.
    void sync(const std::optional<QRectF> &bounds)
    {
        // This device's transform applies first, then the target's own transform from begin.
        const QTransform transform = m_transform * m_base;
        if (!m_transformKnown || m_appliedTransform != transform) {
            m_target.setTransform(transform);
            m_appliedTransform = transform;
            m_transformKnown = true;
        }
        if (!m_penKnown || !(m_appliedPen == m_pen)) {
            m_target.setPen(m_pen);
            m_appliedPen = m_pen;
            m_penKnown = true;
        }
        // The origin goes with the brush, so a change to either sets both.
        if (!m_brushKnown || !(m_appliedBrush == m_brush) || m_appliedBrushOrigin != m_brushOrigin) {
            m_target.setBrush(m_brush);
            m_target.setBrushOrigin(m_brushOrigin);
            m_appliedBrush = m_brush;
            m_appliedBrushOrigin = m_brushOrigin;
            m_brushKnown = true;
        }
        if (!m_restKnown) {
            m_target.setBackground(m_background);
            m_target.setBackgroundMode(m_backgroundMode);
            // Turning off every hint the target has before turning on the recorded ones leaves it
            // with exactly those hints.
            m_target.setRenderHints(QPainter::RenderHints(int(m_target.renderHints())), false);
            m_target.setRenderHints(m_hints, true);
            m_target.setOpacity(m_opacity);
            m_target.setCompositionMode(m_composition);
            m_restKnown = true;
        }
        // Last: a painter hands a clip on at once, with the state set before
        // it, so the drawing's own state goes along instead of the one before.
        syncClip(bounds);
    }

    // Three cases: the drawing lies inside the clip, no clip is on, or the clip must be held by
    // the target.
    void syncClip(const std::optional<QRectF> &bounds)
    {
        const bool clipped = m_clipEnabled && !m_clip.none;
        // Unknown bounds never count as inside, so points and the like get the real clip.
        const bool inside = bounds && (!clipped || m_clip.contains(*bounds));
        if (inside) {
            // The clip would cut nothing: whatever the target holds does, if it
            // cuts nothing either.
            if (m_appliedClipKnown && m_appliedClip.contains(*bounds))
                return;
            m_target.setClipping(false);
            m_appliedClip = Clip();
            m_appliedClipKnown = true;
            // -1 marks that the target holds no clip of this device, so a later clipped drawing
            // sets it again.
            m_appliedSerial = -1;
            return;
        }
        if (!clipped) {
            if (m_appliedClipKnown && m_appliedClip.none)
                return;
            m_target.setClipping(false);
            m_appliedClip = Clip();
            m_appliedClipKnown = true;
            m_appliedSerial = -1;
            return;
        }
        // The target already holds this clip, set since its last change.
        if (m_appliedClipKnown && m_appliedSerial == m_clipSerial)
            return;
        // Set in the drawing's own coordinates, so the target's transform stays.
        bool invertible = false;
        // The target's transform includes m_transform, so a clip mapped back by its inverse lands
        // where it was in device coordinates.
        const QTransform back = m_transform.inverted(&invertible);
        if (!invertible) {
            // A transform that cannot be inverted gets an empty clip, which leaves nothing of the
            // drawing.
            m_target.setClipRect(QRectF(), Qt::ReplaceClip);
        } else if (m_clip.isRect && back.type() <= QTransform::TxScale) {
            m_target.setClipRect(back.mapRect(m_clip.rect), Qt::ReplaceClip);
        } else {
            m_target.setClipPath(back.map(m_clip.asPath()), Qt::ReplaceClip);
        }
        m_appliedClip = m_clip;
        m_appliedClipKnown = true;
        m_appliedSerial = m_clipSerial;
    }

    QPainter &m_target;
    QTransform m_base;

    // What the painter of this device has set.
    QTransform m_transform;
    QPen m_pen;
    QBrush m_brush;
    QPointF m_brushOrigin;
    QFont m_font;
    QBrush m_background;
    Qt::BGMode m_backgroundMode = Qt::TransparentMode;
    QPainter::RenderHints m_hints;
    double m_opacity = 1;
    QPainter::CompositionMode m_composition = QPainter::CompositionMode_SourceOver;
    Clip m_clip;
    bool m_clipEnabled = false;
    // Grows on each clip change; compared with m_appliedSerial to tell whether the target's clip
    // is current.
    qint64 m_clipSerial = 0;

    // What the target holds.
    QTransform m_appliedTransform;
    QPen m_appliedPen;
    QBrush m_appliedBrush;
    QPointF m_appliedBrushOrigin;
    Clip m_appliedClip;
    qint64 m_appliedSerial = -1;
    bool m_appliedClipKnown = false;
    bool m_transformKnown = false;
    bool m_penKnown = false;
    bool m_brushKnown = false;
    bool m_restKnown = false;

    // Set in begin from the engine behind the target.
    bool m_toPdf = false;
    QFont m_metricsFont;
    bool m_fontKnown = false;
    // Font overhangs, 0 or negative, for the font in m_metricsFont.
    double m_leftBearing = 0;
    double m_rightBearing = 0;
};

// The engine paints onto the same painter the device was built on.
ThriftyPaintDevice::ThriftyPaintDevice(QPainter &target)
    : m_target(target), m_engine(std::make_unique<ThriftyPaintEngine>(target))
{
}

ThriftyPaintDevice::~ThriftyPaintDevice() = default;

// The same engine for the device's whole life; a painter begun on this device draws through it.
QPaintEngine *ThriftyPaintDevice::paintEngine() const
{
    return m_engine.get();
}

// Follows nested devices of this kind to the painter that really draws, and answers its engine's
// type, or -1 when it has no engine.
int ThriftyPaintDevice::engineTypeBehind(const QPainter &painter)
{
    const QPainter *through = &painter;
    while (const auto *device = dynamic_cast<const ThriftyPaintDevice *>(through->device()))
        through = &device->m_target;
    const QPaintEngine *engine = through->paintEngine();
    return engine ? int(engine->type()) : -1;
}

int ThriftyPaintDevice::devType() const
{
    // Devices a painter takes for its own kinds (images, pixmaps, widgets) are not this one.
    const QPaintDevice *device = m_target.device();
    const int type = device ? device->devType() : QInternal::UnknownDevice;
    // A printer's type is passed on; every other device is reported as unknown.
    return type == QInternal::Printer ? type : QInternal::UnknownDevice;
}

// The target device's own metrics, logical resolution for the DPI ones; without a device the base
// class answers.
int ThriftyPaintDevice::metric(PaintDeviceMetric metric) const
{
    const QPaintDevice *device = m_target.device();
    if (!device)
        return QPaintDevice::metric(metric);
    switch (metric) {
    case PdmWidth:
        return device->width();
    case PdmHeight:
        return device->height();
    case PdmWidthMM:
        return device->widthMM();
    case PdmHeightMM:
        return device->heightMM();
    case PdmNumColors:
        return device->colorCount();
    case PdmDepth:
        return device->depth();
    case PdmDpiX:
        return device->logicalDpiX();
    case PdmDpiY:
        return device->logicalDpiY();
    case PdmPhysicalDpiX:
        return device->physicalDpiX();
    case PdmPhysicalDpiY:
        return device->physicalDpiY();
    case PdmDevicePixelRatio:
        // The integer ratio drops any fraction; the scaled case below keeps it, multiplied by
        // devicePixelRatioFScale.
        return int(device->devicePixelRatio());
    case PdmDevicePixelRatioScaled:
        return int(device->devicePixelRatioF() * QPaintDevice::devicePixelRatioFScale());
    }
    return QPaintDevice::metric(metric);
}

} // namespace platform
