/*
 * Builds the small vector markers drawn beside outline rows, and 14 x 14 images made from them.
 * The factories map type 1, 2 or 3 to a leaf circle, a right-pointing triangle or a down-pointing
 * triangle. The marker is either tinted from a colour or drawn in white and black. All caps share
 * WLTreeCellUILabelCap, which holds a path and two colours and fills, then strokes, that path.
 * Each shape's constructor first runs the base constructor, which sets the colours and calls the
 * empty base setupPath, then installs its own shape. copy() rebuilds a cap of the receiver's class
 * and carries the path and colours over.
 */
#include "outlineview/WLTreeCellUI.h"

#include "platform/graphics/GraphicsContext.h"

#include <QPainter>

#include <cmath>

using platform::Color;

// ---------------------------------------------------------------- WLTreeCellUI

std::shared_ptr<WLTreeCellUILabelCap> WLTreeCellUI::labelCapWithColorType(const Color &color, std::int64_t type)
{
    // Types outside 1...3 get null, and labelImageWithColorType then draws nothing on its blank
    // image.
    switch (type) {
    case 1:
        return std::make_shared<WLTreeCellUILabelCapLeaf>(color);
    case 2:
        return std::make_shared<WLTreeCellUILabelCapCollapsed>(color);
    case 3:
        return std::make_shared<WLTreeCellUILabelCapExpanded>(color);
    default:
        return nullptr;
    }
}

std::shared_ptr<WLTreeCellUILabelCap> WLTreeCellUI::monoLabelCapWithType(std::int64_t type)
{
    switch (type) {
    case 1:
        return std::make_shared<WLTreeCellUILabelCapLeaf>();
    case 2:
        return std::make_shared<WLTreeCellUILabelCapCollapsed>();
    case 3:
        return std::make_shared<WLTreeCellUILabelCapExpanded>();
    default:
        return nullptr;
    }
}

platform::Image WLTreeCellUI::labelImageWithColorType(const Color &color, std::int64_t type)
{
    // The shapes span at most 7 x 7, so inside the 14 x 14 image offsetForRect places them near
    // the left edge and about halfway down.
    const QSizeF size(14, 14);
    std::shared_ptr<const WLTreeCellUILabelCap> cap = labelCapWithColorType(color, type);
    // The lambda holds the cap by shared pointer, so the cap lives as long as the drawing closure
    // does.
    return platform::Image::imageWithDrawing(size, [cap, size](QPainter &painter) {
        if (cap)
            cap->drawInRectWithPainter(painter, QRectF(QPointF(0, 0), size));
    });
}

// The base hooks are empty; only label caps draw.
void WLTreeCellUI::drawInRect(const QRectF &) const {}

void WLTreeCellUI::drawOnTreeCellInRect(QNTreeCellCore *, const QRectF &) const {}

void WLTreeCellUI::drawAtPrintingOnTreeCellInRect(QNTreeCellCore *, const QRectF &) const {}

// Always answers a plain WLTreeCellUI; the label caps override this to keep their own class.
std::shared_ptr<WLTreeCellUI> WLTreeCellUI::copy() const
{
    return std::make_shared<WLTreeCellUI>();
}

// ---------------------------------------------------------------- WLTreeCellUILabelCap

double WLTreeCellUILabelCap::blendFraction()
{
    // Widening the float literal keeps its single-precision value, slightly off 0.4725, as the
    // blend fraction.
    return double(0.4725f);
}

WLTreeCellUILabelCap::WLTreeCellUILabelCap()
    : m_fillColor(Color::whiteColor()), m_strokeColor(Color::blackColor())
{
    // A constructor reaches only this class's setupPath anyway. This one builds no path, so a bare
    // base cap draws nothing.
    WLTreeCellUILabelCap::setupPath();
}

WLTreeCellUILabelCap::WLTreeCellUILabelCap(const Color &color)
    : m_fillColor(color.blendedColorWithFraction(blendFraction(), Color::whiteColor())),
      m_strokeColor(color.blendedColorWithFraction(blendFraction(), Color::grayColor()))
{
    WLTreeCellUILabelCap::setupPath();
}

void WLTreeCellUILabelCap::setupPath() {}

QPointF WLTreeCellUILabelCap::offsetForRect(const QRectF &rect) const
{
    const QRectF bounds = m_path.boundingRect();
    // Flooring and adding 0.5 puts the path on pixel centres, so at unit scale the one-point
    // outline fills whole pixels. Example: rect (10.7, 20, 14, 14) with the collapsed triangle
    // (bounds height 7) gives (10.5, floor(23.5) + 0.5) = (10.5, 23.5).
    return {std::floor(rect.x()) + 0.5, std::floor(rect.y() + (rect.height() - bounds.height()) / 2) + 0.5};
}

void WLTreeCellUILabelCap::drawInRectWithPainter(QPainter &painter, const QRectF &rect) const
{
    // An empty path, as the bare base cap has, returns before touching the painter.
    if (m_path.isEmpty())
        return;
    const QPainterPath moved = m_path.translated(offsetForRect(rect));
    // save/restore keeps the antialiasing hint and pen from leaking into the caller's later
    // drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Fill comes before stroke so the outline lies on top. Flat caps and miter joins keep the
    // triangle corners pointed.
    painter.fillPath(moved, m_fillColor.toQColor());
    painter.strokePath(moved, QPen(m_strokeColor.toQColor(), lineWidth(), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.restore();
}

void WLTreeCellUILabelCap::drawInRect(const QRectF &rect) const
{
    // Without a current graphics context the call draws nothing.
    if (platform::GraphicsContext *context = platform::GraphicsContext::currentContext())
        drawInRectWithPainter(context->painter(), rect);
}

void WLTreeCellUILabelCap::drawOnTreeCellInRect(QNTreeCellCore *, const QRectF &rect) const
{
    drawInRect(rect);
}

void WLTreeCellUILabelCap::drawAtPrintingOnTreeCellInRect(QNTreeCellCore *, const QRectF &rect) const
{
    drawInRect(rect);
}

std::shared_ptr<WLTreeCellUI> WLTreeCellUILabelCap::copy() const
{
    // Makes a base-class cap whatever the receiver's type; the three shapes override copy() to
    // keep theirs.
    auto fresh = std::make_shared<WLTreeCellUILabelCap>();
    fresh->m_path = m_path;
    fresh->m_fillColor = m_fillColor;
    fresh->m_strokeColor = m_strokeColor;
    return fresh;
}

// ---------------------------------------------------------------- the three shapes

namespace {

template<class Cap>
std::shared_ptr<WLTreeCellUI> copyCap(const Cap &cap)
{
    // The default constructor builds the white and black shape first, then the receiver's path and
    // colours overwrite it, so a path replaced by setPath survives the copy.
    auto fresh = std::make_shared<Cap>();
    fresh->setPath(cap.path());
    fresh->setFillColor(cap.fillColor());
    fresh->setStrokeColor(cap.strokeColor());
    return fresh;
}

QPainterPath trianglePath(QPointF a, QPointF b, QPointF c)
{
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    return path;
}

} // namespace

WLTreeCellUILabelCapLeaf::WLTreeCellUILabelCapLeaf()
{
    WLTreeCellUILabelCapLeaf::setupPath();
}

WLTreeCellUILabelCapLeaf::WLTreeCellUILabelCapLeaf(const Color &color) : WLTreeCellUILabelCap(color)
{
    WLTreeCellUILabelCapLeaf::setupPath();
}

void WLTreeCellUILabelCapLeaf::setupPath()
{
    QPainterPath path;
    // The circle is inscribed in a 5 x 5 box that starts half a point down.
    path.addEllipse(QRectF(1, 0.5, 5, 5));
    setPath(path);
}

std::shared_ptr<WLTreeCellUI> WLTreeCellUILabelCapLeaf::copy() const
{
    return copyCap(*this);
}

WLTreeCellUILabelCapCollapsed::WLTreeCellUILabelCapCollapsed()
{
    WLTreeCellUILabelCapCollapsed::setupPath();
}

WLTreeCellUILabelCapCollapsed::WLTreeCellUILabelCapCollapsed(const Color &color) : WLTreeCellUILabelCap(color)
{
    WLTreeCellUILabelCapCollapsed::setupPath();
}

void WLTreeCellUILabelCapCollapsed::setupPath()
{
    setPath(trianglePath({1, 0}, {1, 7}, {7, 3.5}));
}

std::shared_ptr<WLTreeCellUI> WLTreeCellUILabelCapCollapsed::copy() const
{
    return copyCap(*this);
}

WLTreeCellUILabelCapExpanded::WLTreeCellUILabelCapExpanded()
{
    WLTreeCellUILabelCapExpanded::setupPath();
}

WLTreeCellUILabelCapExpanded::WLTreeCellUILabelCapExpanded(const Color &color) : WLTreeCellUILabelCap(color)
{
    WLTreeCellUILabelCapExpanded::setupPath();
}

void WLTreeCellUILabelCapExpanded::setupPath()
{
    setPath(trianglePath({0, 1}, {3.5, 7}, {7, 1}));
}

std::shared_ptr<WLTreeCellUI> WLTreeCellUILabelCapExpanded::copy() const
{
    return copyCap(*this);
}
