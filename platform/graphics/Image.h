#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class QPainter;

namespace platform {

// A picture of a size in points with one or more representations: bitmaps
// (their pixels per point in the QImage's device pixel ratio) and vector
// drawings. On screen it draws a bitmap, made from the vector once per
// device pixel ratio and kept; on paper (printers, PDF, pictures, recording
// devices) it draws the vector. A value with shared, copy-on-write data: the
// kept bitmaps are shared by all copies. Main thread only.
class Image {
public:
    // Draws the picture in the image's own coordinates: (0, 0) at the top
    // left, y down, one unit a point, the size as the far corner.
    using Drawing = std::function<void(QPainter &painter)>;

    struct Representation {
        enum class Kind { Bitmap, Vector };
        Kind kind = Kind::Bitmap;
        QImage bitmap;
        Drawing drawing;

        bool isVector() const { return kind == Kind::Vector; }
        static Representation withBitmap(const QImage &bitmap) { return {Kind::Bitmap, bitmap, {}}; }
        static Representation withDrawing(Drawing drawing) { return {Kind::Vector, {}, std::move(drawing)}; }
    };

    // The null image: no size, draws nothing.
    Image() = default;
    // An image of that size without representations yet (it draws nothing
    // until one is added). An empty or invalid size gives the null image.
    explicit Image(const QSizeF &size);
    // One bitmap; the size in points is its pixels over its device pixel ratio.
    static Image imageWithBitmap(const QImage &bitmap);
    // One vector drawing.
    static Image imageWithDrawing(const QSizeF &size, Drawing drawing);

    bool isNull() const { return !m_data; }
    QSizeF size() const;

    const QList<Representation> &representations() const;
    // Nothing for the null image or a null bitmap/empty drawing.
    void addRepresentation(const Representation &representation);
    // The first vector representation, null when there is none.
    const Representation *firstVectorRepresentation() const;
    bool hasVectorRepresentation() const { return firstVectorRepresentation() != nullptr; }

    // Draws the whole image into rect, composited source-over at fraction
    // (0...1) of the painter's opacity, in the form that suits the painter's
    // device (see above). A rect of the image's size on an unscaled painter
    // draws the kept bitmap pixel-aligned; a scaled one draws the vector where
    // there is one.
    void drawInRect(QPainter &painter, const QRectF &rect, double fraction = 1.0) const;
    // Draws the first vector representation into rect; an image without one
    // draws as drawInRect does.
    void drawVectorInRect(QPainter &painter, const QRectF &rect, double fraction = 1.0) const;

    // The bitmap that stands for the image at this ratio of pixels to points:
    // the vector rendered (once per ratio, then kept), else the bitmap
    // representation closest to the ratio. A null QImage for the null image.
    QImage bitmapForDevicePixelRatio(double ratio) const;

    // Whether drawing on this painter goes to paper (or any device that keeps
    // vectors) rather than to pixels.
    static bool paintsOnPaper(const QPainter &painter);

    // Images registered in code by name, made on first use and kept.
    // Registering again replaces the maker (and the kept image).
    static void registerImageNamed(const QString &name, std::function<Image()> maker);
    static void unregisterImageNamed(const QString &name);
    // The null image when no such name is registered.
    static Image registeredImageNamed(const QString &name);

private:
    struct Data;
    void detach();
    // The bitmap of bitmapForDevicePixelRatio, without copying it; valid until
    // the image changes or renders at another ratio.
    const QImage *keptBitmap(double ratio) const;

    std::shared_ptr<Data> m_data;
};

} // namespace platform
