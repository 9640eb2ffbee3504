#pragma once

#include "platform/graphics/Image.h"

#include <QRectF>
#include <QSizeF>

#include <memory>

class QNTreeCellCore;

// Anything a row cell draws as a cap or a mark: the cell hands over itself
// and a rectangle (in its flipped view, y down) and the object draws itself
// there into the current graphics context, one way for the screen and one
// for printing. The cell is only passed on. Nothing is drawn when no
// graphics context is current.
class QNTreeCellUIDrawing {
public:
    virtual ~QNTreeCellUIDrawing() = default;

    virtual void drawOnTreeCellInRect(QNTreeCellCore *cell, const QRectF &rect) const = 0;
    virtual void drawAtPrintingOnTreeCellInRect(QNTreeCellCore *cell, const QRectF &rect) const = 0;
};

// An image as a row image: drawn whole at its natural size, left-aligned and
// vertically centred in the rectangle (never scaled; it may reach beyond the
// rectangle, the cell clips to its frame). Printing draws its vector where it
// has one, else it draws as on screen.
class NSImageQNTreeCellUIDrawing : public QNTreeCellUIDrawing {
public:
    explicit NSImageQNTreeCellUIDrawing(platform::Image image) : m_image(std::move(image)) {}
    // Null for the null image, so a missing image is simply not drawn.
    static std::shared_ptr<NSImageQNTreeCellUIDrawing> withImage(const platform::Image &image);

    const platform::Image &image() const { return m_image; }

    void drawOnTreeCellInRect(QNTreeCellCore *cell, const QRectF &rect) const override;
    void drawAtPrintingOnTreeCellInRect(QNTreeCellCore *cell, const QRectF &rect) const override;

    // Where an image of that size lands in rect: (x, y + ceil((height - size height) / 2)).
    static QRectF imageRectInRect(const QSizeF &size, const QRectF &rect);

private:
    platform::Image m_image;
};
