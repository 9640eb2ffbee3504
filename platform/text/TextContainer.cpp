/*
 * Stores a text container's size and line padding; a setter that changes either tells the owning
 * layout manager, if there is one, to redo its geometry.
 */
#include "platform/text/TextContainer.h"

#include "platform/text/LayoutManager.h"

namespace platform {

TextContainer::TextContainer(QSizeF containerSize) : m_size(containerSize) {}

void TextContainer::setContainerSize(QSizeF size)
{
    // Equal values return early, so no notification is sent.
    if (size == m_size)
        return;
    m_size = size;
    if (m_layoutManager)
        m_layoutManager->textContainerChangedGeometry(this);
}

void TextContainer::setLineFragmentPadding(double padding)
{
    if (padding == m_padding)
        return;
    m_padding = padding;
    if (m_layoutManager)
        m_layoutManager->textContainerChangedGeometry(this);
}

} // namespace platform
