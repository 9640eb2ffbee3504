#pragma once

#include "model/QNNode.h"
#include "outlineview/QNListViewAdapterAlgorithm.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"

#include <QPointer>
#include <QVariant>

#include <cstdint>
#include <vector>

class QMimeData;
class QNTreeView;
class QNTreeViewDataSource;
class QNTreeViewDraggingInfo;

// A layout algorithm that also knows the outline view it serves on screen:
// after each matrix build it tells the view's controller how many columns
// there are, it checks a note's kind before storing it, and it carries the
// view's pasteboard and drop requests to the data source, always naming its
// own view.
template <class Algorithm>
class QNScreenAdapter : public Algorithm {
public:
    QNScreenAdapter() = default;
    ~QNScreenAdapter() override { m_treeView = nullptr; }

    // Held weakly.
    QNTreeView *treeView() const;
    void setTreeView(QNTreeView *treeView);
    void setDataSourceWithTreeView(QNTreeViewDataSource *dataSource, QNTreeView *treeView);

    // The algorithm's build, then setNumberOfColumns to the view's controller.
    std::uint64_t buildMatrix() override;

    // A rich document takes attributed notes only ("corrupted note object"),
    // a plain one strings only ("corrupted plainText note object").
    void setNoteByItem(const QVariant &note, const QNNodeRef &item);

    // The items of the cells at the indexes of the view's selected column,
    // fillers left out; NO, with the pasteboard untouched, when none remain.
    bool writeIndexesToPasteboard(QNTreeView *treeView, const std::vector<std::int64_t> &indexes,
                                  QMimeData *pasteboard);
    int validateDropProposedItemProposedChildIndex(QNTreeView *treeView, QNTreeViewDraggingInfo *info,
                                                   const QNNodeRef &item, std::int64_t childIndex);
    bool acceptDropItemChildIndex(QNTreeView *treeView, QNTreeViewDraggingInfo *info, const QNNodeRef &item,
                                  std::int64_t childIndex);

private:
    QPointer<QObject> m_treeView;
};

extern template class QNScreenAdapter<QNTreeViewAdapterAlgorithm>;
extern template class QNScreenAdapter<QNListViewAdapterAlgorithm>;

// The tree view's adapter: one column per shown level.
class QNTreeViewAdapter : public QNScreenAdapter<QNTreeViewAdapterAlgorithm> {};
// The list view's adapter: one column.
class QNListViewAdapter : public QNScreenAdapter<QNListViewAdapterAlgorithm> {};
