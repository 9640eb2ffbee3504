#include "platform/graphics/GraphicsContext.h"

#include <QPainter>

namespace platform {

namespace {
GraphicsContext *g_current = nullptr;
} // namespace

void Shadow::set() const
{
    if (GraphicsContext *context = GraphicsContext::currentContext())
        context->setShadow(*this);
}

GraphicsContext::GraphicsContext(QPainter &painter) : m_painter(painter), m_previous(g_current)
{
    g_current = this;
}

GraphicsContext::~GraphicsContext()
{
    // Unbalanced saves must not leave the painter's state stack behind.
    if (m_painter.isActive()) {
        while (!m_saved.isEmpty())
            restoreGraphicsState();
    }
    // Normally the innermost one goes first; otherwise unlink it from the chain.
    if (g_current == this) {
        g_current = m_previous;
        return;
    }
    for (GraphicsContext *context = g_current; context; context = context->m_previous) {
        if (context->m_previous == this) {
            context->m_previous = m_previous;
            break;
        }
    }
}

GraphicsContext *GraphicsContext::currentContext()
{
    return g_current;
}

void GraphicsContext::saveGraphicsState()
{
    m_painter.save();
    m_saved.append(m_shadow);
}

void GraphicsContext::restoreGraphicsState()
{
    if (m_saved.isEmpty())
        return;
    m_painter.restore();
    m_shadow = m_saved.takeLast();
}

} // namespace platform
