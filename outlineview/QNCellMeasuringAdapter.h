#pragma once

#include "outlineview/QNMeasuringCell.h"
#include "platform/ui/Cell.h"

#include <memory>
#include <utility>

// Lets a row cell measure for the table view: copies copy the wrapped cell,
// values and measuring go straight to it.
class QNCellMeasuringAdapter : public QNMeasuringCell {
public:
    explicit QNCellMeasuringAdapter(std::unique_ptr<platform::Cell> cell) : m_cell(std::move(cell)) {}

    std::unique_ptr<QNMeasuringCell> copy() const override
    {
        return std::make_unique<QNCellMeasuringAdapter>(m_cell ? m_cell->copy() : nullptr);
    }
    void setObjectValue(const QVariant &value) override
    {
        if (m_cell)
            m_cell->setObjectValue(value);
    }
    QSizeF cellSizeForBounds(const QRectF &bounds) override
    {
        return m_cell ? m_cell->cellSizeForBounds(bounds) : QSizeF(bounds.width(), 0);
    }

    // The wrapped cell, for a delegate to set up before it measures.
    platform::Cell *cell() const override { return m_cell.get(); }

private:
    std::unique_ptr<platform::Cell> m_cell;
};
