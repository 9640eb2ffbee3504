#pragma once

#include "outlineview/QNTreeCellCore.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/RowImages.h"

#include <QImage>
#include <QPainter>

#include <optional>
#include <vector>

namespace celltest {

// The outline view as a row cell sees it.
class FakeView : public QNTreeCellView {
public:
    explicit FakeView(double height = 18) : rowHeight(height) {}
    double cellHeight() const override { return rowHeight; }
    std::optional<QRectF> currentFieldEditorFrame() const override { return editorFrame; }
    bool isPrinting() const override { return printing; }

    double rowHeight;
    std::optional<QRectF> editorFrame;
    bool printing = false;
};

struct DrawLog {
    struct Drawn {
        QNTreeCellCore::DrawingPtr image;
        QRectF rect;
    };
    virtual ~DrawLog() = default;
    bool drew(const QNTreeCellCore::DrawingPtr &image) const
    {
        for (const Drawn &d : drawn) {
            if (image && d.image == image)
                return true;
        }
        return false;
    }
    std::vector<Drawn> drawn;
};

// A cell that notes every image it is asked to draw, then draws it.
template <class Base>
class Recording : public Base, public DrawLog {
public:
    void drawImageInRect(const QNTreeCellCore::DrawingPtr &image, const QRectF &rect) override
    {
        drawn.push_back({image, rect});
        Base::drawImageInRect(image, rect);
    }
};

// The image a getter answers, by its registered name.
inline QNTreeCellCore::DrawingPtr named(const QString &name)
{
    return QNTreeCellCore::cachedImageNamed(name);
}

// The cell drawn on white at a pixel ratio.
template <class Draw>
QImage render(QSize size, double ratio, Draw draw)
{
    QImage image(int(size.width() * ratio), int(size.height() * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    platform::GraphicsContext context(painter);
    draw();
    painter.end();
    return image;
}

// Whether any pixel inside (or, with outside, outside) the rect in points is not white.
inline bool inkIn(const QImage &image, const QRectF &rect, bool outside = false)
{
    const double ratio = image.devicePixelRatio();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QPointF p((x + 0.5) / ratio, (y + 0.5) / ratio);
            if (rect.contains(p) == outside)
                continue;
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return true;
        }
    }
    return false;
}

inline void ensureRowImages()
{
    static const bool registered = [] {
        platform::registerRowImages();
        return true;
    }();
    (void)registered;
}

} // namespace celltest
