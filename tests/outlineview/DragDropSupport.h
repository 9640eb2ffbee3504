#pragma once

// Drags in tests: a drag runner that records what a view starts and plays the
// target's side synchronously, and synthetic Qt drag events sent to a view.

#include "TreeViewSupport.h"

#include "platform/ui/DragSession.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>

#include <functional>

namespace dndtest {

using namespace treetest;

inline constexpr Qt::DropActions CopyOrMove = Qt::CopyAction | Qt::MoveAction;

// Drag events on one view, at points in the view's coordinates.
struct Target {
    QNTreeView &view;
    const QMimeData *data;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    Qt::DropActions actions = CopyOrMove;

    QPointF widgetPoint(const QPointF &p) const { return view.convertPointToWidget(p); }

    // Whether the view took the enter.
    bool enter(const QPointF &p)
    {
        QDragEnterEvent event(widgetPoint(p).toPoint(), actions, data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }
    // The proposed action; Ignore when the move was refused.
    Qt::DropAction move(const QPointF &p)
    {
        QDragMoveEvent event(widgetPoint(p).toPoint(), actions, data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    }
    Qt::DropAction drop(const QPointF &p)
    {
        QDropEvent event(widgetPoint(p), actions, data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    }
    void leave()
    {
        QDragLeaveEvent event;
        QApplication::sendEvent(&view, &event);
    }
    // Enter and move there, then drop.
    Qt::DropAction dropAt(const QPointF &p)
    {
        enter(p);
        move(p);
        return drop(p);
    }
};

// Records each drag it is asked to run and answers what the script answers
// (none without one).
struct FakeDragRunner : platform::ui::DragRunner {
    int runs = 0;
    QImage image;
    QPoint hotSpot;
    int allowed = 0;
    QStringList formats;
    QString text;
    std::function<int(platform::ui::DragRequest &)> script;

    int runDrag(platform::ui::DragRequest &request) override
    {
        ++runs;
        image = request.image;
        hotSpot = request.hotSpot;
        allowed = request.allowedOperations;
        formats = request.data ? request.data->formats() : QStringList();
        text = request.data ? request.data->text() : QString();
        return script ? script(request) : platform::ui::DragOperationNone;
    }
};

// The operation code the source hears for a drop action.
inline int operationOf(Qt::DropAction action) { return platform::ui::operationForDropAction(action); }

// A view in a window whose drags and drops go through the fake runner.
struct DragView {
    ViewFixture fixture;
    Windowed windowed;

    explicit DragView(Doc &doc, Kind kind = Kind::Tree, double columnWidth = 200)
        : fixture(doc, kind, columnWidth), windowed(fixture)
    {
        view().registerForDraggedTypes(doc.ds.draggedTypesToRegister());
        // A highlight colour no cell uses, so the indicator is easy to find.
        QPalette palette = view().palette();
        palette.setColor(QPalette::Highlight, QColor(255, 0, 0));
        view().setPalette(palette);
    }
    QNTreeView &view() { return *fixture.view; }
    QRectF frameOf(const char *name)
    {
        const auto [column, index] = fixture.cellOf(name);
        return view().frameOfCellAtColumnIndex(column, index);
    }
    QString nameOf(const QNNodeRef &item) const
    {
        return item ? QNNode::textOfValue(item->dataForKey(QStringLiteral("title"))) : QStringLiteral("<none>");
    }

    void press(const QPointF &p, platform::ModifierFlags flags = 0)
    {
        windowed.window->sendEvent(
            platform::ui::Event::mouseEvent(platform::EventType::LeftMouseDown, p - windowed.host.origin, flags),
            &view());
    }
    void dragTo(const QPointF &p, platform::ModifierFlags flags = 0)
    {
        windowed.window->sendEvent(
            platform::ui::Event::mouseEvent(platform::EventType::LeftMouseDragged, p - windowed.host.origin, flags),
            &view());
    }
    // The view as it is drawn now, 600 x 400 points from the top left.
    QImage render()
    {
        QImage image(600, 400, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        view().renderRect(painter, QRectF(0, 0, 600, 400));
        return image;
    }
};

// Pixels of the rectangle in the indicator's red.
inline int redPixels(const QImage &image, const QRectF &rect)
{
    int red = 0;
    const QRect r = rect.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 90 && c.blue() < 90)
                ++red;
        }
    return red;
}

} // namespace dndtest
