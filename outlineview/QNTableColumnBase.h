#pragma once

#include "outlineview/QNMeasuringCell.h"

#include <QPointer>
#include <QVariant>

#include <limits>
#include <memory>

class QNTableView;
namespace platform {
class Cell;
}

// One column of a table view: its identifier (in the outline views a number, the
// column's index), width limits and the prototype of its data cells. Changing the
// width lays its table view out again.
class QNTableColumnBase {
public:
    explicit QNTableColumnBase(const QVariant &identifier);
    virtual ~QNTableColumnBase();
    QNTableColumnBase(const QNTableColumnBase &) = delete;
    QNTableColumnBase &operator=(const QNTableColumnBase &) = delete;

    const QVariant &identifier() const { return m_identifier; }
    void setIdentifier(const QVariant &identifier) { m_identifier = identifier; }

    QNTableView *tableView() const { return m_tableView; }
    void setTableView(QNTableView *tableView) { m_tableView = tableView; }

    double width() const { return m_width; }
    double minWidth() const { return m_minWidth; }
    double maxWidth() const { return m_maxWidth; }
    // Clamps to the limits, rounds up to a whole point and lays the table view out again.
    virtual void setWidth(double width);
    // The current width is not clamped again.
    void setMinWidth(double minWidth) { m_minWidth = minWidth; }
    void setMaxWidth(double maxWidth) { m_maxWidth = maxWidth; }

    QNMeasuringCell *dataCell() const { return m_dataCell.get(); }
    // Keeps a copy.
    void setDataCell(const QNMeasuringCell *cell) { m_dataCell = cell ? cell->copy() : nullptr; }
    // The prototype, whatever the row.
    QNMeasuringCell *dataCellForRow(std::int64_t row) const { return m_dataCell.get(); }

    void sizeToFit() {}

    // The title cell, made on first use.
    platform::Cell *headerCell() const;
    // Keeps a copy.
    void setHeaderCell(const platform::Cell *cell);

private:
    QVariant m_identifier;
    QPointer<QNTableView> m_tableView;
    double m_width = 0;
    double m_minWidth = 0;
    double m_maxWidth = std::numeric_limits<double>::max();
    std::unique_ptr<QNMeasuringCell> m_dataCell;
    mutable std::unique_ptr<platform::Cell> m_headerCell;
};
