/*
 * Implements the colour swatch button. A click makes it the shared ColorPanel's active well and
 * registers take as the callback for picks. take stores the picked colour, repaints and forwards
 * it to the didChange callback. Deactivation, on hide and in the destructor, clears the panel's
 * active well only when it is this one, so the panel stops calling into a hidden or destroyed
 * well.
 */
#include "platform/ui/ColorWell.h"

#include "platform/ui/FontManager.h"

#include <QPainter>

namespace platform::ui {

ColorWell::ColorWell(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(false);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { activate(); });
}

ColorWell::~ColorWell()
{
    deactivate();
}

void ColorWell::setColor(const Color &color)
{
    m_color = color;
    update();
}

bool ColorWell::isActive() const
{
    // exists is checked first, so asking whether a well is active does not create the shared
    // panel.
    return ColorPanel::exists() && ColorPanel::sharedColorPanel().activeColorWell() == this;
}

void ColorWell::activate()
{
    ColorPanel &panel = ColorPanel::sharedColorPanel();
    // Activate first: the colour set here is the program's, not a pick.
    panel.setActiveColorWell(this, [this](const Color &color) { take(color); });
    // A null colour leaves the panel showing whatever colour it had.
    if (!m_color.isNull())
        panel.setColor(m_color);
    panel.orderFront();
    update();
}

void ColorWell::deactivate()
{
    if (isActive())
        ColorPanel::sharedColorPanel().setActiveColorWell(nullptr, {});
    update();
}

void ColorWell::take(const Color &color)
{
    // Null picks are ignored and never reach the callback.
    if (color.isNull())
        return;
    m_color = color;
    update();
    if (m_didChange)
        m_didChange(color);
}

void ColorWell::hideEvent(QHideEvent *event)
{
    // A hidden well (its window closed) takes no more picks.
    deactivate();
    QAbstractButton::hideEvent(event);
}

void ColorWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    // The active well draws its border in the highlight colour; other wells use the mid colour.
    painter.setPen(isActive() ? palette().highlight().color() : palette().mid().color());
    painter.setBrush(palette().button());
    painter.drawRect(frame);
    // For the 44×22 size hint, the frame spans x 0–42 and y 0–20, and the swatch spans x 4–39 and
    // y 4–17.
    const QRect swatch = frame.adjusted(4, 4, -3, -3);
    painter.fillRect(swatch, m_color.isNull() ? QColor(Qt::transparent) : m_color.toQColor());
}

} // namespace platform::ui
