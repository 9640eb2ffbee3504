#pragma once

#include "platform/graphics/Color.h"
#include "windows/VYRView.h"

#include <QByteArray>
#include <QPainterPath>
#include <QPointer>
#include <memory>

class VYRButton;

namespace vyr {
// Where the pointer is now, in view's y-up coordinates.
QPointF pointerLocationInView(const VYRView *view);
// The smallest rectangle with whole-number edges that holds rect.
QRectF integralRect(const QRectF &rect);
} // namespace vyr

// The look and the pointer states of the tab bar's small buttons.
class VYRButtonCell {
public:
    virtual ~VYRButtonCell() = default;

    static platform::Color basicColor();     // white 0.4, alpha 0.6
    static platform::Color mouseOverColor(); // white 0.34, alpha 0.9
    static platform::Color mouseDownColor(); // white 0.14, alpha 0.9

    bool isMouseOver() const { return m_isMouseOver; }
    bool isMouseDown() const { return m_isMouseDown; }
    // Store and repaint the button at once, only on change.
    void setIsMouseOver(bool over);
    void setIsMouseDown(bool down);
    // Whether the pointer lies in the button's bounds now.
    bool detectMouseOverState() const;

    // Tracking of a press: start, each move (point in the button's y-up
    // coordinates), stop. Answers from stop whether the release was inside.
    void startTracking();
    void continueTracking(const QPointF &point);
    bool stopTracking(const QPointF &lastPoint);

    // Pointer entry and exit: confirmed 0.1 s later against a fresh test.
    void triggerUpateMouseOverState(bool over);
    void updateMouseOverStateWithNumber(bool over) { updateMouseOverState(over); }
    void updateMouseOverState(bool over);

    // The glyph's colour for the current states.
    platform::Color glyphColor() const;
    // Draws the cell's interior (no bezel) in frame, y up.
    virtual void drawInteriorWithFrameInView(QPainter &painter, const QRectF &frame, VYRButton *controlView) {}

    VYRButton *controlView() const { return m_controlView; }
    void setControlView(VYRButton *view) { m_controlView = view; }

protected:
    // Sets the glyph shadow, fills, and switches shadows off again.
    static void fillGlyph(QPainter &painter, const QPainterPath &path, const platform::Color &color);

private:
    VYRButton *m_controlView = nullptr;
    bool m_isMouseOver = false;
    bool m_isMouseDown = false;
};

class VYRTabBarOverflowButtonCell : public VYRButtonCell {
public:
    static QRectF glyphBox(const QRectF &frame);
    static QPainterPath glyphPath(const QRectF &frame);
    void drawInteriorWithFrameInView(QPainter &painter, const QRectF &frame, VYRButton *controlView) override;
};

class VYRTabBarPlusButtonCell : public VYRButtonCell {
public:
    static QRectF glyphBox(const QRectF &frame);
    static QPainterPath glyphPath(const QRectF &frame);
    void drawInteriorWithFrameInView(QPainter &painter, const QRectF &frame, VYRButton *controlView) override;
};

class VYRTabBarOpenInATabButtonCell : public VYRButtonCell {
public:
    static QRectF glyphBox(const QRectF &frame);
    static QPainterPath glyphPath(const QRectF &frame);
    void drawInteriorWithFrameInView(QPainter &painter, const QRectF &frame, VYRButton *controlView) override;
};

// The close box: a cross, or a dot when the tab is dirty.
class VYRTabCloseBoxCell : public VYRButtonCell {
public:
    static QRectF glyphBox(const QRectF &frame);
    static QPainterPath glyphPath(const QRectF &frame, bool dirty);
    void drawInteriorWithFrameInView(QPainter &painter, const QRectF &frame, VYRButton *controlView) override;
};

// A button of ours: a cell draws it, a click inside sends its action (a
// method of the target invokable with the sender, e.g. "addTab").
class VYRButton : public VYRView {
    Q_OBJECT
public:
    explicit VYRButton(QWidget *parent = nullptr);
    explicit VYRButton(std::unique_ptr<VYRButtonCell> cell, QWidget *parent = nullptr);
    ~VYRButton() override;

    VYRButtonCell *cell() const { return m_cell.get(); }
    QObject *target() const { return m_target; }
    void setTarget(QObject *target) { m_target = target; }
    const QByteArray &action() const { return m_action; }
    void setAction(const QByteArray &action) { m_action = action; }
    // Invokes the action on the target with this button as sender.
    virtual bool sendAction();

    // The close box keeps a dirty flag and the tab's hover; plain buttons have none.
    virtual bool hasDirtyFlag() const { return false; }
    virtual bool isDirty() const { return false; }
    virtual void setIsDirty(bool) {}
    virtual bool hasMouseOverFlag() const { return false; }
    virtual bool isMouseOver() const { return false; }
    virtual void setIsMouseOver(bool) {}

    // The button's own hit test of a point in its superview's y-up
    // coordinates (null when hidden or outside).
    QWidget *hitTest(const QPointF &point);

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

    std::unique_ptr<VYRButtonCell> m_cell;
    QPointer<QObject> m_target;
    QByteArray m_action;
    bool m_tracking = false;
};

class VYRTabBarOverflowButton : public VYRButton {
    Q_OBJECT
public:
    explicit VYRTabBarOverflowButton(QWidget *parent = nullptr);

protected:
    // Pressed while the menu runs; then released and its hover rechecked.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override {}
    void mouseReleaseEvent(QMouseEvent *event) override {}
};

class VYRTabBarPlusButton : public VYRButton {
    Q_OBJECT
public:
    explicit VYRTabBarPlusButton(QWidget *parent = nullptr);
};

class VYRTabBarOpenInATabButton : public VYRButton {
    Q_OBJECT
public:
    explicit VYRTabBarOpenInATabButton(QWidget *parent = nullptr);
};

class VYRTabCloseBoxButton : public VYRButton {
    Q_OBJECT
public:
    explicit VYRTabCloseBoxButton(QWidget *parent = nullptr);

    bool hasDirtyFlag() const override { return true; }
    bool isDirty() const override { return m_isDirty; }
    void setIsDirty(bool dirty) override { m_isDirty = dirty; }
    bool hasMouseOverFlag() const override { return true; }
    bool isMouseOver() const override { return m_isMouseOver; }
    void setIsMouseOver(bool over) override { m_isMouseOver = over; }

private:
    bool m_isDirty = false;
    bool m_isMouseOver = false;
};
