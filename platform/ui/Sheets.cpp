/*
 * Attaches a widget to a top-level window as a window-modal child dialog, called a sheet, and
 * keeps one record for each sheet in a shared watcher. A sheet ends either through endSheet or
 * because its window is hidden. Ending drops the record, runs the completion (or hides the sheet),
 * gives the keys back to the window and posts WindowDidEndSheetNotification. Records whose widget
 * was destroyed are purged without any callback. attachedSheet also counts unrecorded child
 * windows that are visible, window-modal and not marked as ended.
 */
#include "platform/ui/Sheets.h"
#include "platform/ui/Window.h"

#include "platform/core/NotificationCenter.h"
#include "platform/ui/Window.h"


#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace platform::ui {

namespace {

// Set to true on an ended sheet that may still be visible, so attachedSheet's scan of the children
// no longer counts it.
const char *const EndedSheetProperty = "lovoEndedSheet";

// The QPointers go null when a widget is destroyed; purge drops records on exactly that.
struct Record {
    QPointer<QWidget> window;
    QPointer<QWidget> sheet;
    SheetCompletion didEnd;
};

// Watches windows with sheets: hiding or closing a window ends its sheet.
class SheetWatcher : public QObject {
public:
    std::vector<Record> records;

    static SheetWatcher &shared()
    {
        // Created on first use and shared by all sheets; it is both the event filter and the
        // context object of the destroyed connections.
        static SheetWatcher watcher;
        return watcher;
    }

    void purge()
    {
        std::erase_if(records, [](const Record &r) { return !r.window || !r.sheet; });
    }

    Record *find(const QWidget *sheet, const QWidget *window)
    {
        // Purges first, so a record with a destroyed widget is never returned. The pointer stays
        // valid only until records changes.
        purge();
        for (Record &r : records) {
            if ((sheet && r.sheet == sheet) || (window && r.window == window))
                return &r;
        }
        return nullptr;
    }

    void end(QWidget *sheet, int returnCode)
    {
        Record *record = find(sheet, nullptr);
        if (!record)
            return;
        // Copied out before the erase, because erase_if invalidates record.
        QPointer<QWidget> window = record->window;
        QPointer<QWidget> ended = record->sheet;
        SheetCompletion didEnd = std::move(record->didEnd);
        std::erase_if(records, [&](const Record &r) { return r.sheet == ended; });
        // The filter is removed only when no other record for this window remains.
        if (window && !attachedSheetOfOthers(window))
            window->removeEventFilter(this);
        // Detached: until its owner orders it out it is no longer the window's
        // sheet. (Its modality stays: changing that of a visible window leaves
        // the window system's modal list stale.)
        if (ended)
            ended->setProperty(EndedSheetProperty, true);
        // Read before didEnd runs, because the completion may hide the sheet and change which
        // window is active.
        const bool wasActive = ended && QApplication::activeWindow() == ended;
        if (didEnd)
            didEnd(returnCode);
        else if (ended)
            ended->hide();
        // The window takes the keys again once its sheet has gone.
        if (wasActive && window && window->isVisible() && QApplication::activeWindow() != window)
            window->activateWindow();
        if (Window *platformWindow = window ? Window::forWidget(window) : nullptr)
            NotificationCenter::defaultCenter().post(WindowDidEndSheetNotification, platformWindow);
    }

    bool attachedSheetOfOthers(const QWidget *window)
    {
        for (const Record &r : records) {
            if (r.window == window && r.sheet)
                return true;
        }
        return false;
    }

    // Always returns false, so the hide event still reaches the window.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide) {
            auto *window = qobject_cast<QWidget *>(watched);
            // A minimised window gets a hide event too, but stays visible.
            if (window && !window->isVisible()) {
                if (Record *record = find(nullptr, window))
                    end(record->sheet, ModalResponseAbort);
            }
        }
        return false;
    }
};

} // namespace

bool attachSheet(QWidget *sheet, QWidget *window, SheetCompletion didEnd)
{
    // Refuses null widgets, a sheet equal to its window, a window that already has a sheet, and a
    // widget that is already a sheet.
    if (!sheet || !window || sheet == window || attachedSheet(window) || sheetParent(sheet))
        return false;
    window = window->window();
    SheetWatcher &watcher = SheetWatcher::shared();
    // Modality may only change while hidden.
    sheet->hide();
    // Keeps the sheet's other window flags but forces the type to Qt::Dialog.
    const Qt::WindowFlags flags = (sheet->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog;
    if (sheet->parentWidget() != window || !sheet->isWindow())
        sheet->setParent(window, flags);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->adjustSize();
    const QRect frame = window->geometry();
    // At the top middle, unless the window's delegate places it (window
    // coordinates, y down).
    QRectF place((frame.width() - sheet->width()) / 2, 0, sheet->width(), sheet->height());
    if (Window *platformWindow = Window::forWidget(window); platformWindow && platformWindow->delegate())
        place = platformWindow->delegate()->windowWillPositionSheet(platformWindow, place);
    sheet->move(frame.x() + int(place.x()), frame.y() + int(place.y()));
    sheet->setProperty(EndedSheetProperty, false);
    watcher.records.push_back(Record{window, sheet, std::move(didEnd)});
    window->installEventFilter(&watcher);
    // The record goes with either widget; no callback after that.
    QObject::connect(sheet, &QObject::destroyed, &watcher, [] { SheetWatcher::shared().purge(); });
    QObject::connect(window, &QObject::destroyed, &watcher, [] { SheetWatcher::shared().purge(); });
    sheet->show();
    sheet->raise();
    return true;
}

void endSheet(QWidget *sheet, int returnCode)
{
    if (sheet)
        SheetWatcher::shared().end(sheet, returnCode);
}

QWidget *attachedSheet(QWidget *window)
{
    if (!window)
        return nullptr;
    window = window->window();
    if (Record *record = SheetWatcher::shared().find(nullptr, window))
        return record->sheet;
    // An unrecorded child counts too, but only when it is a visible top-level window with window
    // modality that has not been marked as ended.
    const auto isSheet = [](const QWidget *widget) {
        return widget && widget->isWindow() && widget->isVisible() && !widget->property(EndedSheetProperty).toBool();
    };
    for (QObject *child : window->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (isSheet(widget) && widget->windowModality() == Qt::WindowModal)
            return widget;
    }
    return nullptr;
}

QWidget *sheetParent(QWidget *sheet)
{
    if (!sheet)
        return nullptr;
    if (Record *record = SheetWatcher::shared().find(sheet, nullptr))
        return record->window;
    // Only recorded sheets have a parent here; any other widget gives null.
    return nullptr;
}

} // namespace platform::ui
