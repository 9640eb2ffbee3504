#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>

class QPainter;

// Views of the tab bar keep their geometry with y growing upwards, measured
// from the bottom left of their superview, and draw under a painter that is
// turned the same way. These helpers turn it into Qt's y-down geometry.
namespace vyr {

// The widget rectangle of a y-up frame in a parent parentHeight high.
QRect widgetGeometryForFrame(const QRectF &frame, double parentHeight);
// A point between y-down widget coordinates and y-up view coordinates (the
// same formula both ways).
inline QPointF flipPoint(const QPointF &point, double height) { return {point.x(), height - point.y()}; }
// Whether a pointer location lies in rect: the left and the top edge belong
// to it, the right and the bottom edge do not (top is the larger y when not
// flipped, the smaller when flipped).
bool mouseInRect(const QPointF &point, const QRectF &rect, bool flipped);

} // namespace vyr

// A widget with a y-up frame in its superview and y-up drawing.
class VYRView : public QWidget {
    Q_OBJECT
public:
    explicit VYRView(QWidget *parent = nullptr);

    // In the superview's y-up coordinates (for a view without a superview of
    // ours, its Qt geometry read the same way).
    QRectF frame() const;
    void setFrame(const QRectF &frame);
    QRectF bounds() const;
    virtual bool isFlipped() const { return false; }

    // The view's superview, when it is a widget.
    QWidget *superview() const { return parentWidget(); }
    // Marks the whole view for a later repaint / repaints it now.
    void setNeedsDisplay() { update(); }
    virtual void display();
    // The window is the main window, or else the key window.
    bool isActive() const;

    // Between y-down widget and y-up view coordinates.
    QPointF convertFromWidget(const QPointF &widgetPoint) const { return vyr::flipPoint(widgetPoint, height()); }
    QPointF convertToWidget(const QPointF &viewPoint) const { return vyr::flipPoint(viewPoint, height()); }
    // A rectangle of this view (y-up) as a y-down widget rectangle.
    QRectF widgetRectForRect(const QRectF &rect) const;

    // Turns painter so that it draws in this view's y-up coordinates.
    void applyViewTransform(QPainter &painter) const;

protected:
    // Draws in y-up coordinates, with a graphics context current.
    virtual void drawRect(QPainter &painter, const QRectF &dirtyRect) {}
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    // The frame kept in points (animations move views by fractions of one).
    QRectF m_frame;
    bool m_hasFrame = false;
};
