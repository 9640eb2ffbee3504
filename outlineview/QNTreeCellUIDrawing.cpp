/*
 * Turns platform images into row images and draws them unscaled into the current graphics context.
 * withImage refuses null images, so a missing image yields a null drawing. imageRectInRect keeps
 * the image at the rectangle's left edge and centres it vertically. The screen path and the
 * printing path differ only in drawInRect versus drawVectorInRect.
 */
#include "outlineview/QNTreeCellUIDrawing.h"

#include "platform/graphics/GraphicsContext.h"

#include <cmath>

std::shared_ptr<NSImageQNTreeCellUIDrawing> NSImageQNTreeCellUIDrawing::withImage(const platform::Image &image)
{
    if (image.isNull())
        return nullptr;
    return std::make_shared<NSImageQNTreeCellUIDrawing>(image);
}

QRectF NSImageQNTreeCellUIDrawing::imageRectInRect(const QSizeF &size, const QRectF &rect)
{
    // The ceil rounds the centring offset down the page. With rect y 10, height 20 and image
    // height 15, y is 10 + ceil(2.5) = 13. A taller image gets a negative offset and reaches above
    // the rect: height 10 and image 15 give y + ceil(-2.5) = y - 2.
    return {rect.x(), rect.y() + std::ceil((rect.height() - size.height()) / 2), size.width(), size.height()};
}

void NSImageQNTreeCellUIDrawing::drawOnTreeCellInRect(QNTreeCellCore *, const QRectF &rect) const
{
    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();
    // Drawing is skipped when no context is current or the image is null, so a drawing made
    // directly from a null image draws nothing.
    if (!context || m_image.isNull())
        return;
    m_image.drawInRect(context->painter(), imageRectInRect(m_image.size(), rect));
}

void NSImageQNTreeCellUIDrawing::drawAtPrintingOnTreeCellInRect(QNTreeCellCore *, const QRectF &rect) const
{
    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();
    if (!context || m_image.isNull())
        return;
    m_image.drawVectorInRect(context->painter(), imageRectInRect(m_image.size(), rect));
}
