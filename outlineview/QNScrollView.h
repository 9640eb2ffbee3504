#pragma once

#include "outlineview/QNTableScrollHost.h"
#include "platform/ui/Responder.h"

#include <QColor>
#include <QFrame>
#include <QPointF>
#include <QPointer>

class QNTableHeaderViewBase;
class QNTableView;
class QScrollBar;

// The area that shows the table view: it paints the background behind the
// table view and keeps the scroll origin.
class QNClipView : public QWidget {
    Q_OBJECT
public:
    explicit QNClipView(QWidget *parent = nullptr);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_backgroundColor = Qt::white;
};

// The scroll view around an outline view. It places its children itself in
// tile(): the clip view, the header (16 pt high, as wide as the scroll view),
// the vertical scroller from 16 pt down (always there, disabled when nothing
// scrolls, so the clip width never flips) and a horizontal scroller while the
// columns overflow; then it lets the table view tile. The scroll origin is a
// double point; the scrollers count whole points, scaled beyond 2^31 - 1.
class QNScrollView : public QFrame, public platform::ui::Responder, public QNTableScrollHost {
    Q_OBJECT
public:
    static constexpr double HeaderHeight = 16;
    // A live resize ends this long after the last user resize of the window.
    static constexpr double LiveResizeQuietTime = 0.25;

    explicit QNScrollView(QWidget *parent = nullptr);
    ~QNScrollView() override;

    QNTableView *documentView() const { return m_documentView.data(); }
    // The table view goes into the clip view and scrolls here.
    void setDocumentView(QNTableView *view);
    QNClipView *contentView() const { return m_clipView; }
    QScrollBar *verticalScroller() const { return m_verticalScroller; }
    QScrollBar *horizontalScroller() const { return m_horizontalScroller; }
    bool hasHorizontalScroller() const;

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);

    // Places the children, then lets the table view place its header and
    // the vertical scroller.
    void tile();
    // Scroller ranges and positions from the table view's frame and the origin.
    void reflectScrolledClipView();

    // QNTableScrollHost
    QSizeF contentSize() const override;
    QRectF documentVisibleRect() const override;
    // Clamped to what can be shown.
    void scrollToPoint(const QPointF &origin) override;
    double lineScroll() const override { return m_lineScroll; }
    void setLineScroll(double lineScroll) override { m_lineScroll = lineScroll; }
    void setNeedsDisplayInRect(const QRectF &rect) override;

    // A notched wheel scrolls its lines times the line scroll, a precise one
    // its points.
    void scrollWheel(const platform::ui::Event &event) override;

    // A user resize of the window: the first of a run starts a live resize,
    // which ends after a quiet LiveResizeQuietTime (a delayed message).
    void windowDidResizeByUser();
    bool inLiveResize() const { return m_inLiveResize; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *object, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void scrollerMoved();
    void endLiveResize();
    void scrollBy(double dx, double dy);
    void watchTopLevel();
    int scrollerExtent() const;

    QPointer<QNTableView> m_documentView;
    QNClipView *m_clipView;
    QScrollBar *m_verticalScroller;
    QScrollBar *m_horizontalScroller;
    QPointer<QWidget> m_watchedTopLevel;
    QColor m_backgroundColor = Qt::white;
    QPointF m_origin{0, 0};
    double m_lineScroll = 10;
    // Points per scroller step on each axis (1 until the range passes 2^31 - 1).
    double m_scaleX = 1;
    double m_scaleY = 1;
    bool m_inTile = false;
    bool m_reflecting = false;
    bool m_inLiveResize = false;
};
