/*
 * Implements the tab bar's small glyph buttons: each VYRButton owns a VYRButtonCell that holds its
 * hover and press state and draws a shadowed glyph, and each subclass cell builds its glyph path
 * inside a small whole-number box centred in the frame. Mouse events on the button drive the
 * cell's tracking methods, whose setters repaint the button through display() only when a state
 * changes. A release inside the bounds sends the button's action to its target. Entering and
 * leaving are applied only after a 0.1 s delay, and only if a fresh pointer test agrees. The
 * overflow button instead sends its action on the press itself.
 */
#include "windows/VYRButtonCell.h"

#include "model/NSBezierPathPrivateCategories.h"
#include "model/NSShadowPrivateCategories.h"
#include "platform/core/DelayedMessages.h"
#include "platform/graphics/ShadowedDrawing.h"
#include "platform/ui/Pointer.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace vyr {

QPointF pointerLocationInView(const VYRView *view)
{
    // Maps the global pointer position into widget coordinates, then converts it into the view's
    // y-up coordinates.
    return view->convertFromWidget(view->mapFromGlobal(platform::ui::Pointer::current().location()));
}

QRectF integralRect(const QRectF &rect)
{
    // An empty or inverted rectangle gives a null rectangle. Otherwise edges are floored and
    // ceiled outward: for x 2.5 and width 3, x becomes 2 and the width becomes ceil(5.5) - 2 = 4.
    if (rect.width() <= 0 || rect.height() <= 0)
        return QRectF();
    const double x = std::floor(rect.x()), y = std::floor(rect.y());
    return QRectF(x, y, std::ceil(rect.x() + rect.width()) - x, std::ceil(rect.y() + rect.height()) - y);
}

} // namespace vyr

// Cell

platform::Color VYRButtonCell::basicColor()
{
    return platform::Color::colorWithCalibratedWhite(0.4, 0.6);
}

platform::Color VYRButtonCell::mouseOverColor()
{
    return platform::Color::colorWithCalibratedWhite(0.34, 0.9);
}

platform::Color VYRButtonCell::mouseDownColor()
{
    return platform::Color::colorWithCalibratedWhite(0.14, 0.9);
}

void VYRButtonCell::setIsMouseOver(bool over)
{
    // The early return keeps repeated move events from repainting when nothing changed.
    if (m_isMouseOver == over)
        return;
    m_isMouseOver = over;
    if (m_controlView)
        m_controlView->display();
}

void VYRButtonCell::setIsMouseDown(bool down)
{
    if (m_isMouseDown == down)
        return;
    m_isMouseDown = down;
    if (m_controlView)
        m_controlView->display();
}

bool VYRButtonCell::detectMouseOverState() const
{
    if (!m_controlView)
        return false;
    return vyr::mouseInRect(vyr::pointerLocationInView(m_controlView), m_controlView->bounds(),
                            m_controlView->isFlipped());
}

void VYRButtonCell::startTracking()
{
    setIsMouseOver(true);
    setIsMouseDown(true);
}

void VYRButtonCell::continueTracking(const QPointF &point)
{
    // While dragging, leaving the bounds clears both hover and press, and coming back restores
    // them, so the glyph shows whether a release here would fire.
    const bool inside = m_controlView && vyr::mouseInRect(point, m_controlView->bounds(), false);
    setIsMouseOver(inside);
    setIsMouseDown(inside);
}

bool VYRButtonCell::stopTracking(const QPointF &lastPoint)
{
    // A release always clears the press. The return value alone decides whether the button sends
    // its action.
    const bool inside = m_controlView && vyr::mouseInRect(lastPoint, m_controlView->bounds(), false);
    setIsMouseOver(inside);
    setIsMouseDown(false);
    return inside;
}

void VYRButtonCell::triggerUpateMouseOverState(bool over)
{
    if (!m_controlView)
        return;
    VYRButton *view = m_controlView;
    // The check is deferred through platform::perform with a 0.1 s delay. The closure reads
    // view->cell() again when it fires.
    platform::perform(view, QStringLiteral("updateMouseOverStateWithNumber:"), over, 0.1, [view, over]() {
        if (view->cell())
            view->cell()->updateMouseOverStateWithNumber(over);
    });
}

void VYRButtonCell::updateMouseOverState(bool over)
{
    // The state is applied only when the pointer really is where the event claimed. After a quick
    // enter then leave, the enter check finds the pointer outside and hover stays false.
    if (detectMouseOverState() == over)
        setIsMouseOver(over);
}

platform::Color VYRButtonCell::glyphColor() const
{
    // Press outranks hover, which outranks the resting colour.
    if (m_isMouseDown)
        return mouseDownColor();
    if (m_isMouseOver)
        return mouseOverColor();
    return basicColor();
}

void VYRButtonCell::fillGlyph(QPainter &painter, const QPainterPath &path, const platform::Color &color)
{
    // A white highlight at alpha 0.7 is offset by (0, -1) with blur 1. It is reset after the fill
    // so later drawing casts no shadow.
    platform::Shadow shadow;
    shadow.shadowColor = platform::Color::colorWithCalibratedWhite(1.0, 0.7);
    shadow.shadowOffset = QPointF(0, -1);
    shadow.shadowBlurRadius = 1;
    shadow.set();
    platform::fillPathCastingShadow(painter, path, color.toQColor());
    NSShadowPrivateCategories::resetShadow();
}

// Glyphs

namespace {

// Each step is relative to the previous point, and the path closes back to start.
QPainterPath relativePolygon(QPointF start, std::initializer_list<QPointF> steps)
{
    QPainterPath path;
    path.moveTo(start);
    QPointF at = start;
    for (const QPointF &step : steps) {
        at += step;
        path.lineTo(at);
    }
    path.closeSubpath();
    return path;
}

QPainterPath chevron(const QRectF &box)
{
    // Tracing from the box's left edge plus 1 gives (5.5,4), (1,8), (4,8), (8.5,4), (4,0): an
    // arrow 3 wide along x, 8 tall, pointing to +x.
    return relativePolygon(QPointF(box.x() + 1, box.y()), {{4.5, 4}, {-4.5, 4}, {3, 0}, {4.5, -4}, {-4.5, -4}});
}

} // namespace

QRectF VYRTabBarOverflowButtonCell::glyphBox(const QRectF &f)
{
    // A 14×8 box is centred in the frame; a 20×16 frame gives a box at (3,4). The second chevron
    // sits 6 further along x.
    return vyr::integralRect(QRectF(f.x() + (f.width() - 14) / 2, f.y() + (f.height() - 8) / 2, 14, 8));
}

QPainterPath VYRTabBarOverflowButtonCell::glyphPath(const QRectF &frame)
{
    const QRectF box = glyphBox(frame);
    QPainterPath path = chevron(box);
    path.addPath(chevron(box).translated(6, 0));
    return path;
}

void VYRTabBarOverflowButtonCell::drawInteriorWithFrameInView(QPainter &painter, const QRectF &frame, VYRButton *)
{
    // The two chevrons are filled separately, so each gets its own shadow.
    const QPainterPath first = chevron(glyphBox(frame));
    fillGlyph(painter, first, glyphColor());
    fillGlyph(painter, first.translated(6, 0), glyphColor());
}

QRectF VYRTabBarPlusButtonCell::glyphBox(const QRectF &f)
{
    // The y position is rounded up before the outward rounding; a frame 16 high gives ceil(3.5) =
    // 4.
    return vyr::integralRect(QRectF(f.x() + (f.width() - 8) / 2, std::ceil(f.y() + (f.height() - 9) / 2), 8, 9));
}

QPainterPath VYRTabBarPlusButtonCell::glyphPath(const QRectF &frame)
{
    const QRectF box = glyphBox(frame);
    // The plus traced from (3,0) has arms 8 long and bars 2 thick, covering x and y 0–8 of the 8×9
    // box.
    return relativePolygon(QPointF(box.x() + 3, box.y()), {{2, 0}, {0, 3}, {3, 0}, {0, 2}, {-3, 0}, {0, 3}, {-2, 0},
                                                           {0, -3}, {-3, 0}, {0, -2}, {3, 0}});
}

void VYRTabBarPlusButtonCell::drawInteriorWithFrameInView(QPainter &painter, const QRectF &frame, VYRButton *)
{
    fillGlyph(painter, glyphPath(frame), glyphColor());
}

QRectF VYRTabBarOpenInATabButtonCell::glyphBox(const QRectF &frame)
{
    // The same box as the plus button keeps the two glyphs aligned.
    return VYRTabBarPlusButtonCell::glyphBox(frame);
}

QPainterPath VYRTabBarOpenInATabButtonCell::glyphPath(const QRectF &frame)
{
    const QRectF box = glyphBox(frame);
    // The outline runs along a 1-high bar the box's width, then a triangle from its middle
    // widening to 8 at y 6, then a 2-wide stem reaching y 8.
    return relativePolygon(box.topLeft(), {{8, 0}, {0, 1}, {-4, 0}, {4, 5}, {-3, 0}, {0, 2}, {-2, 0}, {0, -2}, {-3, 0},
                                           {4, -5}, {-4, 0}, {0, -1}});
}

void VYRTabBarOpenInATabButtonCell::drawInteriorWithFrameInView(QPainter &painter, const QRectF &frame, VYRButton *)
{
    fillGlyph(painter, glyphPath(frame), glyphColor());
}

QRectF VYRTabCloseBoxCell::glyphBox(const QRectF &f)
{
    return vyr::integralRect(QRectF(f.x() + (f.width() - 11) / 2, std::ceil(f.y() + (f.height() - 11) / 2), 11, 11));
}

QPainterPath VYRTabCloseBoxCell::glyphPath(const QRectF &frame, bool dirty)
{
    const QRectF box = glyphBox(frame);
    // In an 11-wide box the dirty dot is 5.5 across and the cross 6.6.
    const double side = std::min(box.width(), box.height()) * (dirty ? 0.5 : 0.6);
    const QRectF square(box.x() + (box.width() - side) / 2, box.y() + (box.height() - side) / 2, side, side);
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    if (dirty)
        path.addEllipse(square);
    else
        NSBezierPathPrivateCategories::appendBezierPathWithCrossInRectWidth(path, square, 1.8);
    return path;
}

void VYRTabCloseBoxCell::drawInteriorWithFrameInView(QPainter &painter, const QRectF &frame, VYRButton *controlView)
{
    // With no view or a disabled button, nothing is drawn.
    if (!controlView || !controlView->isEnabled())
        return;
    platform::Color color;
    // The order is own press, own hover, then the tab's hover for buttons that keep one. Otherwise
    // the clear colour leaves the close box invisible.
    if (isMouseDown())
        color = mouseDownColor();
    else if (isMouseOver())
        color = mouseOverColor();
    else if (controlView->hasMouseOverFlag() && controlView->isMouseOver())
        color = basicColor();
    else
        color = platform::Color::clearColor();
    // The dot replaces the cross only for buttons that keep a dirty flag and are dirty.
    fillGlyph(painter, glyphPath(frame, controlView->hasDirtyFlag() && controlView->isDirty()), color);
}

// Buttons

VYRButton::VYRButton(QWidget *parent) : VYRButton(std::make_unique<VYRButtonCell>(), parent) {}

VYRButton::VYRButton(std::unique_ptr<VYRButtonCell> cell, QWidget *parent) : VYRView(parent), m_cell(std::move(cell))
{
    // The cell keeps this raw back-pointer to repaint and hit-test; the destructor clears it.
    m_cell->setControlView(this);
    // Qt's own hover repaints are off; hover shows only through the cell's state.
    setAttribute(Qt::WA_Hover, false);
}

VYRButton::~VYRButton()
{
    m_cell->setControlView(nullptr);
}

bool VYRButton::sendAction()
{
    // Without a target or an action name, nothing is invoked and the result is false.
    if (!m_target || m_action.isEmpty())
        return false;
    // The target's method is called by name at once with this button as its QObject* argument. The
    // result is false when the target has no such invokable method.
    return QMetaObject::invokeMethod(m_target.data(), m_action.constData(), Qt::DirectConnection,
                                     Q_ARG(QObject *, this));
}

QWidget *VYRButton::hitTest(const QPointF &point)
{
    if (isHidden())
        return nullptr;
    // The point is in the superview's coordinates, so it is tested against frame(), not bounds().
    return vyr::mouseInRect(point, frame(), false) ? this : nullptr;
}

void VYRButton::drawRect(QPainter &painter, const QRectF &)
{
    painter.setRenderHint(QPainter::Antialiasing);
    m_cell->drawInteriorWithFrameInView(painter, bounds(), this);
}

void VYRButton::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are ignored so the event goes on to the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_tracking = true;
    m_cell->startTracking();
}

void VYRButton::mouseMoveEvent(QMouseEvent *event)
{
    if (m_tracking)
        m_cell->continueTracking(convertFromWidget(event->position()));
}

void VYRButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton)
        return;
    m_tracking = false;
    QPointer<VYRButton> self(this);
    // The action is sent only when stopTracking reports the release inside the bounds.
    if (m_cell->stopTracking(convertFromWidget(event->position())))
        sendAction();
}

void VYRButton::enterEvent(QEnterEvent *)
{
    m_cell->triggerUpateMouseOverState(true);
}

void VYRButton::leaveEvent(QEvent *)
{
    m_cell->triggerUpateMouseOverState(false);
}

VYRTabBarOverflowButton::VYRTabBarOverflowButton(QWidget *parent)
    : VYRButton(std::make_unique<VYRTabBarOverflowButtonCell>(), parent)
{
}

void VYRTabBarOverflowButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The action may run a menu or destroy this button, so the guard ends the method if it is
    // gone.
    QPointer<VYRTabBarOverflowButton> self(this);
    m_cell->setIsMouseDown(true);
    sendAction();
    if (!self)
        return;
    m_cell->setIsMouseDown(false);
    // After the action, hover is rechecked through the delayed, confirmed path using where the
    // pointer is now.
    m_cell->triggerUpateMouseOverState(m_cell->detectMouseOverState());
}

VYRTabBarPlusButton::VYRTabBarPlusButton(QWidget *parent)
    : VYRButton(std::make_unique<VYRTabBarPlusButtonCell>(), parent)
{
}

VYRTabBarOpenInATabButton::VYRTabBarOpenInATabButton(QWidget *parent)
    : VYRButton(std::make_unique<VYRTabBarOpenInATabButtonCell>(), parent)
{
}

VYRTabCloseBoxButton::VYRTabCloseBoxButton(QWidget *parent)
    : VYRButton(std::make_unique<VYRTabCloseBoxCell>(), parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}
