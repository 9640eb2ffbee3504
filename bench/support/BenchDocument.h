// A document with a window, as the benchmarks of window actions use it.
#pragma once

#include "app/WLDocument.h"
#include "model/QNDataSource.h"
#include "platform/undo/UndoManager.h"
#include "windows/WLWindowController.h"

#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace bench {

// `count` items made by makeItem(n): a hundred at the top, then ten children
// each, breadth first, all collapsed. The window (900 x 700) shows the tree
// view; runPending() runs what is due, and nothing is left to undo.
template <class MakeItem, class RunPending>
std::unique_ptr<WLDocument> documentWithWindow(std::int64_t count, MakeItem makeItem, RunPending runPending)
{
    auto doc = std::make_unique<WLDocument>();
    doc->makeEmptyDataSource();
    const QNNodeRef root = doc->dataSource()->rootItem();
    std::int64_t made = 0;
    QNNodeList parents;
    for (; made < std::min<std::int64_t>(100, count); ++made) {
        QNNodeRef node = makeItem(made);
        root->addChild(node);
        parents.push_back(node);
    }
    for (std::size_t next = 0; made < count; ++next) {
        for (int k = 0; k < 10 && made < count; ++k, ++made) {
            QNNodeRef node = makeItem(made);
            parents[next]->addChild(node);
            parents.push_back(node);
        }
    }
    doc->makeWindowControllers();
    WLWindowController *window = doc->windowController();
    window->window()->resize(900, 700);
    window->showWindow();
    window->setIsAcceptFirstViewSelectionAfterDidLoad(false);
    if (window->selectedView() != 1)
        window->showTreeViewWithUndo(false);
    runPending();
    doc->undoManager()->removeAllActions();
    return doc;
}

inline void repaintMainView(WLWindowController *window)
{
    if (QWidget *view = window->mainView())
        view->repaint();
}

} // namespace bench
