#pragma once

#include "outlineview/QNTreeCellUIDrawing.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <QPainterPath>
#include <QRectF>

#include <cstdint>
#include <memory>

class WLTreeCellUILabelCap;

// The factory of the vector label caps and the base of the caps. Its own
// drawing draws nothing.
class WLTreeCellUI : public QNTreeCellUIDrawing {
public:
    WLTreeCellUI() = default;
    ~WLTreeCellUI() override = default;

    // Type 1 a leaf's circle, 2 a collapsed branch's triangle pointing right,
    // 3 a branch expanded outline-style, its triangle pointing down; tinted
    // from the colour. Any other type answers null. A new cap on every call.
    static std::shared_ptr<WLTreeCellUILabelCap> labelCapWithColorType(const platform::Color &color, std::int64_t type);
    // The same shapes in black and white, for monochrome printing.
    static std::shared_ptr<WLTreeCellUILabelCap> monoLabelCapWithType(std::int64_t type);
    // A new 14 x 14 image of the coloured cap drawn over (0, 0, 14, 14); a
    // blank one for any other type. Drawn as a vector, so it is sharp at any
    // pixel ratio (bitmapForDevicePixelRatio for menus and icons).
    static platform::Image labelImageWithColorType(const platform::Color &color, std::int64_t type);

    // Draws into the current graphics context; nothing here.
    virtual void drawInRect(const QRectF &rect) const;
    void drawOnTreeCellInRect(QNTreeCellCore *cell, const QRectF &rect) const override;
    void drawAtPrintingOnTreeCellInRect(QNTreeCellCore *cell, const QRectF &rect) const override;

    // A fresh instance of the receiver's class, as made by its default constructor.
    virtual std::shared_ptr<WLTreeCellUI> copy() const;
};

// A label cap: a path filled and then stroked (line width 1) in tints of the
// label's colour. Subclasses build the path; this class builds none.
class WLTreeCellUILabelCap : public WLTreeCellUI {
public:
    // White inside, black outline.
    WLTreeCellUILabelCap();
    // Inside: the colour blended with white at 0.4725; outline: blended with
    // grey at 0.4725 (both at single precision). Any stored colour gives a
    // cap: catalog and pattern colours by their value or fallback, unknown
    // spaces and components outside 0...1 or not numbers clamped.
    explicit WLTreeCellUILabelCap(const platform::Color &color);

    // The blend fraction, 0.4725 as a float.
    static double blendFraction();
    static constexpr double lineWidth() { return 1.0; }

    const QPainterPath &path() const { return m_path; }
    void setPath(const QPainterPath &path) { m_path = path; }
    const platform::Color &fillColor() const { return m_fillColor; }
    void setFillColor(const platform::Color &color) { m_fillColor = color; }
    const platform::Color &strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const platform::Color &color) { m_strokeColor = color; }

    // The path moved to (floor(x) + 0.5, floor(y + (height - path height) / 2) + 0.5)
    // of rect, filled, then stroked; the stored path is not moved.
    void drawInRect(const QRectF &rect) const override;
    // Both draw the cap as drawInRect does: on paper it stays a vector.
    void drawOnTreeCellInRect(QNTreeCellCore *cell, const QRectF &rect) const override;
    void drawAtPrintingOnTreeCellInRect(QNTreeCellCore *cell, const QRectF &rect) const override;
    // The same drawing on a painter, without a current graphics context.
    void drawInRectWithPainter(QPainter &painter, const QRectF &rect) const;
    // Where drawInRect puts the path: its translation for rect.
    QPointF offsetForRect(const QRectF &rect) const;

    // A fresh instance of the receiver's class with the receiver's path and colours.
    std::shared_ptr<WLTreeCellUI> copy() const override;

protected:
    // Builds path; called by each class's constructors.
    virtual void setupPath();

private:
    QPainterPath m_path;
    platform::Color m_fillColor;
    platform::Color m_strokeColor;
};

// Type 1: the circle inscribed in (1, 0.5, 5, 5).
class WLTreeCellUILabelCapLeaf : public WLTreeCellUILabelCap {
public:
    WLTreeCellUILabelCapLeaf();
    explicit WLTreeCellUILabelCapLeaf(const platform::Color &color);
    std::shared_ptr<WLTreeCellUI> copy() const override;

protected:
    void setupPath() override;
};

// Type 2: the triangle (1, 0), (1, 7), (7, 3.5), pointing right.
class WLTreeCellUILabelCapCollapsed : public WLTreeCellUILabelCap {
public:
    WLTreeCellUILabelCapCollapsed();
    explicit WLTreeCellUILabelCapCollapsed(const platform::Color &color);
    std::shared_ptr<WLTreeCellUI> copy() const override;

protected:
    void setupPath() override;
};

// Type 3: the triangle (0, 1), (3.5, 7), (7, 1), pointing down.
class WLTreeCellUILabelCapExpanded : public WLTreeCellUILabelCap {
public:
    WLTreeCellUILabelCapExpanded();
    explicit WLTreeCellUILabelCapExpanded(const platform::Color &color);
    std::shared_ptr<WLTreeCellUI> copy() const override;

protected:
    void setupPath() override;
};
