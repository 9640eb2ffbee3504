/*
 * Binds a layout algorithm to its outline view and carries the view's requests on to the data
 * source. The view is held as a weak QObject pointer, so treeView() reads back null once the view
 * is destroyed, and each forwarding method checks for a missing view or data source before calling
 * on. buildMatrix runs the base algorithm's build first, so the column count handed to the view's
 * controller is the fresh one. The view argument of the forwarding methods is ignored; the stored
 * view is passed to the data source instead.
 */
#include "outlineview/QNTreeViewAdapter.h"

#include "model/QNExceptionController.h"
#include "model/QNTreeViewDataSource.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewDelegate.h"
#include "platform/text/AttributedString.h"

#include <algorithm>

template <class Algorithm>
QNTreeView *QNScreenAdapter<Algorithm>::treeView() const
{
    // setTreeView only ever stores QNTreeView pointers, so the downcast matches what was stored;
    // QPointer yields null once that view object is gone.
    return static_cast<QNTreeView *>(m_treeView.data());
}

template <class Algorithm>
void QNScreenAdapter<Algorithm>::setTreeView(QNTreeView *treeView)
{
    m_treeView = treeView;
}

template <class Algorithm>
void QNScreenAdapter<Algorithm>::setDataSourceWithTreeView(QNTreeViewDataSource *dataSource, QNTreeView *treeView)
{
    setTreeView(treeView);
    this->setDataSource(dataSource);
}

template <class Algorithm>
std::uint64_t QNScreenAdapter<Algorithm>::buildMatrix()
{
    // The build resets and recomputes the column count, so numberOfColumns is read only after it.
    const std::uint64_t rows = Algorithm::buildMatrix();
    if (QNTreeView *view = treeView())
        if (QNTreeViewDelegate *controller = view->controller())
            controller->setNumberOfColumns(static_cast<std::int64_t>(this->numberOfColumns()));
    return rows;
}

template <class Algorithm>
void QNScreenAdapter<Algorithm>::setNoteByItem(const QVariant &note, const QNNodeRef &item)
{
    // The note's type must match the document kind before it reaches the source; a mismatch raises
    // and nothing is stored.
    if (this->isRichText()) {
        if (note.metaType() != QMetaType::fromType<platform::AttributedString>())
            QNExceptionController::raiseWithString(QStringLiteral("corrupted note object"));
    } else if (note.metaType().id() != QMetaType::QString) {
        QNExceptionController::raiseWithString(QStringLiteral("corrupted plainText note object"));
    }
    if (QNTreeViewDataSource *source = this->dataSource())
        source->setNoteByItem(treeView(), note, item);
}

template <class Algorithm>
bool QNScreenAdapter<Algorithm>::writeIndexesToPasteboard(QNTreeView *, const std::vector<std::int64_t> &indexes,
                                                          QMimeData *pasteboard)
{
    QNTreeView *view = treeView();
    QNTreeViewDataSource *source = this->dataSource();
    if (!view || !source)
        return false;
    // Sorting and removing duplicates writes each row once, top to bottom: indexes {3, 1, 3}
    // become {1, 3}.
    std::vector<std::int64_t> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Indexes are rows of the currently selected column; rows with no item, out of range or empty,
    // are dropped.
    const std::int64_t column = view->selectedColumn();
    QNNodeList items;
    for (const std::int64_t index : sorted)
        if (QNNodeRef item = this->itemAtColumnIndex(column, index))
            items.push_back(std::move(item));
    if (items.empty())
        return false;
    return source->writeItemsToPasteboard(view, items, pasteboard);
}

template <class Algorithm>
int QNScreenAdapter<Algorithm>::validateDropProposedItemProposedChildIndex(QNTreeView *, QNTreeViewDraggingInfo *info,
                                                                           const QNNodeRef &item,
                                                                           std::int64_t childIndex)
{
    QNTreeViewDataSource *source = this->dataSource();
    // Without a data source every drop is refused with no operation.
    return source ? source->validateDropProposedItemProposedChildIndex(treeView(), info, item, childIndex)
                  : QNTreeViewDataSource::DragOperationNone;
}

template <class Algorithm>
bool QNScreenAdapter<Algorithm>::acceptDropItemChildIndex(QNTreeView *, QNTreeViewDraggingInfo *info,
                                                          const QNNodeRef &item, std::int64_t childIndex)
{
    QNTreeViewDataSource *source = this->dataSource();
    return source && source->acceptDropItemChildIndex(treeView(), info, item, childIndex);
}

// These instantiations match the extern declarations in the header, so the template bodies here
// are compiled once for both adapters.
template class QNScreenAdapter<QNTreeViewAdapterAlgorithm>;
template class QNScreenAdapter<QNListViewAdapterAlgorithm>;
