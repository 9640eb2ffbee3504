#pragma once

#include "platform/ui/Cell.h"
#include "platform/ui/Responder.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QNTableView;

// The title cell of a column in the header: one line of text, inset from the
// column's edges, with a separator at its right edge.
class QNTableHeaderCell : public platform::TextFieldCell {
public:
    QNTableHeaderCell();
    explicit QNTableHeaderCell(const QString &title);
    std::unique_ptr<platform::Cell> copy() const override;
    void drawWithFrame(const QRectF &frame, platform::CellControlView *view) override;

protected:
    QNTableHeaderCell(const QNTableHeaderCell &) = default;
};

// The column titles above a table view. It is as wide as its scroll view,
// never as wide as all the columns: it draws in the table view's x, moved by
// the horizontal scroll, so each title stays over its column. Dragging near a
// column's right edge resizes the column; a double click performs the table
// view's double action.
class QNTableHeaderViewBase : public QWidget, public platform::ui::Responder {
    Q_OBJECT
public:
    static constexpr double ResizeMargin = 5;

    explicit QNTableHeaderViewBase(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~QNTableHeaderViewBase() override;

    QNTableView *tableView() const { return m_tableView.data(); }
    void setTableView(QNTableView *tableView);
    std::int64_t resizedColumn() const { return m_resizedColumn; }
    void setResizedColumn(std::int64_t column) { m_resizedColumn = column; }

    // 0.8 grey, opaque.
    static const QColor &lineColor();
    // (x of the column, 0, its width, the header's height); the zero rect out of range.
    QRectF headerRectOfColumn(std::int64_t column) const;
    // The first column whose right edge lies beyond x; -1 at or beyond the last edge.
    std::int64_t columnAtPoint(double x) const;

    // The table view's x at the header's left edge.
    double scrollOffset() const;
    // The part of the table view's x range that the header shows.
    QRectF visibleRect() const;

    // The resize rectangles of the visible columns but the last, in the table
    // view's x, cut to what is shown.
    void resetCursorRects();
    const std::vector<QRectF> &cursorRects() const { return m_cursorRects; }
    // What the cursor is over the point (header widget coordinates).
    Qt::CursorShape cursorAtPoint(const QPointF &point) const;

    // Paints the given dirty rectangle (table view x) into the current context.
    virtual void drawRect(const QRectF &dirtyRect);

    void mouseDown(const platform::ui::Event &event) override;
    void mouseDragged(const platform::ui::Event &event) override;
    void mouseUp(const platform::ui::Event &event) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // The event's x in the table view's coordinates.
    double locationX(const platform::ui::Event &event) const;

private:
    void endEditingOfTableView();

    QPointer<QNTableView> m_tableView;
    std::int64_t m_resizedColumn = -1;
    std::vector<QRectF> m_cursorRects;
};

// The header the table view installs: brackets a resize by the user with the
// table view's two resize operations.
class QNTableHeaderView : public QNTableHeaderViewBase {
    Q_OBJECT
public:
    explicit QNTableHeaderView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    bool isInMouseDown() const { return m_isInMouseDown; }
    bool inColumnResizeByUser() const { return m_isInColumnResizeByUser; }

    void mouseDown(const platform::ui::Event &event) override;
    void mouseUp(const platform::ui::Event &event) override;
    // Only while the mouse is down: the table view records what it shows.
    void willStartColumnResizeByUser();
    // The table view brings what it recorded back into sight.
    void didEndColumnResizeByUser();

private:
    bool m_isInMouseDown = false;
    bool m_isInColumnResizeByUser = false;
};
