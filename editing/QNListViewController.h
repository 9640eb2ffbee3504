#pragma once

#include "editing/QNTreeViewController.h"

// The list view's controller: one table column (the filler), the list
// adapter and cell, and no header editing. A changed switch reloads, since
// every row of the list may change height.
class QNListViewController : public QNTreeViewController {
    Q_OBJECT
public:
    QNListViewController() = default;

    std::shared_ptr<QNTreeViewAdapterAlgorithm> makeAdapter() override;
    std::unique_ptr<QNTreeCell> makeDataCell() override;

    void setNumberOfColumns(std::int64_t numberOfColumns) override;
    void setShowCheckBox(bool show) override;
    void setShowNumberLabel(bool show) override;
    bool shouldEditColumnHeader(std::uint64_t column) override { return false; }
};
