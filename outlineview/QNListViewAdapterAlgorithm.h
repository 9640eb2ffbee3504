#pragma once

#include "outlineview/QNTreeViewAdapterAlgorithm.h"

// The list view's layout: one column holding every visible item in display order.
// Every expansion counts as outline style, so nothing goes to a next column.
class QNListViewAdapterAlgorithm : public QNTreeViewAdapterAlgorithm {
public:
    bool isItemExpandedWithOutlineStyle(const QNNodeRef &item) override;

protected:
    QNNodeRef buildAtStatusDoesHaveChildColumnStatus(QNNodeRef item, std::int64_t &column,
                                                     BuildStatus &status) override;
    QNNodeRef buildAtStatusDoesHaveSiblingColumnStatus(QNNodeRef item, std::int64_t &column,
                                                       BuildStatus &status) override;
};
