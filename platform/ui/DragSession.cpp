/*
 * Translates between the application's drag operation bit codes and Qt drop actions. It also runs
 * drags through an installable DragRunner, falling back to Qt's QDrag loop. Generic and move both
 * map onto Qt's move, so the round trip loses detail: a Qt move comes back as generic alone from
 * operationForDropAction, but as generic plus move from operationMaskForDropActions.
 */
#include "platform/ui/DragSession.h"

#include <QDrag>
#include <QMimeData>
#include <QPixmap>
#include <QWidget>

namespace platform::ui {

Qt::DropActions dropActionsForOperationMask(int mask)
{
    Qt::DropActions actions;
    if (mask & DragOperationCopy)
        actions |= Qt::CopyAction;
    if (mask & DragOperationLink)
        actions |= Qt::LinkAction;
    if (mask & (DragOperationGeneric | DragOperationMove))
        actions |= Qt::MoveAction;
    return actions;
}

Qt::DropAction dropActionForOperation(int operation)
{
    // Move is checked first, so an operation with several bits answers Move; for example,
    // copy|generic (5) gives MoveAction.
    if (operation & (DragOperationGeneric | DragOperationMove))
        return Qt::MoveAction;
    if (operation & DragOperationCopy)
        return Qt::CopyAction;
    if (operation & DragOperationLink)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

int operationForDropAction(Qt::DropAction action)
{
    switch (action) {
    case Qt::MoveAction:
    // Qt's target-move action also counts as a move.
    case Qt::TargetMoveAction:
        return DragOperationGeneric;
    case Qt::CopyAction:
        return DragOperationCopy;
    case Qt::LinkAction:
        return DragOperationLink;
    default:
        return DragOperationNone;
    }
}

int operationMaskForDropActions(Qt::DropActions actions)
{
    int mask = DragOperationNone;
    if (actions & Qt::CopyAction)
        mask |= DragOperationCopy;
    if (actions & Qt::LinkAction)
        mask |= DragOperationLink;
    if (actions & Qt::MoveAction)
        mask |= DragOperationGeneric | DragOperationMove;
    return mask;
}

int SystemDragRunner::runDrag(DragRequest &request)
{
    // Without a source or data, no drag starts and the answer is none.
    if (!request.source || !request.data)
        return DragOperationNone;
    auto *drag = new QDrag(request.source);
    // Ownership of the mime data passes to the QDrag.
    drag->setMimeData(request.data.release());
    if (!request.image.isNull()) {
        drag->setPixmap(QPixmap::fromImage(request.image));
        drag->setHotSpot(request.hotSpot);
    }
    // Targets elsewhere get a copy unless they ask for more; ours choose.
    const Qt::DropActions actions = dropActionsForOperationMask(request.allowedOperations);
    // Copy is preferred when it is offered. For example, mask 5 (copy|generic) gives Copy|Move
    // with Copy preferred, while mask 4 gives Move alone.
    const Qt::DropAction preferred = actions & Qt::CopyAction ? Qt::CopyAction : Qt::MoveAction;
    // Qt deletes the drag object itself once the loop is over.
    const Qt::DropAction performed = drag->exec(actions, preferred);
    return operationForDropAction(performed);
}

int runDrag(DragRequest request)
{
    // The system runner is created on the first call and lives for the rest of the program.
    static SystemDragRunner system;
    // The request is owned by this call and passed by reference, so the runner can take its data.
    return platform::Installed<DragRunner>::orElse(system).runDrag(request);
}

} // namespace platform::ui
