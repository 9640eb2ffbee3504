#pragma once

#include <QRectF>
#include <QSizeF>
#include <QVariant>

#include <memory>

namespace platform {
class Cell;
}

// What the table view needs of a cell to measure it. The column keeps a
// prototype; the view copies it once per column and pass, gives the copy each
// cell's value in turn and asks how tall it is at the column's width.
class QNMeasuringCell {
public:
    virtual ~QNMeasuringCell() = default;
    virtual std::unique_ptr<QNMeasuringCell> copy() const = 0;
    virtual void setObjectValue(const QVariant &value) = 0;
    // The size the cell needs inside bounds (the column's width, unlimited height).
    virtual QSizeF cellSizeForBounds(const QRectF &bounds) = 0;
    // The cell that draws the value; none for a cell that only measures.
    virtual platform::Cell *cell() const { return nullptr; }
};
