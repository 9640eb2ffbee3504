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

const QString WLAppController::MainMenuResource = QStringLiteral("MainMenu");

namespace {

WLAppController *g_shared = nullptr;

WLAppController::URLOpener &urlOpener()
{
    static WLAppController::URLOpener opener;
    return opener;
}

WLAppController::WindowDescriber &windowDescriber()
{
    static WLAppController::WindowDescriber describer;
    return describer;
}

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
    constexpr int MaxTitleLength = 200;
    QJsonArray cells;
    const QRectF visible = view->visibleRect();
    const platform::Range columns = view->columnsInRect(visible);
    if (columns.isNotFound() || columns.length <= 0)
        return cells;
    auto toWindow = [&](const QRectF &rect) {
        const QRectF shown = rect.intersected(visible);
        if (shown.isEmpty())
            return QRectF();
        const QRectF inWidget = view->convertRectToWidget(shown);
        return QRectF(view->mapTo(window, inWidget.topLeft()), inWidget.size());
    };
    for (std::int64_t column = columns.location; column < columns.end(); ++column) {
        const platform::Range indexes = view->indexesInRectInColumn(visible, column);
        if (indexes.isNotFound())
            continue;
        QNTableColumnBase *tableColumn = view->tableColumnAtIndex(column);
        for (std::int64_t index = indexes.location; index < indexes.end(); ++index) {
            std::shared_ptr<QNMeasuringCell> prepared = view->preparedCellAtColumnIndex(column, index);
            auto *cell = prepared ? dynamic_cast<QNTreeCellCore *>(prepared->cell()) : nullptr;
            if (!cell)
                continue;
            cell->setControlView(nullptr);
            if (view->delegate())
                view->delegate()->willDisplayCellForTableColumnIndex(view, cell, tableColumn, index);
            const QRectF frame = view->frameOfCellAtColumnIndex(column, index);
            QJsonObject description{{QStringLiteral("column"), qint64(column)},
                                    {QStringLiteral("index"), qint64(index)},
                                    {QStringLiteral("title"), cell->stringValue().left(MaxTitleLength)},
                                    {QStringLiteral("frame"), jsonRect(toWindow(frame))},
                                    {QStringLiteral("titleRect"), jsonRect(toWindow(cell->textRectWithFrame(frame)))},
                                    {QStringLiteral("capRect"), jsonRect(toWindow(cell->imageRectWithFrame(frame)))}};
            if (!cell->labelColor().isNull())
                description.insert(QStringLiteral("labelColor"), cell->labelColor().toQColor().name());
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
    if (platform::ui::Window *shown = platform::ui::Window::forWidget(window))
        description.insert(QStringLiteral("inVersionBrowser"), VersionBrowser::forWindow(shown) != nullptr);
    VersionBrowser *browser = VersionBrowser::forViewingWindow(window);
    if (!browser)
        return;
    auto centre = [window](QWidget *widget) {
        const QPoint point = widget->mapTo(window, widget->rect().center());
        return QJsonObject{{QStringLiteral("x"), point.x()},
                           {QStringLiteral("y"), point.y()},
                           {QStringLiteral("enabled"), widget->isEnabled()}};
    };
    QJsonObject browsing{{QStringLiteral("selected"), browser->selectedIndex()}};
    if (browser->restoreButton())
        browsing.insert(QStringLiteral("Restore"), centre(browser->restoreButton()));
    if (browser->doneButton())
        browsing.insert(QStringLiteral("Done"), centre(browser->doneButton()));
    QJsonArray rows;
    if (QListWidget *list = browser->versionList()) {
        for (int row = 0; row < list->count(); ++row) {
            const QRect rect = list->visualItemRect(list->item(row));
            const QPoint point = list->viewport()->mapTo(window, rect.center());
            rows.append(QJsonObject{{QStringLiteral("label"), list->item(row)->text()},
                                    {QStringLiteral("x"), point.x()},
                                    {QStringLiteral("y"), point.y()}});
        }
    }
    browsing.insert(QStringLiteral("versions"), rows);
    description.insert(QStringLiteral("versionBrowser"), browsing);
}

// Tabs in bar order with their titles, the selected tab and its view.
void describeDocumentWindow(QWidget *widget, QJsonObject &description, bool withOutline)
{
    platform::ui::Window *platformWindow = platform::ui::Window::forWidget(widget);
    auto *controller = platformWindow ? dynamic_cast<WLWindowController *>(platformWindow->windowController()) : nullptr;
    if (!controller)
        return;
    QList<WLWidgetController *> widgets = controller->widgetControllers();
    std::sort(widgets.begin(), widgets.end(), [controller](WLWidgetController *a, WLWidgetController *b) {
        return controller->indexForWidgetController(a) < controller->indexForWidgetController(b);
    });
    QJsonArray tabs;
    for (WLWidgetController *tab : widgets) {
        platform::ui::TabViewItem *item = controller->tabViewItemWithWidgetController(tab);
        tabs.append(item ? controller->titleForTabViewItem(controller->tabBarView(), item) : QString());
    }
    description.insert(QStringLiteral("tabs"), tabs);
    // What the tab bar itself shows, left to right.
    QJsonArray shownTabs;
    if (VYRTabBarView *bar = controller->tabBarView())
        for (VYRTabViewBase *tab : bar->itemViews())
            shownTabs.append(tab->title());
    description.insert(QStringLiteral("shownTabTitles"), shownTabs);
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
    if (auto *window = qobject_cast<WLWindow *>(widget); window && !window->noticeText().isEmpty())
        description.insert(QStringLiteral("notice"), window->noticeText());
    // The toolbar: where it shows (window coordinates) and its arrangement.
    if (QToolBar *bar = controller->toolbarController()) {
        QJsonObject toolbar{{QStringLiteral("visible"), bar->isVisible()},
                            {QStringLiteral("rect"), jsonRect(QRectF(bar->mapTo(widget, QPoint(0, 0)), bar->size()))}};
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
        const platform::Range selection = editor->selectedRange();
        const QString text = editor->string();
        description.insert(QStringLiteral("editor"),
                           QJsonObject{{QStringLiteral("string"), text.left(1000)},
                                       {QStringLiteral("selected"), text.mid(selection.location, selection.length).left(1000)},
                                       {QStringLiteral("location"), qint64(selection.location)},
                                       {QStringLiteral("length"), qint64(selection.length)}});
    }
    const quint64 selected = controller->selectedWidgetIndex();
    description.insert(QStringLiteral("selectedTab"), selected == WLWindowController::NotFound ? -1 : qint64(selected));
    const quint64 view = controller->selectedView();
    description.insert(QStringLiteral("selectedView"),
                       view == 0 ? QStringLiteral("list") : view == 1 ? QStringLiteral("tree") : QStringLiteral("none"));
    WLWidgetController *tab = controller->selectedWidgetController();
    auto *outline = tab && tab->hasViews() ? qobject_cast<QNTableView *>(tab->mainView()) : nullptr;
    if (outline && withOutline) {
        description.insert(QStringLiteral("cells"), describeVisibleCells(outline, widget));
        // Where the outline is scrolled to, in its own coordinates, and how
        // far one line of scrolling (one wheel step is several) goes.
        QJsonObject scroll{{QStringLiteral("visibleRect"), jsonRect(outline->visibleRect())},
                           {QStringLiteral("wheelScrollLines"), QApplication::wheelScrollLines()}};
        if (QNTableScrollHost *host = outline->scrollHost())
            scroll.insert(QStringLiteral("lineScroll"), host->lineScroll());
        description.insert(QStringLiteral("outline"), scroll);
    }
}

QMenu *addMenu(QMenu *bar, const QString &title, int tag)
{
    QMenu *menu = bar->addMenu(title);
    platform::ui::setItemTag(menu->menuAction(), tag);
    platform::ui::validateMenuBeforeShowing(menu);
    return menu;
}

QAction *addItem(QMenu *menu, const QString &title, const QString &action, int tag = 0,
                 const QKeySequence &keys = {}, const QString &name = {})
{
    QAction *item = platform::ui::makeMenuItem(title, action, tag, menu);
    if (!keys.isEmpty())
        item->setShortcut(keys);
    if (!name.isEmpty())
        item->setObjectName(name);
    menu->addAction(item);
    return item;
}

} // namespace

// ---- Class initialisation and construction -----------------------------------

void WLAppController::initialize()
{
    WLPrefController::setupUserDefaults();
}

WLAppController::WLAppController()
{
    if (!g_shared)
        g_shared = this;
    platform::ui::ResponderChain::setApplicationDelegate(this);
    addAction(QStringLiteral("showPreferences:"), [this](const platform::ui::Sender &) { showPreferences(); });
    addAction(QStringLiteral("openHomeWebSite:"), [this](const platform::ui::Sender &) { openHomeWebSite(); });
}

WLAppController::~WLAppController()
{
    stopServingLaterLaunches();
    auto &handler = platform::ExceptionHandler::defaultExceptionHandler();
    if (handler.delegate() == this)
        handler.setDelegate(nullptr);
    m_relay.reset();
    if (m_mainMenu && WLWindowController::mainMenu() == m_mainMenu.get())
        WLWindowController::setMainMenu(nullptr);
    if (platform::ui::ResponderChain::applicationDelegate() == this)
        platform::ui::ResponderChain::setApplicationDelegate(nullptr);
    if (g_shared == this)
        g_shared = nullptr;
}

WLAppController *WLAppController::shared()
{
    return g_shared;
}

// ---- The main menu ---------------------------------------------------------

void WLAppController::populateMainMenu(QMenu *bar)
{
    using QKS = QKeySequence;
    QMenu *file = addMenu(bar, QStringLiteral("&File"), 1);
    addItem(file, QStringLiteral("New"), QStringLiteral("newDocument:"), 0, QKS::New);
    addItem(file, QStringLiteral("Open\u2026"), QStringLiteral("openDocument:"), 0, QKS::Open);
    file->addSeparator();
    addItem(file, QStringLiteral("Close"), QStringLiteral("performClose:"), 0, QKS::Close);
    addItem(file, QStringLiteral("Close Tab"), QStringLiteral("performCloseSelectedWidget:"), 0,
            QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    addItem(file, QStringLiteral("Save"), QStringLiteral("saveDocument:"), 0, QKS::Save);
    addItem(file, QStringLiteral("Save As\u2026"), QStringLiteral("saveDocumentAs:"), 0, QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    addItem(file, QStringLiteral("E&xport\u2026"), QStringLiteral("saveDocumentTo:"));
    QMenu *revertTo = file->addMenu(QStringLiteral("&Revert To"));
    revertTo->setObjectName(QStringLiteral("revertToMenu"));
    platform::ui::validateMenuBeforeShowing(revertTo);
    addItem(revertTo, QStringLiteral("&Last Saved Version"), QStringLiteral("revertDocumentToSaved:"));
    addItem(revertTo, QStringLiteral("&Browse All Versions\u2026"), QStringLiteral("browseDocumentVersions:"));
    file->addSeparator();
    addItem(file, QStringLiteral("Page Setup\u2026"), QStringLiteral("runPageLayout:"), 0, QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    addItem(file, QStringLiteral("Print\u2026"), QStringLiteral("printDocument:"), 0, QKS::Print);
    addItem(file, QStringLiteral("Save as P&DF\u2026"), QStringLiteral("saveDocumentAsPDFTo:"));
    file->addSeparator();
    addItem(file, QStringLiteral("Preferences\u2026"), QStringLiteral("showPreferences:"), 0, QKS(Qt::CTRL | Qt::Key_Comma));
    addItem(file, QStringLiteral("Quit"), QStringLiteral("terminate:"), 0, QKS(Qt::CTRL | Qt::Key_Q));

    QMenu *edit = addMenu(bar, QStringLiteral("&Edit"), 2);
    addItem(edit, QStringLiteral("Undo"), QStringLiteral("undo:"), 0, QKS::Undo);
    addItem(edit, QStringLiteral("Redo"), QStringLiteral("redo:"), 0, QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    edit->addSeparator();
    addItem(edit, QStringLiteral("Cut"), QStringLiteral("cut:"), 1002, QKS::Cut);
    addItem(edit, QStringLiteral("Copy"), QStringLiteral("copy:"), 1001, QKS::Copy);
    addItem(edit, QStringLiteral("Paste"), QStringLiteral("paste:"), 1003, QKS::Paste);
    addItem(edit, QStringLiteral("Delete"), QStringLiteral("delete:"), 102);
    addItem(edit, QStringLiteral("Duplicate"), QStringLiteral("duplicateItem:"), 101, QKS(Qt::CTRL | Qt::Key_D));
    addItem(edit, QStringLiteral("Select All"), QStringLiteral("selectAll:"), 0, QKS::SelectAll);
    edit->addSeparator();
    // Find: the one find panel takes these whatever window is key.
    platform::ui::Responder *find = QNFindPanelController::menuTarget();
    platform::ui::setItemTarget(addItem(edit, QStringLiteral("Find\u2026"), QStringLiteral("showFindPanel:"), 0, QKS::Find,
                                        QStringLiteral("findMenu")),
                                find);
    platform::ui::setItemTarget(addItem(edit, QStringLiteral("Find Next"), QStringLiteral("findNext:"), 0,
                                        QKS(Qt::CTRL | Qt::Key_G), QStringLiteral("findNextMenu")),
                                find);
    platform::ui::setItemTarget(addItem(edit, QStringLiteral("Find Previous"), QStringLiteral("findPrevious:"), 0,
                                        QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_G), QStringLiteral("findPreviousMenu")),
                                find);
    // Spelling and substitutions: the window judges these by their action.
    QMenu *spelling = edit->addMenu(QStringLiteral("S&pelling and Grammar"));
    addItem(spelling, QStringLiteral("&Show Spelling and Grammar"), QStringLiteral("showGuessPanel:"), 0,
            QKS(Qt::CTRL | Qt::Key_Colon));
    addItem(spelling, QStringLiteral("Check &Document Now"), QStringLiteral("checkSpelling:"), 0,
            QKS(Qt::CTRL | Qt::Key_Semicolon));
    spelling->addSeparator();
    addItem(spelling, QStringLiteral("Check Spelling While Typing"), QStringLiteral("toggleContinuousSpellChecking:"));
    addItem(spelling, QStringLiteral("Check Grammar With Spelling"), QStringLiteral("toggleGrammarChecking:"));
    addItem(spelling, QStringLiteral("Correct Spelling Automatically"),
            QStringLiteral("toggleAutomaticSpellingCorrection:"));
    QMenu *substitutions = edit->addMenu(QStringLiteral("Substit&utions"));
    addItem(substitutions, QStringLiteral("&Show Substitutions"), QStringLiteral("orderFrontSubstitutionsPanel:"));
    substitutions->addSeparator();
    addItem(substitutions, QStringLiteral("Replace in &Document"), QStringLiteral("checkTextInDocument:"));
    addItem(substitutions, QStringLiteral("Replace in Se&lection"), QStringLiteral("checkTextInSelection:"));
    substitutions->addSeparator();
    addItem(substitutions, QStringLiteral("Smart Copy/Paste"), QStringLiteral("toggleSmartInsertDelete:"));
    addItem(substitutions, QStringLiteral("Smart Quotes"), QStringLiteral("toggleAutomaticQuoteSubstitution:"));
    addItem(substitutions, QStringLiteral("Smart Dashes"), QStringLiteral("toggleAutomaticDashSubstitution:"));
    addItem(substitutions, QStringLiteral("Smart Links"), QStringLiteral("toggleAutomaticLinkDetection:"));
    addItem(substitutions, QStringLiteral("Data Detectors"), QStringLiteral("toggleAutomaticDataDetection:"));
    addItem(substitutions, QStringLiteral("Text Replacement"), QStringLiteral("toggleAutomaticTextReplacement:"));

    // The view menu: the window's context menu copies its items up to the one tagged 403.
    QMenu *view = addMenu(bar, QStringLiteral("&View"), 4);
    addItem(view, QStringLiteral("As &List"), QStringLiteral("showListView:"), 401);
    addItem(view, QStringLiteral("As Columns"), QStringLiteral("showTreeView:"), 402);
    addItem(view, QStringLiteral("Show &Numbering"), QStringLiteral("toggleShowNumbering:"), 403);
    // 405 and 406 change the document: unavailable in the version browser.
    addItem(view, QStringLiteral("Show Check Boxes"), QStringLiteral("toggleShowCheckBox:"), 405);
    addItem(view, QStringLiteral("Numbering\u2026"), QStringLiteral("showNumberingSheet:"), 406);
    addItem(view, QStringLiteral("Numbering from Preferences"), QStringLiteral("usePrefNumbering:"));
    view->addSeparator();
    addItem(view, QStringLiteral("Customize Toolbar\u2026"), QStringLiteral("runToolbarCustomizationPalette:"), 0, {},
            QStringLiteral("customizeToolbarMenu"));
    addItem(view, QStringLiteral("Show Toolbar"), QStringLiteral("toggleToolbarShown:"));

    QMenu *item = addMenu(bar, QStringLiteral("&Item"), 5);
    addItem(item, QStringLiteral("Edit Item"), QStringLiteral("editSelectedItem:"), 501);
    addItem(item, QStringLiteral("Add Item"), QStringLiteral("addItem:"), 502);
    addItem(item, QStringLiteral("Add and Insert Item"), QStringLiteral("addAndInsertItem:"), 503, {},
            QStringLiteral("addAndInsertItemMenu"));
    addItem(item, QStringLiteral("Add Child"), QStringLiteral("addChild:"), 504);
    addItem(item, QStringLiteral("Add Child in Outline Style"), QStringLiteral("addChildByOutlineStyle:"), 505);
    addItem(item, QStringLiteral("Add Sibling of Parent"), QStringLiteral("addSiblingOfParent:"), 506);
    item->addSeparator();
    addItem(item, QStringLiteral("Indent"), QStringLiteral("indentItem:"), 507, QKS(Qt::CTRL | Qt::Key_BracketRight));
    addItem(item, QStringLiteral("Outdent"), QStringLiteral("outdentItem:"), 508, QKS(Qt::CTRL | Qt::Key_BracketLeft));
    // Not Ctrl+Alt+arrows: desktops switch workspaces with those.
    addItem(item, QStringLiteral("Move Up"), QStringLiteral("moveUpItem:"), 518, QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_Up));
    addItem(item, QStringLiteral("Move Down"), QStringLiteral("moveDownItem:"), 519,
            QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_Down));
    item->addSeparator();
    addItem(item, QStringLiteral("Expand"), QStringLiteral("expandItem:"), 509);
    addItem(item, QStringLiteral("Collapse"), QStringLiteral("collapseItem:"), 510);
    addItem(item, QStringLiteral("Expand in Outline Style"), QStringLiteral("expandItemWithOutlineStyle:"), 511);
    addItem(item, QStringLiteral("Expand Parent"), QStringLiteral("expandParent:"), 514);
    addItem(item, QStringLiteral("Collapse Parent"), QStringLiteral("collapseParent:"), 515);
    addItem(item, QStringLiteral("Expand Parent in Outline Style"), QStringLiteral("expandParentWithOutlineStyle:"), 516);
    addItem(item, QStringLiteral("Show All Descendants"), QStringLiteral("showAllDescendants:"), 517);
    addItem(item, QStringLiteral("Collapse All Descendants"), QStringLiteral("collaspeAllDescendants:"), 522);
    addItem(item, QStringLiteral("Show All Items"), QStringLiteral("showAllItems:"), 523);
    addItem(item, QStringLiteral("Collapse All Items"), QStringLiteral("collapseAllItems:"), 524);
    item->addSeparator();
    addItem(item, QStringLiteral("Open in New Tab"), QStringLiteral("openItemInSeparateWidget:"), 513);
    addItem(item, QStringLiteral("Add Item and Open in New Tab"), QStringLiteral("addItemAndOpenInATab:"), 512);
    addItem(item, QStringLiteral("Split"), QStringLiteral("split:"), 103);
    addItem(item, QStringLiteral("Merge"), QStringLiteral("merge:"), 104);

    // The format menu: its item 61 holds the label submenu (601 no label, 602 to 608 labels 1 to 7).
    QMenu *format = addMenu(bar, QStringLiteral("F&ormat"), 6);
    QMenu *labels = new QMenu(QStringLiteral("Label"), format);
    platform::ui::setItemTag(labels->menuAction(), 61);
    platform::ui::validateMenuBeforeShowing(labels);
    addItem(labels, QStringLiteral("None"), QStringLiteral("setLabel:"), 601, QKS(Qt::CTRL | Qt::Key_0));
    for (int i = 1; i <= 7; ++i)
        addItem(labels, QStringLiteral("Label %1").arg(i), QStringLiteral("setLabel:"), 601 + i,
                QKS(Qt::CTRL | (Qt::Key_0 + i)));
    format->addMenu(labels);
    // Fonts and colours: the font manager takes the commands and sends
    // changeFont: and changeColor: to whoever shows the selection.
    QMenu *font = new QMenu(QStringLiteral("Font"), format);
    font->setObjectName(QStringLiteral("fontMenu"));
    platform::ui::validateMenuBeforeShowing(font);
    auto *fontManager = &platform::ui::FontManager::sharedFontManager();
    using FM = platform::ui::FontManager;
    platform::ui::setItemTarget(addItem(font, QStringLiteral("Show Fonts"), QStringLiteral("orderFrontFontPanel:"), 0,
                                        QKS(Qt::CTRL | Qt::Key_T), QStringLiteral("showFontsMenu")),
                                fontManager);
    platform::ui::setItemTarget(addItem(font, QStringLiteral("Bold"), QStringLiteral("addFontTrait:"), FM::BoldTag,
                                        QKS::Bold, QStringLiteral("boldMenu")),
                                fontManager);
    platform::ui::setItemTarget(addItem(font, QStringLiteral("Italic"), QStringLiteral("addFontTrait:"),
                                        FM::ItalicTag, QKS::Italic, QStringLiteral("italicMenu")),
                                fontManager);
    addItem(font, QStringLiteral("Underline"), QStringLiteral("underline:"), 0, QKS::Underline,
            QStringLiteral("underlineMenu"));
    font->addSeparator();
    platform::ui::setItemTarget(addItem(font, QStringLiteral("Bigger"), QStringLiteral("modifyFont:"), FM::SizeUpTag,
                                        QKS::ZoomIn, QStringLiteral("biggerMenu")),
                                fontManager);
    platform::ui::setItemTarget(addItem(font, QStringLiteral("Smaller"), QStringLiteral("modifyFont:"),
                                        FM::SizeDownTag, QKS::ZoomOut, QStringLiteral("smallerMenu")),
                                fontManager);
    font->addSeparator();
    platform::ui::setItemTarget(addItem(font, QStringLiteral("Show Colors"), QStringLiteral("orderFrontColorPanel:"), 0,
                                        QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_C), QStringLiteral("showColorsMenu")),
                                fontManager);
    format->addMenu(font);
    format->addSeparator();
    // 609 and 610 change the document's labels: unavailable in the version browser.
    addItem(format, QStringLiteral("Labels\u2026"), QStringLiteral("showLabelPanel:"), 609);
    addItem(format, QStringLiteral("Labels from Preferences"), QStringLiteral("usePrefLabel:"), 610);
    format->addSeparator();
    addItem(format, QStringLiteral("Show Note"), QStringLiteral("toggleNote:"), 611, QKS(Qt::CTRL | Qt::Key_Apostrophe));
    addItem(format, QStringLiteral("Edit Note"), QStringLiteral("editNote:"), 0, QKS(Qt::CTRL | Qt::ALT | Qt::Key_Apostrophe));
    addItem(format, QStringLiteral("Show All Notes"), QStringLiteral("toggleAllNotes:"), 615,
            QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_Apostrophe));
    format->addSeparator();
    addItem(format, QStringLiteral("Check"), QStringLiteral("toggleCheckState:"), 614, QKS(Qt::CTRL | Qt::Key_K));
    addItem(format, QStringLiteral("Show Check Box"), QStringLiteral("toggleShowCheckState:"), 616);
    format->addSeparator();
    addItem(format, QStringLiteral("Make Plain Text"), QStringLiteral("toggleRich:"), 0, QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    addItem(format, QStringLiteral("Document Properties\u2026"), QStringLiteral("showDocumentProperty:"), 0,
            QKS(Qt::CTRL | Qt::ALT | Qt::Key_I));

    QMenu *window = addMenu(bar, QStringLiteral("&Window"), 7);
    addItem(window, QStringLiteral("Zoom"), QStringLiteral("performZoom:"), 0, {}, QStringLiteral("zoomMenu"));
    window->addSeparator();
    addItem(window, QStringLiteral("Select Next Tab"), QStringLiteral("mySelectNextTabViewItem:"), 701, {},
            QStringLiteral("selectNextTabViewItemMenu"));
    addItem(window, QStringLiteral("Select Previous Tab"), QStringLiteral("mySelectPrevTabViewItem:"), 702, {},
            QStringLiteral("selectPrevTabViewItemMenu"));
    QAction *separator = window->addSeparator();
    separator->setObjectName(QStringLiteral("separatorAboveFSMenu"));
    QAction *fullScreen = addItem(window, QStringLiteral("Full Screen"), QStringLiteral("toggleFullScreen:"), 0,
                                  QKS::FullScreen, QStringLiteral("fullScreenMenu"));
    // Desktops here agree on F11; the platform's own keys (if any) stay.
    QList<QKS> fullScreenKeys = QKS::keyBindings(QKS::FullScreen);
    if (!fullScreenKeys.contains(QKS(Qt::Key_F11)))
        fullScreenKeys.append(QKS(Qt::Key_F11));
    fullScreen->setShortcuts(fullScreenKeys);

    QMenu *help = addMenu(bar, QStringLiteral("&Help"), 8);
    addItem(help, QStringLiteral("Lovo Home Page"), QStringLiteral("openHomeWebSite:"));
}

void WLAppController::registerResources()
{
    if (!platform::ui::WindowResources::hasResource(MainMenuResource))
        platform::ui::WindowResources::registerBuilder(MainMenuResource, [] {
            auto bar = std::make_unique<QMenu>();
            bar->setObjectName(MainMenuResource);
            populateMainMenu(bar.get());
            return std::unique_ptr<QWidget>(std::move(bar));
        });
    WLDocumentController::registerResources();
    QNFindPanelController::registerResources();
    WLExportAccessoryViewController::registerResources();
}

void WLAppController::loadMainMenu()
{
    std::unique_ptr<QWidget> loaded =
        platform::ui::WindowResources::loadOrRaise(MainMenuResource, &QNExceptionController::raiseWithString);
    auto *bar = qobject_cast<QMenu *>(loaded.get());
    if (!bar)
        QNExceptionController::raiseWithString(platform::ui::WindowResources::notLoadedReason(MainMenuResource));
    loaded.release();
    m_mainMenu.reset(bar);
    m_addAndInsertItemMenu = bar->findChild<QAction *>(QStringLiteral("addAndInsertItemMenu"));
    m_selectNextTabViewItemMenu = bar->findChild<QAction *>(QStringLiteral("selectNextTabViewItemMenu"));
    m_selectPrevTabViewItemMenu = bar->findChild<QAction *>(QStringLiteral("selectPrevTabViewItemMenu"));
    m_fullScreenMenu = bar->findChild<QAction *>(QStringLiteral("fullScreenMenu"));
    m_separatorAboveFSMenu = bar->findChild<QAction *>(QStringLiteral("separatorAboveFSMenu"));
    WLWindowController::setMainMenu(bar);
    awakeFromNib();
}

void WLAppController::awakeFromNib()
{
    auto setKeys = [](QAction *item, const QKeySequence &keys) {
        if (!item)
            return;
        item->setShortcut(QKeySequence());
        item->setShortcut(keys);
    };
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
    handler.setExceptionHandlingMask(ExceptionHandlingMask);
    handler.setDelegate(this);
    m_documentController = makeDocumentController();
    // A launch that ended while reopening documents names them: those stay closed this time.
    // Read before anything is reopened, which writes the mark anew.
    m_notReopened = WLDocumentController::readReopeningMark();
    m_documentController->setDocumentsNotToReopen(m_notReopened);
    // The controller's values are its own methods, never a separate object
    // that could be missing: only the controller itself is checked.
    if (!userDefaultsController())
        QNExceptionController::raiseWithString(QStringLiteral("Can not get sharedUserDefaultsController"));
    m_documentController->openDocumentsAtLauchingIfNeeded();
    m_didOpenDocumentsAtLaunching = true;
    platform::versions::prune();
    // Runs killed long ago left their locks; a day on, their temporaries count as abandoned too.
    platform::instance::removeGoneLocks();
}

// ---- Restorable state ----------------------------------------------------------

void WLAppController::applicationDidDecodeRestorableState(const QVariantMap &state)
{
    if (!m_documentController)
        return;
    m_documentController->restoreWithState(state.contains(WLDocumentController::RestorableStateKey)
                                               ? state.value(WLDocumentController::RestorableStateKey)
                                               : QVariant());
}

QVariantMap WLAppController::applicationWillEncodeRestorableState() const
{
    if (!m_documentController)
        return {};
    return {{WLDocumentController::RestorableStateKey, m_documentController->restorableState()}};
}

void WLAppController::restoreApplicationState()
{
    if (!m_documentController)
        return;
    QString why;
    const std::optional<platform::ui::RestorableRecord> record = platform::ui::StateRestoration::read(&why);
    if (!record) {
        if (!why.isEmpty())
            platform::log(QStringLiteral("Nothing is reopened: %1.").arg(why));
        return;
    }
    applicationDidDecodeRestorableState(record->application);
    restoreWindows(record->windows);
}

void WLAppController::restoreWindows(const QList<platform::ui::RestorableWindowState> &windows)
{
    QList<QPointer<QWidget>> frontToBack;
    QPointer<QWidget> key;
    for (const platform::ui::RestorableWindowState &state : windows) {
        if (state.restorationClass != QLatin1String("WLDocumentController"))
            continue;
        takeLaterLaunches();
        WLWindowController *controller = m_documentController->windowControllerForRestoredWindowState(state.delegateState);
        if (!controller)
            continue;
        QWidget *window = controller->window();
        if (!state.normalFrame.isEmpty())
            WLWindowFrames::applyFrame(window, state.normalFrame);
        if (state.fullScreen)
            window->showFullScreen();
        else if (state.maximized)
            window->showMaximized();
        if (state.minimized)
            window->showMinimized();
        frontToBack << window;
        if (state.key)
            key = window;
    }
    // Raised from the back, so that the front one ends on top.
    for (auto it = frontToBack.crbegin(); it != frontToBack.crend(); ++it)
        if (*it)
            (*it)->raise();
    if (!key && !frontToBack.isEmpty())
        key = frontToBack.first();
    if (key && !key->isMinimized()) {
        key->raise();
        key->activateWindow();
    }
}

bool WLAppController::writeRestorableState()
{
    if (!m_documentController)
        return false;
    platform::ui::RestorableRecord record;
    record.application = applicationWillEncodeRestorableState();
    QWidget *active = QApplication::activeWindow();
    for (WLWindowController *controller : m_documentController->documentWindowControllers()) {
        if (!controller->isWindowLoaded())
            continue;
        QWidget *window = controller->window();
        platform::ui::RestorableWindowState state;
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
    if (!platform::ui::StateRestoration::write(record, &error)) {
        platform::log(QStringLiteral("The documents and windows to reopen were not recorded: %1")
                          .arg(error.localizedDescription()));
        return false;
    }
    return true;
}

void WLAppController::finishRestoration()
{
    if (m_documentController)
        m_documentController->finishReopening();
    else
        WLDocumentController::clearReopeningMark();
    platform::ui::Alert crash;
    const bool crashed = reportCrashesOfEarlierRuns(crashMarkerFolder(), &crash) > 0;
    const std::optional<platform::ui::Alert> alert =
        launchAlert(crashed ? std::optional(crash) : std::nullopt, m_notReopened, platform::launchnotes::take());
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
    auto bounded = [&](const QStringList &lines) {
        QStringList shown;
        for (const QString &line : lines.mid(0, MaximumLines))
            shown << (line.size() > MaximumLineLength ? line.left(MaximumLineLength) + QChar(0x2026) : line);
        if (lines.size() > MaximumLines)
            shown << QStringLiteral("and %1 more").arg(lines.size() - MaximumLines);
        return shown.join(QLatin1Char('\n'));
    };
    if (!crash && notReopened.isEmpty() && skipped.isEmpty())
        return std::nullopt;
    const QString notReopenedTitle =
        notReopened.size() == 1
            ? QStringLiteral("Lovo ended while reopening a document, so it was not reopened this time.")
            : QStringLiteral("Lovo ended while reopening these documents, so they were not reopened this time.");
    const QString skippedTitle = QStringLiteral("Some of Lovo\u2019s saved settings and state could not be used:");
    platform::ui::Alert alert;
    alert.buttons = {QStringLiteral("OK")};
    QStringList sections;
    if (crash) {
        alert.messageText = crash->messageText;
        alert.style = crash->style;
        sections << crash->informativeText;
    }
    if (!notReopened.isEmpty()) {
        if (alert.messageText.isEmpty())
            sections << bounded(notReopened);
        else
            sections << notReopenedTitle + QLatin1Char('\n') + bounded(notReopened);
        if (alert.messageText.isEmpty())
            alert.messageText = notReopenedTitle;
    }
    if (!skipped.isEmpty()) {
        if (alert.messageText.isEmpty()) {
            alert.messageText = skippedTitle;
            sections << bounded(skipped);
        } else {
            sections << skippedTitle + QLatin1Char('\n') + bounded(skipped);
        }
    }
    alert.informativeText = sections.join(QStringLiteral("\n\n"));
    return alert;
}

std::unique_ptr<WLDocumentController> WLAppController::makeDocumentController()
{
    return std::make_unique<WLDocumentController>();
}

std::shared_ptr<platform::DefaultsController> WLAppController::userDefaultsController() const
{
    return platform::DefaultsController::sharedUserDefaultsControllerPointer();
}

void WLAppController::applicationDidFinishLaunching()
{
    auto &center = platform::NotificationCenter::defaultCenter();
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
    if (m_didOpenDocumentsAtLaunching || !m_documentController)
        return true;
    return m_documentController->documentURLsToOpenAtLaunching().isEmpty();
}

int WLAppController::launch(const QStringList &files, const QString &workingDirectory)
{
    // Later launches that come meanwhile are taken between the steps and wait for the end.
    m_launching = true;
    struct Launched {
        WLAppController *controller;
        ~Launched()
        {
            controller->m_launching = false;
            if (controller->m_laterLaunches)
                controller->m_laterLaunches->handlePending();
        }
    } launched{this};
    if (!m_mainMenu)
        loadMainMenu();
    takeLaterLaunches();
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
        const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(base.absoluteFilePath(file)));
        // Each file on its own: one that fails is reported and the next one opens.
        if (m_documentController->openDocumentPresentingError(url, true))
            ++opened;
    }
    takeLaterLaunches();
    platform::runHandlingUncaughtExceptions([this] { applicationDidFinishLaunching(); },
                                            QStringLiteral("applicationDidFinishLaunching:"));
    if (files.isEmpty() && m_documentController->documents().empty() && applicationShouldOpenUntitledFile()) {
        platform::Error error;
        if (!m_documentController->openUntitledDocumentAndDisplay(true, &error))
            m_documentController->presentError(error);
    }
    finishRestoration();
    return opened;
}

// ---- Actions -------------------------------------------------------------------

void WLAppController::showPreferences()
{
    // One window for the application's life; one that cannot be made leaves the command idle.
    if (!m_prefController) {
        if (m_prefControllerFailed)
            return;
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
    urlOpener() = std::move(opener);
}

void WLAppController::openHomeWebSite()
{
    const QUrl url(WLUIString::homeWebSiteURL());
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return;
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
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// ---- Diagnostics -------------------------------------------------------------

void WLAppController::setSnapshotWindowDescriber(WindowDescriber describer)
{
    windowDescriber() = std::move(describer);
}

bool WLAppController::writeSnapshot(const QString &directory, const QJsonArray &alerts, QString *error,
                                    bool withImages)
{
    QDir dir(directory);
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
    QList<QPointer<QWidget>> topLevels;
    for (QWidget *window : QApplication::topLevelWidgets())
        topLevels << window;
    for (const QPointer<QWidget> &window : std::as_const(topLevels)) {
        if (!window || !window->isVisible() || !window->isWindow() || qobject_cast<QMenu *>(window)
            || qobject_cast<QMenuBar *>(window))
            continue;
        ++index;
        QJsonObject description;
        // The title as shown: the edited mark in place of its placeholder.
        description.insert(QStringLiteral("title"),
                           platform::ui::shownTitle(window));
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
        describeDocumentWindow(window, description, !busy);
        describeVersionBrowser(window, description);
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
            if (auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                description.insert(QStringLiteral("fileName"), name->text());
            if (auto *format = panel->findChild<platform::ui::PopUpButton *>(QStringLiteral("formatPopUp")))
                description.insert(QStringLiteral("format"), format->titleOfSelectedItem());
        }
        if (qobject_cast<WLSpellingPanel *>(window) || qobject_cast<WLSubstitutionsPanel *>(window)
            || qobject_cast<QMessageBox *>(window)) {
            // Where a user clicks each control: its centre in window coordinates.
            QJsonObject controls;
            for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
                const QPoint centre = button->mapTo(window, button->rect().center());
                controls.insert(button->text(), QJsonObject{{QStringLiteral("x"), centre.x()},
                                                            {QStringLiteral("y"), centre.y()},
                                                            {QStringLiteral("enabled"), button->isEnabled()},
                                                            {QStringLiteral("checked"), button->isChecked()}});
            }
            for (QLineEdit *field : window->findChildren<QLineEdit *>()) {
                const QPoint centre = field->mapTo(window, field->rect().center());
                controls.insert(QStringLiteral("text field"),
                                QJsonObject{{QStringLiteral("x"), centre.x()}, {QStringLiteral("y"), centre.y()},
                                            {QStringLiteral("enabled"), field->isEnabled()}});
                break;
            }
            description.insert(QStringLiteral("controls"), controls);
        }
        if (windowDescriber())
            windowDescriber()(window, description);
        if (!withImages) {
            windows.append(description);
            continue;
        }
        const QString image = QStringLiteral("window-%1.png").arg(index);
        description.insert(QStringLiteral("image"), image);
        if (!window->grab().save(dir.filePath(image), "PNG")) {
            if (error)
                *error = QStringLiteral("cannot write %1").arg(image);
            return false;
        }
        windows.append(description);
    }
    // Menus open at this moment: each item's title, tag and whether it is enabled.
    QJsonArray menus;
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
    QJsonObject root{{QStringLiteral("windows"), windows},
                     {QStringLiteral("alerts"), alerts},
                     {QStringLiteral("menus"), menus},
                     {QStringLiteral("beeps"), platform::ui::beepCount()},
                     {QStringLiteral("busy"), busy},
                     // The window that takes input before all others, as the toolkit counts it.
                     {QStringLiteral("modalWindow"), QGuiApplication::modalWindow() != nullptr}};
    platform::Error writeError;
    if (!platform::writeFileAtomically(dir.filePath(QStringLiteral("windows.json")), QJsonDocument(root).toJson(),
                                       &writeError)) {
        if (error)
            *error = QStringLiteral("cannot write windows.json");
        return false;
    }
    return true;
}
