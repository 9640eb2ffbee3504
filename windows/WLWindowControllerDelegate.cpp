// The window's own commands and delegate answers: zoom, full screen, the
// toolbar's visibility, sheet placement and first-responder changes.

#include "windows/WLWindowController.h"

#include "outlineview/QNScrollView.h"
#include "outlineview/QNTableColumnBase.h"
#include "outlineview/QNTableView.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"
#include "windows/QNToolbarController.h"
#include "windows/WLWindow.h"
#include "platform/ui/Sheets.h"

#include <QAction>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QScrollBar>

#include <cmath>

using platform::ui::Sender;

void WLWindowController::registerWindowActions()
{
    // Each action name maps to the window's own handler; validateWindowMenuItem answers for the
    // same four names.
    addAction(QStringLiteral("performZoom:"), [this](const Sender &) { performZoom(); });
    addAction(QStringLiteral("toggleFullScreen:"), [this](const Sender &) { toggleFullScreen(); });
    addAction(QStringLiteral("toggleToolbarShown:"), [this](const Sender &) { toggleToolbarShown(); });
    addAction(QStringLiteral("runToolbarCustomizationPalette:"),
              [this](const Sender &) { runToolbarCustomizationPalette(); });
}

namespace {
bool hasSheet(WLWindowController *controller)
{
    // A sheet counts only once the window is loaded; attachedSheet is not asked before that.
    return controller->isWindowLoaded() && platform::ui::attachedSheet(controller->window());
}
} // namespace

std::optional<bool> WLWindowController::validateWindowMenuItem(QAction *item)
{
    const QString action = platform::ui::itemAction(item);
    if (action == QLatin1String("toggleToolbarShown:")) {
        // The title follows whether the toolbar is hidden, but the item is enabled only by
        // m_toolbar existing.
        const bool shown = m_toolbar && !m_toolbar->isHidden();
        item->setText(shown ? QStringLiteral("Hide Toolbar") : QStringLiteral("Show Toolbar"));
        return m_toolbar != nullptr;
    }
    if (action == QLatin1String("toggleFullScreen:")) {
        // The title follows full-screen state, and the item is enabled whenever the window is
        // loaded.
        const bool full = isWindowLoaded() && window()->isFullScreen();
        item->setText(full ? QStringLiteral("Exit Full Screen") : QStringLiteral("Enter Full Screen"));
        return isWindowLoaded();
    }
    if (action == QLatin1String("runToolbarCustomizationPalette:"))
        return m_qnToolbarController && !m_customizationPaletteRunning && !hasSheet(this);
    if (action == QLatin1String("performZoom:"))
        return isWindowLoaded() && !window()->isFullScreen();
    // Any other action gets nullopt, meaning no answer from here.
    return std::nullopt;
}

void WLWindowController::setTag(qint64 tag)
{
    // An unchanged tag posts nothing.
    if (tag == m_tag)
        return;
    m_tag = tag;
    // The record of the tag is written by whoever keeps restorable state.
    platform::NotificationCenter::defaultCenter().post(WLWindowControllerDidInvalidateRestorableStateNotification, this);
}

QVariantMap WLWindowController::windowWillEncodeRestorableState() const
{
    // A tag of zero or below stores nothing, so only windows with a positive tag get a record.
    if (m_tag <= 0)
        return {};
    return {{RestorableStateTagKey, m_tag}};
}

void WLWindowController::windowDidDecodeRestorableState(const QVariantMap &)
{
    // The document controller matches the tag; nothing else is kept per window.
}

// ---- Zoom

WLWindowFrames::ZoomMeasure WLWindowController::zoomMeasure()
{
    WLWindowFrames::ZoomMeasure measure;
    QMainWindow *shown = isWindowLoaded() ? window() : nullptr;
    auto *view = qobject_cast<QNTableView *>(mainView());
    QNScrollView *scroll = view ? view->enclosingScrollView() : nullptr;
    // Without a loaded window, a table view, its scroll view or its clip view, contentHeight is
    // NaN and the other fields keep their defaults.
    if (!shown || !view || !scroll || !scroll->contentView()) {
        measure.contentHeight = std::nan("");
        return measure;
    }
    // Width fitting is measured only for the tree view; for the list view only the height is
    // measured.
    measure.fitWidth = view == treeView();
    if (measure.fitWidth) {
        const std::int64_t columns = view->numberOfColumns();
        // With fewer than two columns the part left of the last one is empty.
        const QRectF beforeLast = view->rectOfColumn(columns - 2);
        measure.columnsWidth =
            columns >= 2 ? beforeLast.x() + beforeLast.width() - view->bounds().x() : 0.0;
        const auto all = view->tableColumns();
        measure.lastColumnMinWidth = all.empty() || !all.back() ? 0.0 : all.back()->minWidth();
    }
    const QRectF region = view->regionRect();
    // The height reaches the bottom edge of the region, plus QNTableView::spaceHeight().
    measure.contentHeight = region.y() + region.height() + QNTableView::spaceHeight();

    // What the window adds around the area the outline shows in.
    const QRect outer = WLWindowFrames::toQtGeometry(WLWindowFrames::frameOfWindow(shown),
                                                     WLScreens::current().screens())
                            .toAlignedRect();
    const QSize clip = scroll->contentView()->size();
    // chrome is the outer frame minus the clip view; for example, an 800x600 frame around a
    // 780x520 clip gives 20x80.
    QSizeF chrome(outer.width() - clip.width(), outer.height() - clip.height());
    // The tree view leaves room for a horizontal scroller even when none shows.
    if (measure.fitWidth && !scroll->hasHorizontalScroller() && scroll->horizontalScroller())
        chrome.rheight() += scroll->horizontalScroller()->sizeHint().height();
    measure.chrome = chrome;
    return measure;
}

QRectF WLWindowController::zoomedFrame(const QRectF &defaultFrame)
{
    // Uses window() directly; the callers in this file check isWindowLoaded first.
    QMainWindow *shown = window();
    const QRectF frame = WLWindowFrames::frameOfWindow(shown);
    const QSize minimum = shown->minimumSize();
    const QRectF outer = WLWindowFrames::toQtGeometry(frame, WLScreens::current().screens());
    // The minimum size is the client area's: add the decorations.
    const QSizeF decorations(outer.width() - shown->width(), outer.height() - shown->height());
    // An empty minimum passes an empty QSizeF; otherwise the client minimum plus decorations
    // becomes the frame minimum.
    const QSizeF minSize = minimum.isEmpty() ? QSizeF() : QSizeF(minimum) + decorations;
    return WLWindowFrames::zoomedFrame(zoomMeasure(), frame, minSize, defaultFrame, WLScreens::current().screens());
}

QRectF WLWindowController::defaultZoomFrame()
{
    // The visible frame of the screen holding most of the window.
    const QList<WLScreen> screens = WLScreens::current().screens();
    // With no screens the result is an empty rect.
    if (screens.isEmpty())
        return QRectF();
    const QRectF frame = WLWindowFrames::frameOfWindow(window());
    // The first screen wins when the window overlaps none. Only a strictly larger area replaces
    // the best, so ties keep the earlier screen.
    const WLScreen *best = &screens.first();
    double most = 0;
    for (const WLScreen &screen : screens) {
        const QRectF overlap = screen.visibleFrame.intersected(frame);
        const double area = overlap.width() * overlap.height();
        if (area > most) {
            most = area;
            best = &screen;
        }
    }
    return best->visibleFrame;
}

void WLWindowController::performZoom()
{
    if (!isWindowLoaded())
        return;
    QMainWindow *shown = window();
    if (shown->isFullScreen())
        return;
    const QRectF current = WLWindowFrames::frameOfWindow(shown);
    // Two frames count as the same when each of x, y, width and height is within one unit.
    auto near = [](const QRectF &a, const QRectF &b) {
        return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1 && std::abs(a.width() - b.width()) <= 1
               && std::abs(a.height() - b.height()) <= 1;
    };
    // Zoom again on a window still at its zoomed frame: back to the user's.
    if (m_zoomedFrame && m_userFrame && near(current, *m_zoomedFrame)) {
        const QRectF back = *m_userFrame;
        // Both stored frames are cleared, so the next zoom starts from the frame the user has
        // then.
        m_zoomedFrame.reset();
        m_userFrame.reset();
        WLWindowFrames::applyFrame(shown, back);
        return;
    }
    const QRectF zoomed = zoomedFrame(defaultZoomFrame());
    // Already at the zoomed frame: nothing is stored or applied, so any earlier user frame is
    // kept.
    if (near(current, zoomed))
        return;
    // The frame before zooming is saved so that a second zoom can return to it.
    m_userFrame = current;
    m_zoomedFrame = zoomed;
    WLWindowFrames::applyFrame(shown, zoomed);
}

void WLWindowController::toggleFullScreen()
{
    if (!isWindowLoaded())
        return;
    QMainWindow *shown = window();
    if (shown->isFullScreen()) {
        // Leaving full screen restores maximized or normal, according to what was saved on entry.
        if (m_wasMaximizedBeforeFullScreen)
            shown->showMaximized();
        else
            shown->showNormal();
    } else {
        m_wasMaximizedBeforeFullScreen = shown->isMaximized();
        // The full-screen size is the one the screen proposes.
        shown->showFullScreen();
    }
}

void WLWindowController::toggleToolbarShown()
{
    // The toolbar controller's toolbar takes precedence over m_toolbar when both exist.
    if (m_qnToolbarController)
        m_qnToolbarController->toolbar()->setVisible(!m_qnToolbarController->toolbar()->isVisible());
    else if (m_toolbar)
        m_toolbar->setVisible(m_toolbar->isHidden());
}

void WLWindowController::runToolbarCustomizationPalette()
{
    if (m_qnToolbarController && isWindowLoaded())
        m_qnToolbarController->runCustomizationPalette();
}

// ---- The version browser

QSizeF WLWindowController::windowWillResizeForVersionBrowser(platform::ui::Window *, const QSizeF &maxPreferredSize,
                                                             const QSizeF &maxAllowedSize)
{
    if (!isWindowLoaded())
        return maxPreferredSize;
    const QRectF frame = WLWindowFrames::frameOfWindow(window());
    const QRectF zoomed = zoomedFrame(frame);
    return WLWindowFrames::versionBrowserSize(frame.size(), zoomed.size(), maxPreferredSize, maxAllowedSize);
}

void WLWindowController::windowWillEnterVersionBrowser(platform::ui::Window *window)
{
    // Snapshot restoration is off while the version browser shows and is turned back on when it
    // exits.
    if (window)
        window->disableSnapshotRestoration();
}

void WLWindowController::windowDidExitVersionBrowser(platform::ui::Window *window)
{
    if (window)
        window->enableSnapshotRestoration();
}

// ---- Sheets and first responder

QRectF WLWindowController::positionForSheet(const QRectF &proposed) const
{
    QRectF rect = proposed;
    // Without a tab bar or a loaded window the proposed rect comes back unchanged.
    if (!m_tabBarView || !isWindowLoaded())
        return rect;
    QMainWindow *shown = const_cast<WLWindowController *>(this)->window();
    if (isToolbarCustomizationPaletteRunning()) {
        // The palette hangs from the content's top: the sheet goes there too.
        if (QWidget *content = shown->centralWidget())
            rect.moveTop(content->mapTo(shown, QPoint(0, 0)).y());
        return rect;
    }
    // One point below the tab bar (window coordinates, y down).
    const QPoint barTop = m_tabBarView->mapTo(shown, QPoint(0, 0));
    // Example: a tab bar whose top is at y=30 and whose height is 24 puts the sheet's top at 55.
    rect.moveTop(barTop.y() + m_tabBarView->height() + 1);
    return rect;
}

void WLWindowController::windowDidMakeFirstResponder(platform::ui::Window *, platform::ui::Responder *responder)
{
    QWidget *view = mainView();
    auto *viewResponder = dynamic_cast<platform::ui::Responder *>(view);
    auto *editor = dynamic_cast<platform::ui::Responder *>(m_fieldEditor.data());
    // Only focus moving to the main view or to this window's field editor calls careForUndoAction;
    // any other responder is ignored.
    if (responder && ((viewResponder && responder == viewResponder) || (editor && responder == editor)))
        careForUndoAction();
}
