#pragma once

#include "platform/core/Installed.h"

#include <QImage>
#include <QPoint>
#include <Qt>

#include <memory>

class QMimeData;
class QWidget;

namespace platform::ui {

// Drag operation codes as views answer them: none, copy, generic (a move
// inside the application).
inline constexpr int DragOperationNone = 0;
inline constexpr int DragOperationCopy = 1;
inline constexpr int DragOperationLink = 2;
inline constexpr int DragOperationGeneric = 4;
inline constexpr int DragOperationMove = 16;

// Between the operation codes and Qt's drop actions: generic and move are
// Qt's move, copy its copy, link its link.
Qt::DropActions dropActionsForOperationMask(int mask);
Qt::DropAction dropActionForOperation(int operation);
int operationForDropAction(Qt::DropAction action);
// What a drag from elsewhere offers, as a mask: Qt's move counts as generic
// and move.
int operationMaskForDropActions(Qt::DropActions actions);

// One drag as its source starts it. The data passes to whoever runs the
// drag; the hot spot is the pointer's place in the image, in points.
struct DragRequest {
    QWidget *source = nullptr;
    std::unique_ptr<QMimeData> data;
    QImage image;
    QPoint hotSpot;
    int allowedOperations = DragOperationNone;
};

// Runs one drag to its end and answers the operation the target performed
// (none when refused). The drag loop runs the event loop: the source may be
// gone when it returns. Tests install their own runner, which plays the
// target's side synchronously.
class DragRunner {
public:
    virtual ~DragRunner() = default;
    virtual int runDrag(DragRequest &request) = 0;
};

// Qt's drag loop.
class SystemDragRunner final : public DragRunner {
public:
    int runDrag(DragRequest &request) override;
};

// Runs the drag with the installed runner, else the system's.
int runDrag(DragRequest request);

// Installs a runner for its lifetime.
using ScopedDragRunner = platform::ScopedInstall<DragRunner>;

} // namespace platform::ui
