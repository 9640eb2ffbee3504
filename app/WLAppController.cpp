/*
 * Builds the application's main menu from tables of menu lines, runs the launch sequence and
 * serves the preferences and home page commands. The first controller made is kept in a file-level
 * pointer and registered as the responder chain's application delegate; during launch it also
 * becomes the exception handler's delegate, and the destructor undoes each registration only if it
 * still points at this object. launch fixes the order of the steps: load the menu,
 * applicationWillFinishLaunching, restoreApplicationState, open the named files,
 * applicationDidFinishLaunching, maybe an untitled document, then finishRestoration with its
 * alert. Later launches are taken between these steps and handled once launch returns.
 * writeSnapshot writes a JSON description of the visible windows and open menus, and optionally a
 * PNG of each window, using the describe helpers in the anonymous namespace.
 */
#include "app/QNFindPanelController.h"
#include "app/WLAppController.h"
#include "platform/document/SavedVersions.h"
#include "platform/ui/StateRestoration.h"

#include "app/WLExportAccessoryViewController.h"
#include "app/WLTextImportPreview.h"
#include "platform/ui/PopUpButton.h"

#include "app/WLDocumentController.h"
#include "app/WLPrefController.h"
#include "editing/WLSpellingPanel.h"
#include "windows/QNToolbarController.h"
#include "windows/VYRTabBarView.h"
#include "windows/VYRTabViewBase.h"
#include "windows/WLWindowController.h"
#include "windows/WLWindow.h"
#include "model/QNExceptionController.h"
#include "model/WLUIString.h"
#include "outlineview/QNTableColumnBase.h"
#include "outlineview/QNTableScrollHost.h"
#include "outlineview/QNTreeCellCore.h"
#include "outlineview/QNTreeView.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Exception.h"
#include "platform/core/Instance.h"
#include "platform/core/LaunchNotes.h"
#include "platform/core/Log.h"
#include "platform/single/SingleInstance.h"
#include "platform/settings/DefaultsController.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Display.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/FontManager.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowResources.h"
#include "platform/ui/VersionBrowser.h"
#include "platform/ui/Beep.h"
#include <QListWidget>

#include <QApplication>
#include <algorithm>
#include <QDesktopServices>
#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QThread>
#include <QToolBar>
#include <QWidget>
#include <QWindow>

// Key under which registerResources registers the menu builder and loadMainMenu loads it; the
// built menu also takes it as its object name.
const QString WLAppController::MainMenuResource = QStringLiteral("MainMenu");

namespace {

// Set only by the first controller constructed; a later one leaves it alone, and the destructor
// clears it only when it still points at the object being destroyed.
WLAppController *g_shared = nullptr;

// A function-local static, so the hook exists on first use whatever the order of static
// initialisation; while it is empty, openHomeWebSite uses QDesktopServices instead.
WLAppController::URLOpener &urlOpener()
{
    static WLAppController::URLOpener opener;
    return opener;
}

// Same pattern as the opener; while the describer is empty, writeSnapshot adds nothing of its own
// to each window's description.
WLAppController::WindowDescriber &windowDescriber()
{
    static WLAppController::WindowDescriber describer;
    return describer;
}

// Writes the four fields under fixed keys; the empty rect that toWindow returns for a hidden cell
// comes out as zeros.
QJsonObject jsonRect(const QRectF &rect)
{
    return QJsonObject{{QStringLiteral("x"), rect.x()},
                       {QStringLiteral("y"), rect.y()},
                       {QStringLiteral("width"), rect.width()},
                       {QStringLiteral("height"), rect.height()}};
}

// The cells the outline view shows, as it draws them: each cell's title, its
// frame, title and label cap rectangles (window coordinates, cut to what is
// visible) and its label colour. Diagnostic only: a huge outline lists no
// more than the visible rows, and long titles are cut.
QJsonArray describeVisibleCells(QNTableView *view, QWidget *window)
{
    // Titles longer than this are cut to their first 200 characters.
    constexpr int MaxTitleLength = 200;
    QJsonArray cells;
    const QRectF visible = view->visibleRect();
    // Only the columns that meet the visible rect are walked; when none is found or the range is
    // empty, the array stays empty.
    const platform::Range columns = view->columnsInRect(visible);
    if (columns.isNotFound() || columns.length <= 0)
        return cells;
    // Clips a rect in view coordinates to the visible area, converts it to the view's widget, then
    // maps its top-left into the window; a rect wholly outside the visible area gives an empty
    // rect.
    auto toWindow = [&](const QRectF &rect) {
        const QRectF shown = rect.intersected(visible);
        if (shown.isEmpty())
            return QRectF();
        const QRectF inWidget = view->convertRectToWidget(shown);
        return QRectF(view->mapTo(window, inWidget.topLeft()), inWidget.size());
    };
    for (std::int64_t column = columns.location; column < columns.end(); ++column) {
        // The rows of this column that meet the visible rect; a column with none is skipped
        // without output.
        const platform::Range indexes = view->indexesInRectInColumn(visible, column);
        if (indexes.isNotFound())
            continue;
        QNTableColumnBase *tableColumn = view->tableColumnAtIndex(column);
        for (std::int64_t index = indexes.location; index < indexes.end(); ++index) {
            // A row with no prepared cell, or whose cell is not a tree cell, is left out of the
            // output.
            std::shared_ptr<QNMeasuringCell> prepared = view->preparedCellAtColumnIndex(column, index);
            auto *cell = prepared ? dynamic_cast<QNTreeCellCore *>(prepared->cell()) : nullptr;
            if (!cell)
                continue;
            // Before reading, the cell is detached from any control view and, when the view has a
            // delegate, handed to willDisplayCell, so the title, label colour and check state read
            // below are set up as for drawing.
            cell->setControlView(nullptr);
            if (view->delegate())
                view->delegate()->willDisplayCellForTableColumnIndex(view, cell, tableColumn, index);
            // The cell's frame in view coordinates; the title, cap and check box rects are all
            // derived from it before going through toWindow.
            const QRectF frame = view->frameOfCellAtColumnIndex(column, index);
            QJsonObject description{{QStringLiteral("column"), qint64(column)},
                                    {QStringLiteral("index"), qint64(index)},
                                    {QStringLiteral("title"), cell->stringValue().left(MaxTitleLength)},
                                    {QStringLiteral("frame"), jsonRect(toWindow(frame))},
                                    {QStringLiteral("titleRect"), jsonRect(toWindow(cell->textRectWithFrame(frame)))},
                                    {QStringLiteral("capRect"), jsonRect(toWindow(cell->imageRectWithFrame(frame)))}};
            // A cell without a label colour has no labelColor key; otherwise the colour is written
            // as a hex name.
            if (!cell->labelColor().isNull())
                description.insert(QStringLiteral("labelColor"), cell->labelColor().toQColor().name());
            // The check box rect appears only when the cell shows a box and its state is not the
            // no-box state.
            if (cell->isShowCheckBox() && cell->checkState() != QNTreeCellCore::CheckStateNoBox)
                description.insert(QStringLiteral("checkBoxRect"), jsonRect(toWindow(cell->checkBoxRectWithFrame(frame))));
            cells.append(description);
        }
    }
    return cells;
}

// A window in the version browser, and the browser's own controls in the version's window
// (where a user clicks each: its centre in window coordinates).
void describeVersionBrowser(QWidget *window, QJsonObject &description)
{
    using platform::ui::VersionBrowser;
    // Only a widget with a platform window gets the inVersionBrowser flag: true when a version
    // browser holds that window.
    if (platform::ui::Window *shown = platform::ui::Window::forWidget(window))
        description.insert(QStringLiteral("inVersionBrowser"), VersionBrowser::forWindow(shown) != nullptr);
    // Looks for a browser whose controls sit in this window; without one, nothing more is added.
    VersionBrowser *browser = VersionBrowser::forViewingWindow(window);
    if (!browser)
        return;
    // Each control is written at its centre mapped into window coordinates, with whether it is
    // enabled.
    auto centre = [window](QWidget *widget) {
        const QPoint point = widget->mapTo(window, widget->rect().center());
        return QJsonObject{{QStringLiteral("x"), point.x()},
                           {QStringLiteral("y"), point.y()},
                           {QStringLiteral("enabled"), widget->isEnabled()}};
    };
    // The selected version's index, as the browser reports it.
    QJsonObject browsing{{QStringLiteral("selected"), browser->selectedIndex()}};
    if (browser->restoreButton())
        browsing.insert(QStringLiteral("Restore"), centre(browser->restoreButton()));
    if (browser->doneButton())
        browsing.insert(QStringLiteral("Done"), centre(browser->doneButton()));
    QJsonArray rows;
    // Each row's centre is mapped from the list's viewport, since visualItemRect is in viewport
    // coordinates, not the list's.
    if (QListWidget *list = browser->versionList()) {
        for (int row = 0; row < list->count(); ++row) {
            const QRect rect = list->visualItemRect(list->item(row));
            const QPoint point = list->viewport()->mapTo(window, rect.center());
            rows.append(QJsonObject{{QStringLiteral("label"), list->item(row)->text()},
                                    {QStringLiteral("x"), point.x()},
                                    {QStringLiteral("y"), point.y()}});
        }
    }
    // Written even when the browser has no list, then as an empty array.
    browsing.insert(QStringLiteral("versions"), rows);
    description.insert(QStringLiteral("versionBrowser"), browsing);
}

// Tabs in bar order with their titles, the selected tab and its view.
void describeDocumentWindow(QWidget *widget, QJsonObject &description, bool withOutline)
{
    // Only windows whose platform window has a WLWindowController are described; for any other
    // window the description is left unchanged.
    platform::ui::Window *platformWindow = platform::ui::Window::forWidget(widget);
    auto *controller = platformWindow ? dynamic_cast<WLWindowController *>(platformWindow->windowController()) : nullptr;
    if (!controller)
        return;
    // The controllers are sorted by the controller's own index for each, so the tabs array follows
    // bar order whatever order the list comes in.
    QList<WLWidgetController *> widgets = controller->widgetControllers();
    std::sort(widgets.begin(), widgets.end(), [controller](WLWidgetController *a, WLWidgetController *b) {
        return controller->indexForWidgetController(a) < controller->indexForWidgetController(b);
    });
    QJsonArray tabs;
    for (WLWidgetController *tab : widgets) {
        platform::ui::TabViewItem *item = controller->tabViewItemWithWidgetController(tab);
        // A tab with no tab view item gives an empty title, so positions in the array still match
        // the sorted tabs.
        tabs.append(item ? controller->titleForTabViewItem(controller->tabBarView(), item) : QString());
    }
    description.insert(QStringLiteral("tabs"), tabs);
    // What the tab bar itself shows, left to right.
    QJsonArray shownTabs;
    // Read from the bar's own item views, so it can be compared with tabs to see whether the bar
    // agrees with the controllers.
    if (VYRTabBarView *bar = controller->tabBarView())
        for (VYRTabViewBase *tab : bar->itemViews())
            shownTabs.append(tab->title());
    description.insert(QStringLiteral("shownTabTitles"), shownTabs);
    // The controller's tag, which also forms each window's restoration identifier in
    // writeRestorableState.
    description.insert(QStringLiteral("tag"), controller->tag());
    // The frame it comes back at (platform form) and its state.
    description.insert(QStringLiteral("normalFrame"), jsonRect(WLWindowFrames::normalFrameOfWindow(widget)));
    description.insert(QStringLiteral("maximized"), widget->isMaximized());
    description.insert(QStringLiteral("minimized"), widget->isMinimized());
    description.insert(QStringLiteral("fullScreen"), widget->isFullScreen());
    description.insert(QStringLiteral("active"), widget->isActiveWindow());
    // A sheet on it (a progress panel, a save panel): keys go there meanwhile.
    description.insert(QStringLiteral("sheet"), platform::ui::attachedSheet(widget) != nullptr);
    description.insert(QStringLiteral("editing"), controller->isInEditing());
    // The notice key is written only for a WLWindow whose notice text is non-empty.
    if (auto *window = qobject_cast<WLWindow *>(widget); window && !window->noticeText().isEmpty())
        description.insert(QStringLiteral("notice"), window->noticeText());
    // The toolbar: where it shows (window coordinates) and its arrangement.
    if (QToolBar *bar = controller->toolbarController()) {
        // The toolbar's rect is its origin mapped into the window, with its own size.
        QJsonObject toolbar{{QStringLiteral("visible"), bar->isVisible()},
                            {QStringLiteral("rect"), jsonRect(QRectF(bar->mapTo(widget, QPoint(0, 0)), bar->size()))}};
        // Item identifiers and modes are added only when the window has a QNToolbarController with
        // a toolbar.
        if (QNToolbarController *items = controller->qnToolbarController(); items && items->toolbar()) {
            toolbar.insert(QStringLiteral("items"), QJsonArray::fromStringList(items->toolbar()->itemIdentifiers()));
            toolbar.insert(QStringLiteral("sizeMode"), items->toolbar()->sizeMode());
            toolbar.insert(QStringLiteral("displayMode"), items->toolbar()->displayMode());
        }
        description.insert(QStringLiteral("toolbar"), toolbar);
    }
    // The text in the window's field editor and its selection (what Find
    // and the spelling search select).
    if (platform::ui::FieldEditor *editor = controller->currentEditorOfMainView()) {
        // Both the text and the selected part are cut to 1000 characters, while location and
        // length stay whole; for "hello world" with location 5 and length 3, selected is " wo".
        const platform::Range selection = editor->selectedRange();
        const QString text = editor->string();
        description.insert(QStringLiteral("editor"),
                           QJsonObject{{QStringLiteral("string"), text.left(1000)},
                                       {QStringLiteral("selected"), text.mid(selection.location, selection.length).left(1000)},
                                       {QStringLiteral("location"), qint64(selection.location)},
                                       {QStringLiteral("length"), qint64(selection.length)}});
    }
    const quint64 selected = controller->selectedWidgetIndex();
    // The controller's NotFound becomes -1, so the JSON never holds that sentinel.
    description.insert(QStringLiteral("selectedTab"), selected == WLWindowController::NotFound ? -1 : qint64(selected));
    const quint64 view = controller->selectedView();
    // View 0 reads as list, 1 as tree, and any other value as none.
    description.insert(QStringLiteral("selectedView"),
                       view == 0 ? QStringLiteral("list") : view == 1 ? QStringLiteral("tree") : QStringLiteral("none"));
    WLWidgetController *tab = controller->selectedWidgetController();
    // An outline is described only when the selected tab has views and its main view is a
    // QNTableView.
    auto *outline = tab && tab->hasViews() ? qobject_cast<QNTableView *>(tab->mainView()) : nullptr;
    // withOutline is false while work is under way, and then cells and scroll state are left out.
    if (outline && withOutline) {
        description.insert(QStringLiteral("cells"), describeVisibleCells(outline, widget));
        // Where the outline is scrolled to, in its own coordinates, and how
        // far one line of scrolling (one wheel step is several) goes.
        QJsonObject scroll{{QStringLiteral("visibleRect"), jsonRect(outline->visibleRect())},
                           {QStringLiteral("wheelScrollLines"), QApplication::wheelScrollLines()}};
        // lineScroll is added only when the outline has a scroll host.
        if (QNTableScrollHost *host = outline->scrollHost())
            scroll.insert(QStringLiteral("lineScroll"), host->lineScroll());
        description.insert(QStringLiteral("outline"), scroll);
    }
}

// Adds a titled menu to the bar, tags its action and hooks it to be validated before it is shown;
// the top-level menus take tags 1 to 8.
QMenu *addMenu(QMenu *bar, const QString &title, int tag)
{
    QMenu *menu = bar->addMenu(title);
    platform::ui::setItemTag(menu->menuAction(), tag);
    platform::ui::validateMenuBeforeShowing(menu);
    return menu;
}

// A submenu that is validated before it shows, as the bar's menus are.
QMenu *addValidatedSubmenu(QMenu *menu, const QString &title, const QString &name = {}, int tag = 0)
{
    // Parented to the menu that holds it, so the submenu lives as long as that menu.
    auto *submenu = new QMenu(title, menu);
    // The name lets findChild reach the submenu later; an empty name leaves it unset.
    if (!name.isEmpty())
        submenu->setObjectName(name);
    // A zero tag leaves the submenu's action untagged.
    if (tag)
        platform::ui::setItemTag(submenu->menuAction(), tag);
    platform::ui::validateMenuBeforeShowing(submenu);
    menu->addMenu(submenu);
    return submenu;
}

// One line of a menu as the user reads it: an item, or a separator where it has no title.
struct MenuLine
{
    // A null title makes the line a separator, which is what a default-constructed MenuLine
    // (Separator) is.
    const char *title = nullptr;
    // The action name is a selector-style string ending in a colon, and responders match it to
    // their handlers.
    const char *action = nullptr;
    int tag = 0;
    QKeySequence keys = {};
    // Object name for findChild; loadMainMenu finds the items whose keys it replaces by these
    // names.
    const char *name = nullptr;
    // An explicit receiver for the item; null leaves routing to what makeMenuItem sets up.
    platform::ui::Responder *target = nullptr;
};

QAction *addItem(QMenu *menu, const MenuLine &line)
{
    // The title is read as UTF-8 so the ellipsis in titles survives; the action name is read as
    // Latin-1.
    QAction *item = platform::ui::makeMenuItem(QString::fromUtf8(line.title), QLatin1String(line.action), line.tag, menu);
    // An empty key sequence leaves the item without a shortcut.
    if (!line.keys.isEmpty())
        item->setShortcut(line.keys);
    if (line.name)
        item->setObjectName(QLatin1String(line.name));
    if (line.target)
        platform::ui::setItemTarget(item, line.target);
    menu->addAction(item);
    return item;
}

// Adds the lines in order, with a separator for each line that has no title.
void addLines(QMenu *menu, std::initializer_list<MenuLine> lines)
{
    for (const MenuLine &line : lines) {
        if (line.title)
            addItem(menu, line);
        else
            menu->addSeparator();
    }
}

using QKS = QKeySequence;
// A default MenuLine: null title, so addLines turns it into a separator.
const MenuLine Separator{};

void addFileMenu(QMenu *bar)
{
    // File menu, tag 1; its items take tag 0.
    QMenu *file = addMenu(bar, QStringLiteral("&File"), 1);
    addLines(file, {
        {"New", "newDocument:", 0, QKS::New},
        {"Open\u2026", "openDocument:", 0, QKS::Open},
        Separator,
        {"Close", "performClose:", 0, QKS::Close},
        {"Close Tab", "performCloseSelectedWidget:", 0, QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_W)},
        {"Save", "saveDocument:", 0, QKS::Save},
        {"Save As\u2026", "saveDocumentAs:", 0, QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {"E&xport\u2026", "saveDocumentTo:"},
    });
    // Revert To goes through addValidatedSubmenu, so it is validated like the bar's menus and can
    // be found by the name revertToMenu.
    addLines(addValidatedSubmenu(file, QStringLiteral("&Revert To"), QStringLiteral("revertToMenu")), {
        {"&Last Saved Version", "revertDocumentToSaved:"},
        {"&Browse All Versions\u2026", "browseDocumentVersions:"},
    });
    addLines(file, {
        Separator,
        {"Page Setup\u2026", "runPageLayout:", 0, QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
        {"Print\u2026", "printDocument:", 0, QKS::Print},
        {"Save as P&DF\u2026", "saveDocumentAsPDFTo:"},
        Separator,
        {"Preferences\u2026", "showPreferences:", 0, QKS(Qt::CTRL | Qt::Key_Comma)},
        {"Quit", "terminate:", 0, QKS(Qt::CTRL | Qt::Key_Q)},
    });
}

void addEditMenu(QMenu *bar)
{
    // Edit menu, tag 2; Duplicate, Delete, Copy, Cut and Paste take tags 101, 102, 1001, 1002 and
    // 1003.
    QMenu *edit = addMenu(bar, QStringLiteral("&Edit"), 2);
    // Find: the one find panel takes these whatever window is key.
    platform::ui::Responder *find = QNFindPanelController::menuTarget();
    addLines(edit, {
        {"Undo", "undo:", 0, QKS::Undo},
        {"Redo", "redo:", 0, QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        Separator,
        {"Cut", "cut:", 1002, QKS::Cut},
        {"Copy", "copy:", 1001, QKS::Copy},
        {"Paste", "paste:", 1003, QKS::Paste},
        {"Delete", "delete:", 102},
        {"Duplicate", "duplicateItem:", 101, QKS(Qt::CTRL | Qt::Key_D)},
        {"Select All", "selectAll:", 0, QKS::SelectAll},
        Separator,
        {"Find\u2026", "showFindPanel:", 0, QKS::Find, "findMenu", find},
        {"Find Next", "findNext:", 0, QKS(Qt::CTRL | Qt::Key_G), "findNextMenu", find},
        {"Find Previous", "findPrevious:", 0, QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_G), "findPreviousMenu", find},
    });
    // Spelling and substitutions: the window judges these by their action.
    addLines(edit->addMenu(QStringLiteral("S&pelling and Grammar")), {
        {"&Show Spelling and Grammar", "showGuessPanel:", 0, QKS(Qt::CTRL | Qt::Key_Colon)},
        {"Check &Document Now", "checkSpelling:", 0, QKS(Qt::CTRL | Qt::Key_Semicolon)},
        Separator,
        {"Check Spelling While Typing", "toggleContinuousSpellChecking:"},
        {"Check Grammar With Spelling", "toggleGrammarChecking:"},
        {"Correct Spelling Automatically", "toggleAutomaticSpellingCorrection:"},
    });
    addLines(edit->addMenu(QStringLiteral("Substit&utions")), {
        {"&Show Substitutions", "orderFrontSubstitutionsPanel:"},
        Separator,
        {"Replace in &Document", "checkTextInDocument:"},
        {"Replace in Se&lection", "checkTextInSelection:"},
        Separator,
        {"Smart Copy/Paste", "toggleSmartInsertDelete:"},
        {"Smart Quotes", "toggleAutomaticQuoteSubstitution:"},
        {"Smart Dashes", "toggleAutomaticDashSubstitution:"},
        {"Smart Links", "toggleAutomaticLinkDetection:"},
        {"Data Detectors", "toggleAutomaticDataDetection:"},
        {"Text Replacement", "toggleAutomaticTextReplacement:"},
    });
}

void addViewMenu(QMenu *bar)
{
    // The window's context menu copies the view menu's items up to the one tagged 403;
    // 405 and 406 change the document: unavailable in the version browser.
    addLines(addMenu(bar, QStringLiteral("&View"), 4), {
        {"As &List", "showListView:", 401},
        {"As Columns", "showTreeView:", 402},
        {"Show &Numbering", "toggleShowNumbering:", 403},
        {"Show Check Boxes", "toggleShowCheckBox:", 405},
        {"Numbering\u2026", "showNumberingSheet:", 406},
        {"Numbering from Preferences", "usePrefNumbering:"},
        Separator,
        {"Customize Toolbar\u2026", "runToolbarCustomizationPalette:", 0, {}, "customizeToolbarMenu"},
        {"Show Toolbar", "toggleToolbarShown:"},
    });
}

void addItemMenu(QMenu *bar)
{
    // Item menu, tag 5; Split and Merge take 103 and 104 beside Edit's 101 and 102, and Add and
    // Insert Item is named so that awakeFromNib can set its keys.
    addLines(addMenu(bar, QStringLiteral("&Item"), 5), {
        {"Edit Item", "editSelectedItem:", 501},
        {"Add Item", "addItem:", 502},
        {"Add and Insert Item", "addAndInsertItem:", 503, {}, "addAndInsertItemMenu"},
        {"Add Child", "addChild:", 504},
        {"Add Child in Outline Style", "addChildByOutlineStyle:", 505},
        {"Add Sibling of Parent", "addSiblingOfParent:", 506},
        Separator,
        {"Indent", "indentItem:", 507, QKS(Qt::CTRL | Qt::Key_BracketRight)},
        {"Outdent", "outdentItem:", 508, QKS(Qt::CTRL | Qt::Key_BracketLeft)},
        // Not Ctrl+Alt+arrows: desktops switch workspaces with those.
        {"Move Up", "moveUpItem:", 518, QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_Up)},
        {"Move Down", "moveDownItem:", 519, QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_Down)},
        Separator,
        {"Expand", "expandItem:", 509},
        {"Collapse", "collapseItem:", 510},
        {"Expand in Outline Style", "expandItemWithOutlineStyle:", 511},
        {"Expand Parent", "expandParent:", 514},
        {"Collapse Parent", "collapseParent:", 515},
        {"Expand Parent in Outline Style", "expandParentWithOutlineStyle:", 516},
        {"Show All Descendants", "showAllDescendants:", 517},
        {"Collapse All Descendants", "collaspeAllDescendants:", 522},
        {"Show All Items", "showAllItems:", 523},
        {"Collapse All Items", "collapseAllItems:", 524},
        Separator,
        {"Open in New Tab", "openItemInSeparateWidget:", 513},
        {"Add Item and Open in New Tab", "addItemAndOpenInATab:", 512},
        {"Split", "split:", 103},
        {"Merge", "merge:", 104},
    });
}

void addFormatMenu(QMenu *bar)
{
    // Format menu, tag 6.
    QMenu *format = addMenu(bar, QStringLiteral("F&ormat"), 6);
    // Item 61 holds the labels: 601 no label, 602 to 608 labels 1 to 7.
    QMenu *labels = addValidatedSubmenu(format, QStringLiteral("Label"), {}, 61);
    addLines(labels, {{"None", "setLabel:", 601, QKS(Qt::CTRL | Qt::Key_0)}});
    // Label i gets tag 601 + i and Ctrl with digit i; for i = 3 that is "Label 3", tag 604,
    // Ctrl+3, which relies on the digit key codes being consecutive from Qt::Key_0.
    for (int i = 1; i <= 7; ++i) {
        // The UTF-8 bytes are held in a named QByteArray because MenuLine keeps only a raw
        // pointer, which must stay valid until addItem has copied the title.
        const QByteArray title = QStringLiteral("Label %1").arg(i).toUtf8();
        addItem(labels, {title.constData(), "setLabel:", 601 + i, QKS(Qt::CTRL | (Qt::Key_0 + i))});
    }
    // Fonts and colours: the font manager takes the commands and sends
    // changeFont: and changeColor: to whoever shows the selection.
    using FM = platform::ui::FontManager;
    // The shared font manager receives the font and colour items aimed at it; Underline has no
    // target and goes through the usual routing.
    FM *fonts = &FM::sharedFontManager();
    addLines(addValidatedSubmenu(format, QStringLiteral("Font"), QStringLiteral("fontMenu")), {
        {"Show Fonts", "orderFrontFontPanel:", 0, QKS(Qt::CTRL | Qt::Key_T), "showFontsMenu", fonts},
        {"Bold", "addFontTrait:", FM::BoldTag, QKS::Bold, "boldMenu", fonts},
        {"Italic", "addFontTrait:", FM::ItalicTag, QKS::Italic, "italicMenu", fonts},
        {"Underline", "underline:", 0, QKS::Underline, "underlineMenu"},
        Separator,
        {"Bigger", "modifyFont:", FM::SizeUpTag, QKS::ZoomIn, "biggerMenu", fonts},
        {"Smaller", "modifyFont:", FM::SizeDownTag, QKS::ZoomOut, "smallerMenu", fonts},
        Separator,
        {"Show Colors", "orderFrontColorPanel:", 0, QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_C), "showColorsMenu", fonts},
    });
    // 609 and 610 change the document's labels: unavailable in the version browser.
    addLines(format, {
        Separator,
        {"Labels\u2026", "showLabelPanel:", 609},
        {"Labels from Preferences", "usePrefLabel:", 610},
        Separator,
        {"Show Note", "toggleNote:", 611, QKS(Qt::CTRL | Qt::Key_Apostrophe)},
        {"Edit Note", "editNote:", 0, QKS(Qt::CTRL | Qt::ALT | Qt::Key_Apostrophe)},
        {"Show All Notes", "toggleAllNotes:", 615, QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_Apostrophe)},
        Separator,
        {"Check", "toggleCheckState:", 614, QKS(Qt::CTRL | Qt::Key_K)},
        {"Show Check Box", "toggleShowCheckState:", 616},
        Separator,
        {"Make Plain Text", "toggleRich:", 0, QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_T)},
        {"Document Properties\u2026", "showDocumentProperty:", 0, QKS(Qt::CTRL | Qt::ALT | Qt::Key_I)},
    });
}

void addWindowMenu(QMenu *bar)
{
    // Window menu, tag 7; the Zoom and tab items are named so that loadMainMenu can find them.
    QMenu *window = addMenu(bar, QStringLiteral("&Window"), 7);
    addLines(window, {
        {"Zoom", "performZoom:", 0, {}, "zoomMenu"},
        Separator,
        {"Select Next Tab", "mySelectNextTabViewItem:", 701, {}, "selectNextTabViewItemMenu"},
        {"Select Previous Tab", "mySelectPrevTabViewItem:", 702, {}, "selectPrevTabViewItemMenu"},
    });
    // Named so that awakeFromNib can find this separator and keep it visible with the Full Screen
    // item.
    window->addSeparator()->setObjectName(QStringLiteral("separatorAboveFSMenu"));
    QAction *fullScreen = addItem(window, {"Full Screen", "toggleFullScreen:", 0, QKS::FullScreen, "fullScreenMenu"});
    // Desktops here agree on F11; the platform's own keys (if any) stay.
    QList<QKS> fullScreenKeys = QKS::keyBindings(QKS::FullScreen);
    if (!fullScreenKeys.contains(QKS(Qt::Key_F11)))
        fullScreenKeys.append(QKS(Qt::Key_F11));
    fullScreen->setShortcuts(fullScreenKeys);
}

} // namespace

// ---- Class initialisation and construction -----------------------------------

void WLAppController::initialize()
{
    // Sets up the user defaults through WLPrefController before anything reads them.
    WLPrefController::setupUserDefaults();
}

WLAppController::WLAppController()
{
    // Only the first controller becomes the shared one; shared() keeps answering with it until it
    // is destroyed.
    if (!g_shared)
        g_shared = this;
    // Registering as the application delegate lets the two actions below receive menu items that
    // name them.
    platform::ui::ResponderChain::setApplicationDelegate(this);
    // Maps the action names used in the File and Help menus to this controller's methods.
    addAction(QStringLiteral("showPreferences:"), [this](const platform::ui::Sender &) { showPreferences(); });
    addAction(QStringLiteral("openHomeWebSite:"), [this](const platform::ui::Sender &) { openHomeWebSite(); });
}

WLAppController::~WLAppController()
{
    // Later launches stop being served first, so none arrives while the rest is being torn down.
    stopServingLaterLaunches();
    auto &handler = platform::ExceptionHandler::defaultExceptionHandler();
    // Each global registration is cleared only when it still names this object, so one made since
    // by another object is kept.
    if (handler.delegate() == this)
        handler.setDelegate(nullptr);
    // Ends the restorable-state observation set up in applicationDidFinishLaunching before the
    // object it calls back into goes away.
    m_relay.reset();
    // The window controllers' main menu is cleared only when it is the menu owned here, which
    // m_mainMenu is about to free.
    if (m_mainMenu && WLWindowController::mainMenu() == m_mainMenu.get())
        WLWindowController::setMainMenu(nullptr);
    if (platform::ui::ResponderChain::applicationDelegate() == this)
        platform::ui::ResponderChain::setApplicationDelegate(nullptr);
    if (g_shared == this)
        g_shared = nullptr;
}

WLAppController *WLAppController::shared()
{
    // Null before the first controller is made and after that one is destroyed.
    return g_shared;
}

// ---- The main menu ---------------------------------------------------------

void WLAppController::populateMainMenu(QMenu *bar)
{
    // The menus appear in the bar in the order of these calls, with Help last under tag 8.
    addFileMenu(bar);
    addEditMenu(bar);
    addViewMenu(bar);
    addItemMenu(bar);
    addFormatMenu(bar);
    addWindowMenu(bar);
    addLines(addMenu(bar, QStringLiteral("&Help"), 8), {{"Lovo Home Page", "openHomeWebSite:"}});
}

void WLAppController::registerResources()
{
    // The builder is registered only once; later calls keep the first one, and each load builds a
    // new QMenu.
    if (!platform::ui::WindowResources::hasResource(MainMenuResource))
        platform::ui::WindowResources::registerBuilder(MainMenuResource, [] {
            auto bar = std::make_unique<QMenu>();
            bar->setObjectName(MainMenuResource);
            populateMainMenu(bar.get());
            return std::unique_ptr<QWidget>(std::move(bar));
        });
    // The other controllers' resources are registered on every call; whether a repeat matters is
    // left to them.
    WLDocumentController::registerResources();
    QNFindPanelController::registerResources();
    WLExportAccessoryViewController::registerResources();
}

void WLAppController::loadMainMenu()
{
    // A resource that cannot be loaded raises through QNExceptionController; a loaded one that is
    // not a QMenu raises too.
    std::unique_ptr<QWidget> loaded =
        platform::ui::WindowResources::loadOrRaise(MainMenuResource, &QNExceptionController::raiseWithString);
    auto *bar = qobject_cast<QMenu *>(loaded.get());
    if (!bar)
        QNExceptionController::raiseWithString(platform::ui::WindowResources::notLoadedReason(MainMenuResource));
    // The pointer is released only to hand the same object to m_mainMenu, which owns it from here
    // on.
    loaded.release();
    m_mainMenu.reset(bar);
    // These items are found by the object names given in the menu tables; one missing comes back
    // null, which awakeFromNib skips.
    m_addAndInsertItemMenu = bar->findChild<QAction *>(QStringLiteral("addAndInsertItemMenu"));
    m_selectNextTabViewItemMenu = bar->findChild<QAction *>(QStringLiteral("selectNextTabViewItemMenu"));
    m_selectPrevTabViewItemMenu = bar->findChild<QAction *>(QStringLiteral("selectPrevTabViewItemMenu"));
    m_fullScreenMenu = bar->findChild<QAction *>(QStringLiteral("fullScreenMenu"));
    m_separatorAboveFSMenu = bar->findChild<QAction *>(QStringLiteral("separatorAboveFSMenu"));
    // The menu is handed to the window controllers before awakeFromNib adjusts its items.
    WLWindowController::setMainMenu(bar);
    awakeFromNib();
}

void WLAppController::awakeFromNib()
{
    // Clears each found item's shortcut before setting the new one; the tables give these three
    // items no keys, and a null item is left alone.
    auto setKeys = [](QAction *item, const QKeySequence &keys) {
        if (!item)
            return;
        item->setShortcut(QKeySequence());
        item->setShortcut(keys);
    };
    // Shift+Return adds and inserts an item; Ctrl with a right or left brace moves between tabs.
    setKeys(m_addAndInsertItemMenu, QKeySequence(Qt::SHIFT | Qt::Key_Return));
    setKeys(m_selectNextTabViewItemMenu, QKeySequence(Qt::CTRL | Qt::Key_BraceRight));
    setKeys(m_selectPrevTabViewItemMenu, QKeySequence(Qt::CTRL | Qt::Key_BraceLeft));
    // Our windows can all go full screen: the item and its separator stay.
    if (m_separatorAboveFSMenu)
        m_separatorAboveFSMenu->setVisible(true);
    if (m_fullScreenMenu)
        m_fullScreenMenu->setVisible(true);
}

// ---- Launching ---------------------------------------------------------------

void WLAppController::applicationWillFinishLaunching()
{
    // Exceptions that escape events, delayed messages and actions are caught
    // by the application object and handed to the handler, which asks us.
    auto &handler = platform::ExceptionHandler::defaultExceptionHandler();
    // Installs the mask and this object as the delegate; the destructor removes the delegate only
    // if it is still this object.
    handler.setExceptionHandlingMask(ExceptionHandlingMask);
    handler.setDelegate(this);
    // Through makeDocumentController, which here makes a plain WLDocumentController.
    m_documentController = makeDocumentController();
    // A launch that ended while reopening documents names them: those stay closed this time.
    // Read before anything is reopened, which writes the mark anew.
    m_notReopened = WLDocumentController::readReopeningMark();
    // The controller is given these names so it skips them when it reopens documents.
    m_documentController->setDocumentsNotToReopen(m_notReopened);
    // The controller's values are its own methods, never a separate object
    // that could be missing: only the controller itself is checked.
    if (!userDefaultsController())
        QNExceptionController::raiseWithString(QStringLiteral("Can not get sharedUserDefaultsController"));
    // Runs after the mark is read and the user defaults are checked; a failure of either raises
    // before any document opens.
    m_documentController->openDocumentsAtLauchingIfNeeded();
    // Once set, applicationShouldOpenUntitledFile answers true without asking the controller.
    m_didOpenDocumentsAtLaunching = true;
    // Prunes the saved versions during launch, after the documents are opened.
    platform::versions::prune();
    // Runs killed long ago left their locks; a day on, their temporaries count as abandoned too.
    platform::instance::removeGoneLocks();
}

// ---- Restorable state ----------------------------------------------------------

void WLAppController::applicationDidDecodeRestorableState(const QVariantMap &state)
{
    // Without a document controller there is nothing to restore into.
    if (!m_documentController)
        return;
    // A state without the controller's key passes a null QVariant instead of skipping the call.
    m_documentController->restoreWithState(state.contains(WLDocumentController::RestorableStateKey)
                                               ? state.value(WLDocumentController::RestorableStateKey)
                                               : QVariant());
}

QVariantMap WLAppController::applicationWillEncodeRestorableState() const
{
    if (!m_documentController)
        return {};
    // The whole application state is the document controller's state under its one key; without a
    // controller the map is empty.
    return {{WLDocumentController::RestorableStateKey, m_documentController->restorableState()}};
}

void WLAppController::restoreApplicationState()
{
    if (!m_documentController)
        return;
    QString why;
    // When nothing can be read, why says the reason; an empty reason leaves no log line.
    const std::optional<platform::ui::RestorableRecord> record = platform::ui::StateRestoration::read(&why);
    if (!record) {
        if (!why.isEmpty())
            platform::log(QStringLiteral("Nothing is reopened: %1.").arg(why));
        return;
    }
    // The application state is restored before the windows, so the document controller has its
    // state before it builds restored windows.
    applicationDidDecodeRestorableState(record->application);
    restoreWindows(record->windows);
}

void WLAppController::restoreWindows(const QList<platform::ui::RestorableWindowState> &windows)
{
    // Guarded pointers, so a window destroyed while later ones are restored becomes null and is
    // skipped when raising.
    QList<QPointer<QWidget>> frontToBack;
    QPointer<QWidget> key;
    for (const platform::ui::RestorableWindowState &state : windows) {
        // Only windows recorded for WLDocumentController are restored; records of any other class
        // are ignored.
        if (state.restorationClass != QLatin1String("WLDocumentController"))
            continue;
        // Taken before each window, so later launches that come during a long restore are queued.
        takeLaterLaunches();
        WLWindowController *controller = m_documentController->windowControllerForRestoredWindowState(state.delegateState);
        if (!controller)
            continue;
        QWidget *window = controller->window();
        // The normal frame goes on first, so leaving maximized or full screen brings the window
        // back to it; an empty frame keeps the window's own.
        if (!state.normalFrame.isEmpty())
            WLWindowFrames::applyFrame(window, state.normalFrame);
        // Full screen wins over maximized, and minimized is applied after either, so a window can
        // be both maximized and minimized.
        if (state.fullScreen)
            window->showFullScreen();
        else if (state.maximized)
            window->showMaximized();
        if (state.minimized)
            window->showMinimized();
        frontToBack << window;
        // When more than one record is marked key, the last of them wins.
        if (state.key)
            key = window;
    }
    // Raised from the back, so that the front one ends on top.
    for (auto it = frontToBack.crbegin(); it != frontToBack.crend(); ++it)
        if (*it)
            (*it)->raise();
    // Without a marked key window, the first restored window takes its place.
    if (!key && !frontToBack.isEmpty())
        key = frontToBack.first();
    // A minimized key window is neither raised nor activated, so it stays minimized.
    if (key && !key->isMinimized()) {
        key->raise();
        key->activateWindow();
    }
}

bool WLAppController::writeRestorableState()
{
    // Without a document controller nothing is recorded and false is returned.
    if (!m_documentController)
        return false;
    platform::ui::RestorableRecord record;
    record.application = applicationWillEncodeRestorableState();
    // The active window is read once; at most the one window matching it is marked key.
    QWidget *active = QApplication::activeWindow();
    for (WLWindowController *controller : m_documentController->documentWindowControllers()) {
        // Controllers whose window was never loaded are not recorded.
        if (!controller->isWindowLoaded())
            continue;
        QWidget *window = controller->window();
        platform::ui::RestorableWindowState state;
        // The identifier is built from the controller's tag, so tag 3 gives WLWindow3.
        state.identifier = QStringLiteral("WLWindow%1").arg(controller->tag());
        state.restorationClass = QStringLiteral("WLDocumentController");
        state.delegateState = controller->windowWillEncodeRestorableState();
        state.normalFrame = WLWindowFrames::normalFrameOfWindow(window);
        state.maximized = window->isMaximized();
        state.minimized = window->isMinimized();
        state.fullScreen = window->isFullScreen();
        state.key = window == active;
        record.windows << state;
    }
    platform::Error error;
    // A failed write is logged with the error's description and reported as false; the earlier
    // record is not touched here.
    if (!platform::ui::StateRestoration::write(record, &error)) {
        platform::log(QStringLiteral("The documents and windows to reopen were not recorded: %1")
                          .arg(error.localizedDescription()));
        return false;
    }
    return true;
}

void WLAppController::finishRestoration()
{
    // Without a controller the reopening mark is cleared directly, so it cannot name documents at
    // the next launch.
    if (m_documentController)
        m_documentController->finishReopening();
    else
        WLDocumentController::clearReopeningMark();
    platform::ui::Alert crash;
    // The crash alert counts only when the report finds at least one crash from an earlier run.
    const bool crashed = reportCrashesOfEarlierRuns(crashMarkerFolder(), &crash) > 0;
    const std::optional<platform::ui::Alert> alert =
        launchAlert(crashed ? std::optional(crash) : std::nullopt, m_notReopened, platform::launchnotes::take());
    // Cleared once it has been used, so a second call does not report the same documents again.
    m_notReopened.clear();
    if (alert)
        platform::ui::ModalPresenter::current().runAlert(*alert);
}

std::optional<platform::ui::Alert> WLAppController::launchAlert(const std::optional<platform::ui::Alert> &crash,
                                                                const QStringList &notReopened,
                                                                const QStringList &skipped)
{
    // Each list is bounded: whatever a damaged file holds, the alert stays readable.
    constexpr int MaximumLines = 10;
    constexpr int MaximumLineLength = 300;
    // Keeps at most 10 lines of at most 300 characters: 12 lines give the first 10 and "and 2
    // more", and a 350-character line keeps 300 characters plus an ellipsis.
    auto bounded = [&](const QStringList &lines) {
        QStringList shown;
        for (const QString &line : lines.mid(0, MaximumLines))
            shown << (line.size() > MaximumLineLength ? line.left(MaximumLineLength) + QChar(0x2026) : line);
        if (lines.size() > MaximumLines)
            shown << QStringLiteral("and %1 more").arg(lines.size() - MaximumLines);
        return shown.join(QLatin1Char('\n'));
    };
    // With nothing to report there is no alert at all.
    if (!crash && notReopened.isEmpty() && skipped.isEmpty())
        return std::nullopt;
    // The singular wording is used when exactly one document was not reopened.
    const QString notReopenedTitle =
        notReopened.size() == 1
            ? QStringLiteral("Lovo ended while reopening a document, so it was not reopened this time.")
            : QStringLiteral("Lovo ended while reopening these documents, so they were not reopened this time.");
    const QString skippedTitle = QStringLiteral("Some of Lovo\u2019s saved settings and state could not be used:");
    platform::ui::Alert alert;
    alert.buttons = {QStringLiteral("OK")};
    QStringList sections;
    // The first section present takes the headline: a crash, then the documents not reopened, then
    // the skipped settings.
    if (crash) {
        alert.messageText = crash->messageText;
        alert.style = crash->style;
        sections << crash->informativeText;
    }
    if (!notReopened.isEmpty()) {
        // A list gets its own title as a prefix only when another section already holds the
        // headline; with only two documents not reopened, the headline is that title and the
        // section is the bare list.
        if (alert.messageText.isEmpty())
            sections << bounded(notReopened);
        else
            sections << notReopenedTitle + QLatin1Char('\n') + bounded(notReopened);
        if (alert.messageText.isEmpty())
            alert.messageText = notReopenedTitle;
    }
    if (!skipped.isEmpty()) {
        // The skipped settings take the headline only when neither a crash nor the documents not
        // reopened took it first.
        if (alert.messageText.isEmpty()) {
            alert.messageText = skippedTitle;
            sections << bounded(skipped);
        } else {
            sections << skippedTitle + QLatin1Char('\n') + bounded(skipped);
        }
    }
    // Sections are separated by a blank line, so a crash report with two unopened documents
    // becomes the crash text, a blank line, then the title and list.
    alert.informativeText = sections.join(QStringLiteral("\n\n"));
    return alert;
}

std::unique_ptr<WLDocumentController> WLAppController::makeDocumentController()
{
    // The one place that decides which document controller class the launch uses.
    return std::make_unique<WLDocumentController>();
}

std::shared_ptr<platform::DefaultsController> WLAppController::userDefaultsController() const
{
    return platform::DefaultsController::sharedUserDefaultsControllerPointer();
}

void WLAppController::applicationDidFinishLaunching()
{
    auto &center = platform::NotificationCenter::defaultCenter();
    // The handle keeps the observer registered until m_relay is reset in the destructor; it
    // listens for the notification from the shared document controller.
    m_relay = platform::ObserverHandle(
        center, center.addObserver(WLDocumentController::DidChangeRestorableStateNotification,
                                   platform::DocumentController::sharedDocumentController(),
                                   [this](const platform::Notification &) { documentControllerDidChangeRestorableState(); }));
}

void WLAppController::documentControllerDidChangeRestorableState()
{
    // The restorable state is written at quit; nothing to invalidate until restoration exists.
}

bool WLAppController::applicationShouldOpenUntitledFile() const
{
    // Answers true once the launch documents have been opened, and also when there is no
    // controller; before that, it is true only when there are no URLs to open at launch.
    if (m_didOpenDocumentsAtLaunching || !m_documentController)
        return true;
    return m_documentController->documentURLsToOpenAtLaunching().isEmpty();
}

int WLAppController::launch(const QStringList &files, const QString &workingDirectory)
{
    // Later launches that come meanwhile are taken between the steps and wait for the end.
    m_launching = true;
    // A guard whose destructor runs on every exit, early return or exception alike, ending the
    // launching state and handling the later launches that were queued.
    struct Launched {
        WLAppController *controller;
        ~Launched()
        {
            controller->m_launching = false;
            if (controller->m_laterLaunches)
                controller->m_laterLaunches->handlePending();
        }
    } launched{this};
    // The menu is loaded only on the first launch.
    if (!m_mainMenu)
        loadMainMenu();
    takeLaterLaunches();
    // Each delegate step runs under the uncaught-exception handler, labelled with its step name,
    // so a failing step is handled and the launch goes on.
    platform::runHandlingUncaughtExceptions([this] { applicationWillFinishLaunching(); },
                                            QStringLiteral("applicationWillFinishLaunching:"));
    takeLaterLaunches();
    // Without a document controller nothing can open.
    if (!m_documentController)
        return 0;
    platform::runHandlingUncaughtExceptions([this] { restoreApplicationState(); },
                                            QStringLiteral("application:didDecodeRestorableState:"));
    int opened = 0;
    const QDir base(workingDirectory);
    for (const QString &file : files) {
        takeLaterLaunches();
        // Names are resolved against the given working directory, not the process's one, then
        // cleaned: in /work/docs, "../a.txt" becomes /work/a.txt.
        const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(base.absoluteFilePath(file)));
        // Each file on its own: one that fails is reported and the next one opens.
        if (m_documentController->openDocumentPresentingError(url, true))
            ++opened;
    }
    takeLaterLaunches();
    platform::runHandlingUncaughtExceptions([this] { applicationDidFinishLaunching(); },
                                            QStringLiteral("applicationDidFinishLaunching:"));
    // An untitled document opens only when no file was named, no document is open, restored or
    // otherwise, and the should-open check agrees; a named file that failed to open still prevents
    // it.
    if (files.isEmpty() && m_documentController->documents().empty() && applicationShouldOpenUntitledFile()) {
        platform::Error error;
        if (!m_documentController->openUntitledDocumentAndDisplay(true, &error))
            m_documentController->presentError(error);
    }
    // Runs last, so its alert comes after every window has been shown.
    finishRestoration();
    // Counts only the named files that opened, not the windows restored.
    return opened;
}

// ---- Actions -------------------------------------------------------------------

void WLAppController::showPreferences()
{
    // One window for the application's life; one that cannot be made leaves the command idle.
    if (!m_prefController) {
        // A failed creation is remembered, so later commands return at once instead of trying
        // again.
        if (m_prefControllerFailed)
            return;
        // The window resource is registered before the preferences controller is created.
        WLPrefController::registerWindowResource();
        m_prefController = WLPrefController::create();
        m_prefControllerFailed = !m_prefController;
        if (!m_prefController)
            return;
    }
    m_prefController->showWindow();
}

void WLAppController::setURLOpener(URLOpener opener)
{
    // Replaces the opener; an empty opener brings back QDesktopServices.
    urlOpener() = std::move(opener);
}

void WLAppController::openHomeWebSite()
{
    const QUrl url(WLUIString::homeWebSiteURL());
    // Only a valid http or https URL is opened; anything else returns without a message.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return;
    // The installed opener's result counts as success when there is one; otherwise
    // QDesktopServices decides.
    const bool opened = urlOpener() ? urlOpener()(url) : QDesktopServices::openUrl(url);
    if (opened)
        return;
    // Without a browser nothing would show that the command did anything.
    platform::ui::Alert alert;
    alert.messageText = QStringLiteral("Lovo could not open its home page.");
    alert.informativeText =
        QStringLiteral("No web browser was found to show %1. Open that address in a browser of your own.")
            .arg(url.toString());
    alert.buttons = {QStringLiteral("OK")};
    platform::ui::ModalPresenter::current().runAlert(alert);
}

bool WLAppController::inMainThread()
{
    // False when no application object exists yet.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// ---- Diagnostics -------------------------------------------------------------

void WLAppController::setSnapshotWindowDescriber(WindowDescriber describer)
{
    // Replaces the describer; an empty one adds nothing to each window.
    windowDescriber() = std::move(describer);
}

bool WLAppController::writeSnapshot(const QString &directory, const QJsonArray &alerts, QString *error,
                                    bool withImages)
{
    QDir dir(directory);
    // mkpath on "." creates the directory together with any missing parents.
    if (!dir.exists() && !dir.mkpath(QStringLiteral("."))) {
        if (error)
            *error = QStringLiteral("cannot make %1").arg(directory);
        return false;
    }
    QJsonArray windows;
    int index = 0;
    // Asked in the middle of long work (a long outline measured under its progress panel): what
    // the outlines show is not settled, and describing it would start measuring anew inside the
    // work. Windows are described without their outlines, and the description says so.
    const bool busy = platform::ui::isDisplayingWithinWork();
    // Copied into guarded pointers before any describing, so a window destroyed during the loop is
    // skipped instead of touched.
    QList<QPointer<QWidget>> topLevels;
    for (QWidget *window : QApplication::topLevelWidgets())
        topLevels << window;
    for (const QPointer<QWidget> &window : std::as_const(topLevels)) {
        // Menus and menu bars are left out of the windows, since open menus are listed separately
        // below.
        if (!window || !window->isVisible() || !window->isWindow() || qobject_cast<QMenu *>(window)
            || qobject_cast<QMenuBar *>(window))
            continue;
        // Counts only the windows described, so images are numbered window-1.png, window-2.png in
        // the order written.
        ++index;
        QJsonObject description;
        // The title as shown: the edited mark in place of its placeholder.
        description.insert(QStringLiteral("title"),
                           platform::ui::shownTitle(window));
        // The geometry is the client area; the frame below adds the outer frame as WLWindowFrames
        // counts it.
        const QRect frame = window->geometry();
        description.insert(QStringLiteral("geometry"),
                           QJsonObject{{QStringLiteral("x"), frame.x()}, {QStringLiteral("y"), frame.y()},
                                       {QStringLiteral("width"), frame.width()},
                                       {QStringLiteral("height"), frame.height()}});
        // The native window, as other programs on the display know it.
        description.insert(QStringLiteral("windowId"), qint64(window->winId()));
        // The outer frame as Lovo counts it (title bar included, y down), and
        // whether a frame applied to it still waits for the window manager.
        const QRect outer = WLWindowFrames::toQtGeometry(WLWindowFrames::frameOfWindow(window),
                                                         WLScreens::current().screens()).toRect();
        description.insert(QStringLiteral("frame"),
                           QJsonObject{{QStringLiteral("x"), outer.x()}, {QStringLiteral("y"), outer.y()},
                                       {QStringLiteral("width"), outer.width()},
                                       {QStringLiteral("height"), outer.height()}});
        description.insert(QStringLiteral("framePending"), WLWindowFrames::isFramePending(window));
        // When work is under way the outlines are left out and busy is set in the root.
        describeDocumentWindow(window, description, !busy);
        describeVersionBrowser(window, description);
        // The spelling panel's word, status and guesses, in the guess list's order.
        if (auto *panel = qobject_cast<WLSpellingPanel *>(window)) {
            description.insert(QStringLiteral("spellingWord"), panel->stringValue());
            description.insert(QStringLiteral("spellingStatus"), panel->statusLabel()->text());
            QJsonArray guesses;
            for (int i = 0; i < panel->guessList()->count(); ++i)
                guesses.append(panel->guessList()->item(i)->text());
            description.insert(QStringLiteral("spellingGuesses"), guesses);
        }
        if (auto *box = qobject_cast<QMessageBox *>(window)) {
            description.insert(QStringLiteral("message"), box->text());
            description.insert(QStringLiteral("information"), box->informativeText());
        }
        if (auto *panel = qobject_cast<QFileDialog *>(window)) {
            // Where a save panel opened, the name it proposes and the format it shows.
            description.insert(QStringLiteral("directory"), panel->directory().absolutePath());
            // The name field and format pop-up are found by object name; one that is missing is
            // left out.
            if (auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                description.insert(QStringLiteral("fileName"), name->text());
            if (auto *format = panel->findChild<platform::ui::PopUpButton *>(QStringLiteral("formatPopUp")))
                description.insert(QStringLiteral("format"), format->titleOfSelectedItem());
        }
        if (qobject_cast<WLSpellingPanel *>(window) || qobject_cast<WLSubstitutionsPanel *>(window)
            || qobject_cast<QMessageBox *>(window)) {
            // Where a user clicks each control: its centre in window coordinates.
            QJsonObject controls;
            // Keyed by button text, so two buttons with the same text keep only the last, and
            // buttons without text share the empty key.
            for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
                const QPoint centre = button->mapTo(window, button->rect().center());
                controls.insert(button->text(), QJsonObject{{QStringLiteral("x"), centre.x()},
                                                            {QStringLiteral("y"), centre.y()},
                                                            {QStringLiteral("enabled"), button->isEnabled()},
                                                            {QStringLiteral("checked"), button->isChecked()}});
            }
            // Only the first line edit is recorded, under the fixed key "text field".
            for (QLineEdit *field : window->findChildren<QLineEdit *>()) {
                const QPoint centre = field->mapTo(window, field->rect().center());
                controls.insert(QStringLiteral("text field"),
                                QJsonObject{{QStringLiteral("x"), centre.x()}, {QStringLiteral("y"), centre.y()},
                                            {QStringLiteral("enabled"), field->isEnabled()}});
                break;
            }
            description.insert(QStringLiteral("controls"), controls);
        }
        // Runs last, so the describer can add keys or replace any written above.
        if (windowDescriber())
            windowDescriber()(window, description);
        // Without images the description has no image key.
        if (!withImages) {
            windows.append(description);
            continue;
        }
        const QString image = QStringLiteral("window-%1.png").arg(index);
        description.insert(QStringLiteral("image"), image);
        // A grab that cannot be saved ends the snapshot with false, and windows.json is not
        // written.
        if (!window->grab().save(dir.filePath(image), "PNG")) {
            if (error)
                *error = QStringLiteral("cannot write %1").arg(image);
            return false;
        }
        windows.append(description);
    }
    // Menus open at this moment: each item's title, tag and whether it is enabled.
    QJsonArray menus;
    // Visible top-level menus are the ones open now; separators are skipped and each item keeps
    // its tag.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *menu = qobject_cast<QMenu *>(window);
        if (!menu || !menu->isVisible())
            continue;
        QJsonArray items;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            items.append(QJsonObject{{QStringLiteral("title"), action->text()},
                                     {QStringLiteral("tag"), platform::ui::itemTag(action)},
                                     {QStringLiteral("enabled"), action->isEnabled()}});
        }
        menus.append(QJsonObject{{QStringLiteral("title"), menu->title()}, {QStringLiteral("items"), items}});
    }
    // The alerts array is passed in by the caller and written unchanged.
    QJsonObject root{{QStringLiteral("windows"), windows},
                     {QStringLiteral("alerts"), alerts},
                     {QStringLiteral("menus"), menus},
                     {QStringLiteral("beeps"), platform::ui::beepCount()},
                     {QStringLiteral("busy"), busy},
                     // The window that takes input before all others, as the toolkit counts it.
                     {QStringLiteral("modalWindow"), QGuiApplication::modalWindow() != nullptr}};
    platform::Error writeError;
    // Written through writeFileAtomically as the last step; on failure, images already saved
    // remain while the call returns false.
    if (!platform::writeFileAtomically(dir.filePath(QStringLiteral("windows.json")), QJsonDocument(root).toJson(),
                                       &writeError)) {
        if (error)
            *error = QStringLiteral("cannot write windows.json");
        return false;
    }
    return true;
}
