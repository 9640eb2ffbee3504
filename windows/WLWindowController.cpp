/*
 * Runs a document window whose tabs each pair a TabViewItem with the WLWidgetController named in
 * its identifier. A VYRTabBarView draws the tabs and a platform TabView shows their pages, and
 * delegate callbacks keep the two in step. windowDidLoad builds the bar, drops the resource's
 * placeholder items, adds the first tab for the document, then the toolbar, observers, field
 * editor, menu bar and stored frame. Closing goes through closeTabWithTabViewItem, which asks the
 * document when the tab owns it; closeAllTabsWithCallback chains those answers through
 * continueClosingAll. Results reach callers as messages posted to the application. Label and view
 * menus are copied from one main menu shared by every controller.
 */
#include "windows/WLWindowController.h"
#include "windows/QNToolbarController.h"

#include "platform/ui/Window.h"
#include "model/QNDataSource.h"
#include "model/QNExceptionController.h"
#include "outlineview/QNTableView.h"
#include "platform/core/DelayedMessages.h"
#include "outlineview/WLTreeCellUI.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/core/Log.h"
#include "platform/document/Document.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/VersionBrowser.h"
#include "platform/ui/WindowResources.h"
#include "windows/WLWindow.h"

#include <QBoxLayout>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QTextEdit>
#include <QToolBar>

#include <algorithm>
#include <vector>

// Bounds one close-all request: it never takes more steps than there were tabs.
struct WLCloseAllState {
    // Told once when the run ends, with the controller (or null once it is gone) and whether every
    // tab closed.
    WLWindowController::CloseCallback final;
    // Starts at the tab count plus one, and each pass of continueClosingAll's loop that finds tabs
    // left takes one. At zero the run ends and is reported as not closed, so a tab that keeps
    // coming back cannot loop forever. With 2 tabs it starts at 3.
    int stepsLeft = 0;
};

namespace {

// The application's main menu, shared by every controller and not owned. Being a QPointer, it
// reads null once the menu is deleted, and the lookups below then find nothing.
QPointer<QMenu> s_mainMenu;

// Searches only the menu's direct items, not submenus, and the first item with the tag wins. A
// null menu or an unused tag gives null.
QAction *actionWithTag(const QMenu *menu, int tag)
{
    if (!menu)
        return nullptr;
    for (QAction *action : menu->actions())
        if (platform::ui::itemTag(action) == tag)
            return action;
    return nullptr;
}

// A copy of a menu's items (titles, tags, actions, icons, shortcuts, separators).
QMenu *copyMenu(const QMenu *source)
{
    // The copy has no parent, so the caller owns it and must delete it.
    auto *copy = new QMenu(source->title());
    for (QAction *action : source->actions()) {
        if (action->isSeparator()) {
            copy->addSeparator();
            continue;
        }
        QAction *item = copy->addAction(action->icon(), action->text());
        item->setShortcut(action->shortcut());
        item->setCheckable(action->isCheckable());
        platform::ui::setItemTag(item, platform::ui::itemTag(action));
        const QString name = platform::ui::itemAction(action);
        // Only items whose source names an action are connected; others are copied without a
        // connection.
        if (!name.isEmpty()) {
            platform::ui::setItemAction(item, name);
            platform::ui::connectItemToAction(item);
        }
        // Submenus are copied in turn, so the copy shares no QMenu with the source.
        if (action->menu())
            item->setMenu(copyMenu(action->menu()));
    }
    return copy;
}

// Drops every item after the one tagged `tag`; everything when there is none.
void truncateAfterTag(QMenu *menu, int tag)
{
    // The loop walks this list, taken before any removal, so deleting items while it runs skips
    // none.
    const QList<QAction *> actions = menu->actions();
    bool keep = true;
    for (QAction *action : actions) {
        if (!keep) {
            menu->removeAction(action);
            delete action;
            continue;
        }
        // A separator never counts as the marker, even when it carries the tag. With items tagged
        // 601, 608, a separator and 609, and tag 608, the first two stay and the last two are
        // deleted.
        if (platform::ui::itemTag(action) == tag && !action->isSeparator())
            keep = false;
    }
    // The tag was never found, so the whole menu is emptied.
    if (keep) {
        for (QAction *action : actions) {
            menu->removeAction(action);
            delete action;
        }
    }
}

// Callers go on to use what they looked up, so this must not return.
[[noreturn]] void raiseNoMenu()
{
    QNExceptionController::raiseWithString(QStringLiteral("Can't retrieve menu items"));
}

QMenu *labelSubmenu()
{
    // Walks two levels: the main menu's item tagged 6, then the item tagged 61 in its submenu,
    // whose own submenu is the result. A missing step at any level gives null.
    QAction *labels = actionWithTag(s_mainMenu, 6);
    QAction *label = labels ? actionWithTag(labels->menu(), 61) : nullptr;
    return label ? label->menu() : nullptr;
}

} // namespace

// Registers the window builders (kept when they already exist) and the action handlers, so both
// are in place for this controller's window.
WLWindowController::WLWindowController() : platform::ui::WindowController(QStringLiteral("WLWindow"))
{
    WLWindow::registerResources();
    registerPasteboardActions();
    registerEditingActions();
    registerSpellingActions();
    registerWindowActions();
}

WLWindowController::~WLWindowController()
{
    // Dropping the observer handles first keeps tab-bar notifications from reaching a controller
    // being destroyed.
    m_tabBarObservers.clear();
    // A delegate is cleared only while it still points here, so a view handed to another delegate
    // keeps it.
    if (m_tabView && m_tabView->delegate() == static_cast<platform::ui::TabViewDelegate *>(this))
        m_tabView->setDelegate(nullptr);
    if (m_tabBarView && m_tabBarView->delegate() == this)
        m_tabBarView->setDelegate(nullptr);
    // Widgets go before the window that holds their views.
    for (QObject *child : children())
        if (auto *widget = qobject_cast<WLWidgetController *>(child))
            widget->setDelegate(nullptr);
}

// Stores the menu without taking ownership; windows loaded later take its submenus in
// attachMainMenu.
void WLWindowController::setMainMenu(QMenu *menu)
{
    s_mainMenu = menu;
}

QMenu *WLWindowController::mainMenu()
{
    return s_mainMenu;
}

// Adds each top-level submenu of the main menu to the window's bar, so the same QMenu objects
// appear in every window. A bar that already has items is left alone, so repeated calls add
// nothing twice.
void WLWindowController::attachMainMenu(QMainWindow *window)
{
    if (!window || !s_mainMenu)
        return;
    QMenuBar *bar = window->menuBar();
    if (!bar->actions().isEmpty())
        return;
    for (QAction *item : s_mainMenu->actions())
        if (item->menu())
            bar->addMenu(item->menu());
}

// Raises through the exception controller with the reason as given.
void WLWindowController::raiseLoadFailure(const QString &reason)
{
    QNExceptionController::raiseWithString(reason);
}

WLTabDocument *WLWindowController::tabDocument() const
{
    // Null when there is no document or it is not a WLTabDocument.
    return dynamic_cast<WLTabDocument *>(document());
}

void WLWindowController::setDocument(platform::Document *document)
{
    // A different document replacing the current one is only logged; the base class still takes
    // it.
    if (document && this->document() && document != this->document())
        platform::log(QStringLiteral("different document"));
    platform::ui::WindowController::setDocument(document);
}

QString WLWindowController::windowTitleForDocumentDisplayName(const QString &displayName) const
{
    // Window titles get the same elided form that tab titles use.
    return WLWidgetController::elidedTitle(displayName);
}

bool WLWindowController::isDocumentEdited() const
{
    // Before the window is loaded this reports not edited; window() is non-const, hence the cast.
    return isWindowLoaded() && const_cast<WLWindowController *>(this)->window()->isWindowModified();
}

void WLWindowController::setDocumentEdited(bool edited)
{
    // The base class records the state first; the Qt window then shows it at its "[*]" mark.
    platform::ui::WindowController::setDocumentEdited(edited);
    if (isWindowLoaded())
        window()->setWindowModified(edited);
}

void WLWindowController::synchronizeWindowTitleWithDocumentName()
{
    platform::ui::WindowController::synchronizeWindowTitleWithDocumentName();
    if (isWindowLoaded()) {
        // "[*]" is where the window shows unsaved changes; a name's own "[*]" is doubled to stay text.
        QString title = window()->windowTitle();
        // A title "Notes [*]" becomes "Notes [*][*][*]": the first pair shows as a literal "[*]",
        // and the last mark shows the edited state.
        title.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
        window()->setWindowTitle(title + QLatin1String("[*]"));
    }
    if (!m_tabBarView)
        return;
    // The tabs that show a document's name follow at once; the others at the
    // next turn, so a burst of tab changes costs one pass over the tabs.
    for (platform::ui::TabViewItem *item : m_tabBarView->tabViewItems()) {
        // Items not backed by a widget controller give null and are skipped.
        WLWidgetController *widget = widgetOfItem(item);
        if (widget && widget->isShouldCloseDocument())
            reloadTab(item);
    }
    reloadTabBarSoon();
}

// Refreshes one tab's title, dirty mark and close box from the delegate answers. The title is
// computed before anything changes, and each setter checks the guard, since any step may delete
// the tab.
void WLWindowController::reloadTab(platform::ui::TabViewItem *item)
{
    VYRTabViewBase *tab = m_tabBarView && item ? m_tabBarView->tabForTabViewItem(item) : nullptr;
    if (!tab)
        return;
    QPointer<VYRTabViewBase> guard(tab);
    const QString title = titleForTabViewItem(m_tabBarView, item);
    if (guard)
        guard->setTitle(title);
    if (guard)
        guard->setDirty(dirtyFlagForTabViewItem(m_tabBarView, item));
    if (guard)
        guard->setShowClosebox(showCloseboxForTabViewItem(m_tabBarView, item));
    // m_tabBarView is checked again, as the setters above may have run code that removed the bar.
    if (m_tabBarView)
        m_tabBarView->update();
}

// Cancels any reload still pending under the same selector before posting a new one, so many calls
// before the next run-loop turn cost a single reload.
void WLWindowController::reloadTabBarSoon()
{
    const QString selector = QStringLiteral("reloadTabBar");
    platform::RunLoop::current().cancelPrevious(messageTarget(), selector);
    platform::perform(messageTarget(), selector, {}, 0, [this] {
        if (m_tabBarView)
            m_tabBarView->reload();
    });
}

// ---- Set-up

void WLWindowController::windowDidLoad()
{
    // Any raise below ends set-up; the window is not used without its tab view.
    QMainWindow *window = this->window();
    QWidget *content = window->centralWidget();
    auto *tabView = content ? content->findChild<platform::ui::TabView *>(QStringLiteral("tabView")) : nullptr;
    // raiseWithString does not return, so the code below always has the tab view and its content.
    if (!tabView)
        QNExceptionController::raiseWithString(platform::ui::WindowResources::notLoadedReason(windowNibName()));

    // 1. The tab bar along the top edge of the (y-down) content view.
    VYRTabBarView::initializeClass();
    m_tabBarView = new VYRTabBarView(content);
    m_tabBarView->setObjectName(QStringLiteral("tabBarView"));
    m_tabBarView->setFixedHeight(int(TabBarHeight));
    // With a box layout the bar goes in at index 0, above the tab view. Otherwise both are placed
    // by hand: the bar over the top TabBarHeight pixels and the tab view over the rest.
    if (auto *box = qobject_cast<QBoxLayout *>(content->layout())) {
        box->insertWidget(0, m_tabBarView);
    } else {
        m_tabBarView->setGeometry(0, 0, content->width(), int(TabBarHeight));
        tabView->setGeometry(0, int(TabBarHeight), content->width(), content->height() - int(TabBarHeight));
    }
    m_tabBarView->setDelegate(this);
    m_tabBarView->viewDidMoveToWindow();

    // 2. The tab view below it, without the resource's placeholders.
    m_tabView = tabView;
    // The placeholders go before this controller becomes the tab view's delegate, so their removal
    // reaches no delegate here.
    for (platform::ui::TabViewItem *item : tabView->tabViewItems())
        tabView->removeTabViewItem(item);
    tabView->setDelegate(this);

    // 3. The first tab.
    addWidgetWithDocument(tabDocument());

    // 4. The toolbar.
    m_toolbar = window->addToolBar(QStringLiteral("toolbar"));
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    if (!m_toolbar)
        QNExceptionController::raiseWithString(QStringLiteral("It can't add toolbar on document window."));
    // The toolbar controller works on the toolbar just added and on this controller.
    m_qnToolbarController = std::make_unique<QNToolbarController>(m_toolbar, this);

    // 5, 6. The selected tab shows its view, as if just selected.
    if (WLWidgetController *widget = selectedWidgetController()) {
        // 1 shows the tree view; any other value shows the list view.
        if (widget->selectedView() == 1)
            widget->showTreeView();
        else
            widget->showListView();
    }
    // The delegate call is made by hand, so the title, notifications, first responder, document
    // and label menus follow the first tab as they would after a real selection.
    if (platform::ui::TabViewItem *selected = m_tabView ? m_tabView->selectedTabViewItem() : nullptr)
        tabViewDidSelectTabViewItem(m_tabView, selected);

    // 7. The tab bar's notifications.
    auto &center = platform::NotificationCenter::defaultCenter();
    // The bar as its base type is the sender the observers filter on.
    const void *bar = static_cast<VYRTabBarViewBase *>(m_tabBarView.data());
    m_tabBarObservers.emplace_back(center, center.addObserver(VYRTabBarViewBaseDidChangeNumberOfTabsNotification, bar,
                                                              [this](const platform::Notification &) {
                                                                  // Changes in the number of tabs are coalesced: a
                                                                  // pending repost is cancelled and a new one is
                                                                  // queued, so a burst of changes sends one
                                                                  // notification from this controller.
                                                                  auto target = messageTarget();
                                                                  platform::RunLoop::current().cancelPrevious(
                                                                      target, QStringLiteral("postDidChangeNumberOfTabsNotification"));
                                                                  platform::perform(target,
                                                                                    QStringLiteral("postDidChangeNumberOfTabsNotification"),
                                                                                    {}, 0, [this] {
                                                                                        postDidChangeNumberOfTabsNotification();
                                                                                    });
                                                              }));
    m_tabBarObservers.emplace_back(center, center.addObserver(VYRTabBarViewBaseDidChangeSelectedTabNotification, bar,
                                                              [this](const platform::Notification &) {
                                                                  // Re-posted with this controller as the sender, so
                                                                  // observers need not know the tab bar.
                                                                  platform::NotificationCenter::defaultCenter().post(
                                                                      WLWinowControllerDidChangeSelectedTabNotification, this);
                                                              }));
    m_tabBarObservers.emplace_back(center, center.addObserver(VYRTabBarViewBaseDidChangeTabsOrderNotification, bar,
                                                              [this](const platform::Notification &) {
                                                                  platform::NotificationCenter::defaultCenter().post(
                                                                      WLWinowControllerDidChangeTabsOrderNotification, this);
                                                              }));

    // 8. The field editor, with undo.
    platform::ui::FieldEditor *editor = fieldEditor(true);
    // raiseWithString does not return, so the editor is never null below.
    if (!editor)
        QNExceptionController::raiseWithString(QStringLiteral("can't set field editor to do undo"));
    editor->setUndoRedoEnabled(true);
    // Check-text requests received by the field editor are handled by this controller while the
    // handle lives.
    m_checkTextObserver = platform::ObserverHandle(
        center, center.addObserver(platform::ui::FieldEditor::didReceiveCheckTextInDocumentNotification(), editor,
                                   [this](const platform::Notification &n) { fieldEditorDidReceiveCheckTextInDocument(n); }));

    // The main menu in this window's own menu bar, however the window was made:
    // its items reach this window's chain while it is the active window.
    attachMainMenu(window);

    // 9 to 13.
    if (QMenu *labels = labelSubmenu())
        addLabelMenuToUpdate(labels);
    m_isAcceptFirstViewSelectionAfterDidLoad = true;
    // A version in the browser goes where the browser puts it, and its moves are not the user's.
    if (!docIsInViewingMode())
        restoreWindowFrameFromUserDefaults();
    // Set last: frame saving ignores moves before this, and an empty tab view closes the window
    // only once it is set.
    m_isDoneWindowDidLoad = true;
}

// Runs from the queued message that coalesces the bar's tab-count changes.
void WLWindowController::postDidChangeNumberOfTabsNotification()
{
    platform::NotificationCenter::defaultCenter().post(WLWinowControllerDidChangeNumberOfTabsNotification, this);
}

// ---- The selected tab

WLWidgetController *WLWindowController::widgetOfItem(const platform::ui::TabViewItem *item)
{
    // The item's identifier holds the controller as a QObject; any other identifier gives null.
    return item ? qobject_cast<WLWidgetController *>(item->identifier().value<QObject *>()) : nullptr;
}

WLWidgetController *WLWindowController::selectedWidgetController() const
{
    // Every selected-tab accessor below goes through this, so with no tab view or no selection
    // they all find nothing.
    return m_tabView ? widgetOfItem(m_tabView->selectedTabViewItem()) : nullptr;
}

QWidget *WLWindowController::mainView() const
{
    WLWidgetController *widget = selectedWidgetController();
    // The main view is asked for only once the selected tab has built its views; until then this
    // is null.
    return widget && widget->hasViews() ? widget->mainView() : nullptr;
}

WLOutlineViewControlling *WLWindowController::mainViewController() const
{
    WLWidgetController *widget = selectedWidgetController();
    return widget && widget->hasViews() ? widget->mainViewController() : nullptr;
}

QWidget *WLWindowController::treeView() const
{
    WLWidgetController *widget = selectedWidgetController();
    return widget ? widget->treeView() : nullptr;
}

WLOutlineViewControlling *WLWindowController::treeViewController() const
{
    WLWidgetController *widget = selectedWidgetController();
    return widget ? widget->treeViewController() : nullptr;
}

QWidget *WLWindowController::listView() const
{
    WLWidgetController *widget = selectedWidgetController();
    return widget ? widget->listView() : nullptr;
}

WLOutlineViewControlling *WLWindowController::listViewController() const
{
    WLWidgetController *widget = selectedWidgetController();
    return widget ? widget->listViewController() : nullptr;
}

QNNodeRef WLWindowController::rootItem() const
{
    WLOutlineViewControlling *controller = mainViewController();
    // An empty node reference when no main view controller exists.
    return controller ? controller->rootItem() : QNNodeRef();
}

void WLWindowController::setRootItem(const QNNodeRef &item)
{
    if (WLWidgetController *widget = selectedWidgetController())
        widget->setRootItem(item);
}

void WLWindowController::setDataSource(QNDataSource *dataSource)
{
    if (WLWidgetController *widget = selectedWidgetController())
        widget->setDataSource(dataSource);
}

void WLWindowController::reloadData()
{
    if (WLOutlineViewControlling *controller = mainViewController())
        controller->reloadData();
}

quint64 WLWindowController::selectedView() const
{
    WLWidgetController *widget = selectedWidgetController();
    // NotFound when no tab is selected.
    return widget ? widget->selectedView() : NotFound;
}

void WLWindowController::setSelectedView(quint64 view)
{
    // Only 0 and 1 are accepted; anything else raises before the tab changes.
    if (view != 0 && view != 1)
        QNExceptionController::raiseWithString(QStringLiteral("Unexpected situation"));
    if (WLWidgetController *widget = selectedWidgetController())
        widget->setSelectedView(view);
}

void WLWindowController::setViewsShowCheckBox(bool show)
{
    if (WLWidgetController *widget = selectedWidgetController())
        widget->setViewsShowCheckBox(show);
}

void WLWindowController::setViewsShowNumberLabel(bool show)
{
    if (WLWidgetController *widget = selectedWidgetController())
        widget->setViewsShowNumberLabel(show);
}

// These column and visible-rect getters and setters act on the selected tab only: with no
// selection the setters do nothing and the getters give empty values.
QVariantList WLWindowController::treeViewColumnWidthesToStore() const
{
    WLWidgetController *widget = selectedWidgetController();
    return widget ? widget->treeViewColumnWidthesToStore() : QVariantList();
}

void WLWindowController::setupTreeViewColumnWidthes(const QVariantList &widths)
{
    if (WLWidgetController *widget = selectedWidgetController())
        widget->setupTreeViewColumnWidthes(widths);
}

QVariantList WLWindowController::treeViewColumnTitlesToStore() const
{
    WLWidgetController *widget = selectedWidgetController();
    return widget ? widget->treeViewColumnTitlesToStore() : QVariantList();
}

void WLWindowController::setupTreeViewColumnTitles(const QVariantList &titles)
{
    if (WLWidgetController *widget = selectedWidgetController())
        widget->setupTreeViewColumnTitles(titles);
}

QRectF WLWindowController::treeViewVisibleRect() const
{
    WLWidgetController *widget = selectedWidgetController();
    return widget ? widget->treeViewVisibleRect() : QRectF();
}

void WLWindowController::setTreeViewVisibleRect(const QRectF &rect)
{
    if (WLWidgetController *widget = selectedWidgetController())
        widget->setTreeViewVisibleRect(rect);
}

QRectF WLWindowController::listViewVisibleRect() const
{
    WLWidgetController *widget = selectedWidgetController();
    return widget ? widget->listViewVisibleRect() : QRectF();
}

void WLWindowController::setListViewVisibleRect(const QRectF &rect)
{
    if (WLWidgetController *widget = selectedWidgetController())
        widget->setListViewVisibleRect(rect);
}

QNDataSource *WLWindowController::docDataSource() const
{
    WLTabDocument *doc = tabDocument();
    // Null when the window's document is not a WLTabDocument.
    return doc ? doc->dataSource() : nullptr;
}

platform::UndoManager *WLWindowController::docUndoManager() const
{
    return document() ? document()->undoManager() : nullptr;
}

// Prefers the document's non-empty title, elided like a window title. Otherwise it uses the
// window's shown title, or whatever shownTitle gives for a null window before load.
QString WLWindowController::titleForPrint() const
{
    WLTabDocument *doc = tabDocument();
    const QString title = doc ? doc->title() : QString();
    if (!title.isEmpty())
        return windowTitleForDocumentDisplayName(title);
    QMainWindow *shown = const_cast<WLWindowController *>(this)->isWindowLoaded()
                             ? const_cast<WLWindowController *>(this)->window()
                             : nullptr;
    return platform::ui::shownTitle(shown, false);
}

// ---- Tabs

WLWidgetController *WLWindowController::addWidgetWithDocument(WLTabDocument *document)
{
    // Needs windowDidLoad's tab bar and tab view; before them nothing is made and null is
    // returned.
    if (!m_tabView || !m_tabBarView)
        return nullptr;
    auto *widget = new WLWidgetController;
    // Parented to this controller, so the destructor finds it among children().
    widget->setParent(this);
    // The identifier carries the controller, which widgetOfItem reads back.
    auto *item = new platform::ui::TabViewItem(QVariant::fromValue(static_cast<QObject *>(widget)));
    auto *page = new QWidget;
    item->setView(page);
    // The bar learns of the item before the controller builds its views into the page, and the tab
    // view only afterwards.
    m_tabBarView->addTabWithTabViewItem(item);
    widget->setupWithViewWindowControllerDocument(page, this, document);
    // Lets tabViewItemWithWidgetController find the item without walking the tabs.
    m_itemOfWidget.insert(widget, item);
    m_tabView->addTabViewItem(item);
    // The new tab becomes the selected one.
    showWidgetWithController(widget);
    widget->setDelegate(this);
    // Only the new tab has anything new to show.
    reloadTab(item);
    return widget;
}

QList<WLWidgetController *> WLWindowController::widgetControllers() const
{
    // In the bar's order, skipping items without a controller.
    QList<WLWidgetController *> widgets;
    if (!m_tabBarView)
        return widgets;
    for (platform::ui::TabViewItem *item : m_tabBarView->tabViewItems())
        if (WLWidgetController *widget = widgetOfItem(item))
            widgets.append(widget);
    return widgets;
}

int WLWindowController::numberOfWidgets() const
{
    // Counts every tab view item, including any not backed by a controller, so it can exceed
    // widgetControllers().size().
    return m_tabView ? m_tabView->numberOfTabViewItems() : 0;
}

WLWidgetController *WLWindowController::widgetControllerForItem(const QNNodeRef &item) const
{
    // The first tab, in bar order, whose root is the item; null when none.
    for (WLWidgetController *widget : widgetControllers())
        if (widget->rootItem() == item)
            return widget;
    return nullptr;
}

platform::ui::TabViewItem *WLWindowController::tabViewItemWithWidgetController(const WLWidgetController *widget) const
{
    if (!m_tabView || !widget)
        return nullptr;
    platform::ui::TabViewItem *item = m_itemOfWidget.value(widget);
    // A map entry counts only while its item is still in this tab view and still names the
    // controller; stale entries give null.
    return item && item->tabView() == m_tabView && widgetOfItem(item) == widget ? item : nullptr;
}

quint64 WLWindowController::indexForWidgetController(const WLWidgetController *widget) const
{
    platform::ui::TabViewItem *item = tabViewItemWithWidgetController(widget);
    VYRTabViewBase *tab = item && m_tabBarView ? m_tabBarView->tabForTabViewItem(item) : nullptr;
    const qsizetype index = tab ? m_tabBarView->indexOfTab(tab) : VYRTabBarViewBase::NotFound;
    // A negative index or the bar's NotFound both become this controller's NotFound.
    return index < 0 || index == VYRTabBarViewBase::NotFound ? NotFound : quint64(index);
}

quint64 WLWindowController::selectedWidgetIndex() const
{
    const qsizetype index = m_tabBarView ? m_tabBarView->selectedTabIndex() : VYRTabBarViewBase::NotFound;
    return index < 0 || index == VYRTabBarViewBase::NotFound ? NotFound : quint64(index);
}

platform::ui::TabViewItem *WLWindowController::itemAtBarIndex(quint64 index) const
{
    // Out of range gives null: with 3 tabs, index 3 finds nothing.
    if (!m_tabBarView || index >= quint64(m_tabBarView->numberOfTabs()))
        return nullptr;
    VYRTabViewBase *tab = m_tabBarView->tabAtIndex(qsizetype(index));
    return tab ? tab->tabViewItem() : nullptr;
}

void WLWindowController::selectWidgetAtIndex(quint64 index)
{
    if (!m_tabBarView || index >= quint64(m_tabBarView->numberOfTabs()))
        return;
    m_tabBarView->selectTab(m_tabBarView->tabAtIndex(qsizetype(index)));
}

void WLWindowController::showWidgetWithController(WLWidgetController *widget)
{
    if (platform::ui::TabViewItem *item = tabViewItemWithWidgetController(widget))
        m_tabBarView->selectTabWithTabViewItem(item);
}

void WLWindowController::moveWidgetWithControllerToIndex(WLWidgetController *widget, quint64 index)
{
    platform::ui::TabViewItem *item = tabViewItemWithWidgetController(widget);
    VYRTabViewBase *tab = item ? m_tabBarView->tabForTabViewItem(item) : nullptr;
    // A controller without a tab here, or an index past the last tab, leaves the order as it is.
    if (!tab || index >= quint64(m_tabBarView->numberOfTabs()))
        return;
    m_tabBarView->moveTabAtIndex(tab, qsizetype(index));
    // The bar is marked to lay its tabs out again after the move.
    m_tabBarView->setIsNeedsLayoutSubviews(true);
}

void WLWindowController::setIsHiddenForWidgetController(bool hidden, WLWidgetController *widget)
{
    platform::ui::TabViewItem *item = tabViewItemWithWidgetController(widget);
    if (VYRTabViewBase *tab = item ? m_tabBarView->tabForTabViewItem(item) : nullptr)
        tab->setIsTabHidden(hidden);
}

// Removes a tab without asking its document. Items not in this tab view are ignored. The bar index
// and whether it was selected are read first, because both are gone once it is removed.
void WLWindowController::removeTabDirectly(platform::ui::TabViewItem *item)
{
    if (!item || !m_tabView || m_tabView->indexOfTabViewItem(item) < 0)
        return;
    WLWidgetController *widget = widgetOfItem(item);
    VYRTabViewBase *tab = m_tabBarView ? m_tabBarView->tabForTabViewItem(item) : nullptr;
    const qsizetype index = tab ? m_tabBarView->indexOfTab(tab) : VYRTabBarViewBase::NotFound;
    const bool wasSelected = m_tabView->selectedTabViewItem() == item;
    // Removing the tab may destroy this controller; the guard stops the selection step below.
    QPointer<WLWindowController> self(this);
    if (tab)
        m_tabBarView->removeTabFromTabBar(tab);
    // The page shown outlives its document until the window goes: its views
    // must not measure rows of a data source that is gone.
    if (QWidget *page = item->view())
        for (QNTableView *view : page->findChildren<QNTableView *>())
            platform::RunLoop::current().cancelAll(view);
    // A page not on screen goes now: handing it back as a window of its own
    // walks every widget of this window, once per closed tab.
    if (QWidget *page = item->view(); page && m_tabView && m_tabView->currentWidget() != page)
        delete page;
    if (m_tabView)
        m_tabView->removeTabViewItem(item);
    // The map entry and delegate go at once, while deleteLater keeps the controller alive until
    // the current call stack unwinds.
    if (widget) {
        m_itemOfWidget.remove(widget);
        widget->setDelegate(nullptr);
        widget->deleteLater();
    }
    if (!self || !m_tabBarView || !wasSelected)
        return;
    // Selects the tab now at the removed one's index, or the last tab. With tabs A B C and B at
    // index 1 removed, C is selected; with C at index 2 removed, 2 is clamped to 1 and B is
    // selected.
    const qsizetype count = m_tabBarView->numberOfTabs();
    if (count > 0) {
        qsizetype next = index == VYRTabBarViewBase::NotFound || index < 0 ? 0 : index;
        if (next >= count)
            next = count - 1;
        m_tabBarView->selectTab(m_tabBarView->tabAtIndex(next));
    }
}

void WLWindowController::closeWidgetWithController(WLWidgetController *widget)
{
    // Takes the tab away without asking the document.
    removeTabDirectly(tabViewItemWithWidgetController(widget));
}

void WLWindowController::reloadDataWithWidgetController(WLWidgetController *widget)
{
    if (widget)
        widget->reloadData();
}

QNNodeList WLWindowController::rootItems() const
{
    QNNodeList roots;
    for (WLWidgetController *widget : widgetControllers()) {
        WLOutlineViewControlling *controller = widget->treeViewController();
        // A tab that has not built its views answers with its stored root; null roots are skipped.
        QNNodeRef root = controller ? controller->rootItem() : widget->storedRootItem();
        if (root)
            roots.push_back(root);
    }
    return roots;
}

void WLWindowController::registerForDraggedTypes(const QStringList &types)
{
    if (m_tabBarView)
        m_tabBarView->registerForDraggedTypes(types);
}

// ---- Closing

void WLWindowController::report(CloseCallback callback, bool closed)
{
    // An empty callback means nobody is waiting, so nothing is posted.
    if (!callback)
        return;
    // Addressed to the application, so the report arrives even when this
    // controller is gone by then.
    QPointer<WLWindowController> self(this);
    // The callback receives null as the controller when this one is gone by the time the message
    // runs.
    platform::perform(platform::MessageTarget::application(), QStringLiteral("closeCallback"), {}, 0,
                      [self, callback = std::move(callback), closed] { callback(self.data(), closed); });
}

// Asks nothing of the caller's result: no callback.
void WLWindowController::closeTabWithTabViewItemIfCan(platform::ui::TabViewItem *item)
{
    closeTabWithTabViewItem(item, nullptr);
}

// Closes one tab. An item not in this view reports false. A tab without a controller or document
// goes at once and reports true. A tab owning its document asks the document first. Any other tab
// detaches from its document and goes.
void WLWindowController::closeTabWithTabViewItem(platform::ui::TabViewItem *item, CloseCallback didClose)
{
    if (!item || !m_tabView || m_tabView->indexOfTabViewItem(item) < 0) {
        report(std::move(didClose), false);
        return;
    }
    WLWidgetController *widget = widgetOfItem(item);
    WLTabDocument *doc = widget ? widget->document() : nullptr;
    if (!widget || !doc) {
        // Nobody else can take it away.
        removeTabDirectly(item);
        report(std::move(didClose), true);
        return;
    }
    if (widget->isShouldCloseDocument()) {
        // While the document is in the version browser or in viewing mode, its owning tab stays,
        // and false is reported.
        if (doc->isInVersionBrowser() || doc->isInViewingMode()) {
            report(std::move(didClose), false);
            return;
        }
        // The selection before asking is kept, so it can be restored after the tab goes.
        QPointer<WLWidgetController> selected = selectedWidgetController();
        const quint64 selectedIndex = selectedWidgetIndex();
        QPointer<WLWindowController> self(this);
        QPointer<platform::ui::TabViewItem> rootTab(item);
        // Only the document's first answer counts; any later call of the callback is ignored.
        auto answered = std::make_shared<bool>(false);
        doc->canCloseDocumentWithCallback([self, selected, selectedIndex, rootTab, doc, answered,
                                           callback = std::move(didClose)](bool shouldClose) mutable {
            if (*answered)
                return;
            *answered = true;
            // With the controller gone, a yes still closes the document, and the callback is told
            // with a null controller.
            if (!self) {
                if (shouldClose)
                    doc->closeDocument();
                if (callback)
                    platform::perform(platform::MessageTarget::application(), QStringLiteral("closeCallback"), {}, 0,
                                      [callback, shouldClose] { callback(nullptr, shouldClose); });
                return;
            }
            self->documentAnsweredShouldClose(shouldClose, selected, selectedIndex, rootTab, std::move(callback));
        });
        return;
    }
    // Detaching may delete the item, so it is taken out directly only while it still exists.
    QPointer<platform::ui::TabViewItem> guard(item);
    doc->removeWidgetController(widget);
    // A tab the document left in place goes anyway: it was asked to close.
    if (guard)
        removeTabDirectly(guard);
    report(std::move(didClose), true);
}

// Acts on the document's answer for the tab that owns it.
void WLWindowController::documentAnsweredShouldClose(bool shouldClose, QPointer<WLWidgetController> selected,
                                                     quint64 selectedIndex, platform::ui::TabViewItem *rootTab,
                                                     CloseCallback callback)
{
    QPointer<platform::ui::TabViewItem> root(rootTab);
    QPointer<WLWindowController> self(this);
    // On yes, the tab's document closes and the tab goes. Then the earlier selection comes back if
    // its controller still has a tab, else the same index if still in range, else the last tab.
    // With index 3 saved and 2 tabs left, tab 1 is selected.
    if (shouldClose) {
        WLWidgetController *widget = root ? widgetOfItem(root) : nullptr;
        if (WLTabDocument *doc = widget ? widget->document() : nullptr)
            doc->closeDocument();
        if (self && root)
            removeTabDirectly(root);
        if (self && m_tabBarView && m_tabBarView->numberOfTabs() > 0) {
            if (selected && tabViewItemWithWidgetController(selected))
                showWidgetWithController(selected);
            else if (selectedIndex != NotFound && selectedIndex < quint64(m_tabBarView->numberOfTabs()))
                selectWidgetAtIndex(selectedIndex);
            else
                selectWidgetAtIndex(quint64(m_tabBarView->numberOfTabs() - 1));
        }
    }
    // A no changes nothing, and either way the caller is told the answer.
    if (self)
        report(std::move(callback), shouldClose);
    else if (callback)
        platform::perform(platform::MessageTarget::application(), QStringLiteral("closeCallback"), {}, 0,
                          [callback, shouldClose] { callback(nullptr, shouldClose); });
}

void WLWindowController::closeAllTabsWithCallback(CloseCallback didCloseAll)
{
    auto state = std::make_shared<WLCloseAllState>();
    state->final = std::move(didCloseAll);
    // With 3 tabs the run gets 4 steps: three closes bring it to 1, and the next pass finds no
    // tabs and reports true.
    state->stepsLeft = numberOfWidgets() + 1;
    continueClosingAll(state, true);
}

void WLWindowController::continueClosingAll(std::shared_ptr<WLCloseAllState> state, bool didClose)
{
    QPointer<WLWindowController> self(this);
    while (self) {
        const int count = numberOfWidgets();
        // Ends on a refusal, on no tabs left (the only true report), or when the steps run out
        // with tabs remaining (reported false).
        if (!didClose || count == 0 || state->stepsLeft-- <= 0) {
            report(std::move(state->final), didClose && count == 0);
            return;
        }
        // The tab that owns the document first (searching from the end), else the last.
        const QList<platform::ui::TabViewItem *> items = m_tabBarView->tabViewItems();
        platform::ui::TabViewItem *chosen = nullptr;
        // Searching from the end, the first tab that owns its document is chosen; failing that,
        // the bar's last tab.
        for (auto it = items.rbegin(); it != items.rend() && !chosen; ++it) {
            WLWidgetController *widget = widgetOfItem(*it);
            if (widget && widget->isShouldCloseDocument())
                chosen = *it;
        }
        if (!chosen && !items.isEmpty())
            chosen = items.last();
        // The tab view still has items the bar does not list, so the first is removed directly and
        // the loop runs again, still taking a step.
        if (!chosen) {
            // Items the bar does not list: take them out directly.
            removeTabDirectly(m_tabView->tabViewItemAtIndex(0));
            continue;
        }
        WLWidgetController *widget = widgetOfItem(chosen);
        // The document may ask the user, so the loop stops here and resumes from the callback with
        // the answer; if the controller is gone by then, the final callback is told directly.
        if (widget && widget->isShouldCloseDocument() && widget->document()) {
            // The document asks the user: continue when it answers.
            closeTabWithTabViewItem(chosen, [state](WLWindowController *controller, bool closed) {
                if (controller)
                    controller->continueClosingAll(state, closed);
                else if (state->final)
                    state->final(nullptr, closed);
            });
            return;
        }
        // Any other tab closes at once.
        closeTabWithTabViewItem(chosen, nullptr);
        // These closes complete at once and never report a refusal.
        didClose = true;
    }
    // Reached only when this controller was destroyed during the loop: the final callback is
    // posted with a null controller.
    if (state->final)
        platform::perform(platform::MessageTarget::application(), QStringLiteral("closeCallback"), {}, 0,
                          [final = state->final, didClose] { final(nullptr, didClose); });
}

void WLWindowController::performCloseSelectedWidget(const platform::ui::Sender &)
{
    // With nothing selected, a null item reaches the close and reports nothing, as no callback is
    // given.
    if (m_tabView)
        closeTabWithTabViewItemIfCan(m_tabView->selectedTabViewItem());
}

// The window closes only once every tab closed and the controller still exists.
void WLWindowController::performClose()
{
    // Closing a window in the version browser leaves the browser first; the close
    // checks run on the document as it is then. The version's own window only leaves.
    if (isWindowLoaded()) {
        // The window of a version being viewed only leaves the browser; its tabs are not closed.
        if (platform::ui::VersionBrowser *browser = platform::ui::VersionBrowser::forViewingWindow(window())) {
            browser->done();
            return;
        }
        // The document's own window leaves the browser, then closes its tabs as usual.
        if (platform::ui::VersionBrowser *browser = platform::ui::VersionBrowser::forWindow(platformWindow()))
            browser->done();
    }
    closeAllTabsWithCallback([](WLWindowController *controller, bool closed) {
        if (controller && closed)
            controller->close();
    });
}

void WLWindowController::windowWillClose()
{
    // The flag is never reset, so this runs at most once per controller even when closing calls
    // back into it.
    if (m_inWindowWillClose)
        return;
    m_inWindowWillClose = true;
    // Text being edited reaches the model first.
    if (platform::ui::Window *platform = platformWindow()) {
        // If the first responder will not resign, editing is ended by force, so typed text is not
        // lost.
        if (!platform->makeFirstResponder(nullptr))
            platform->endEditingFor(nullptr);
    }
    careForUndoAction();
    QPointer<WLWindowController> self(this);
    // Documents the tabs own close first. Each one may destroy this controller, so every step
    // checks the guard.
    for (WLWidgetController *widget : widgetControllers()) {
        QPointer<WLWidgetController> guard(widget);
        if (guard && guard->isShouldCloseDocument() && guard->document())
            guard->document()->closeDocument();
        if (!self)
            return;
    }
    // Every remaining tab, one step each: the document removes it, or it
    // goes directly.
    int steps = numberOfWidgets() + 1;
    // Bounded to the tab count plus one passes; each removes item 0 through its document, then
    // directly if it is still there.
    while (self && m_tabView && m_tabView->numberOfTabViewItems() > 0 && steps-- > 0) {
        QPointer<platform::ui::TabViewItem> item = m_tabView->tabViewItemAtIndex(0);
        WLWidgetController *widget = widgetOfItem(item);
        if (widget && widget->document())
            widget->document()->removeWidgetController(widget);
        if (self && item)
            removeTabDirectly(item);
    }
}

// ---- Menus

QMenu *WLWindowController::labelMenu() const
{
    // Raises when the main menu has no label submenu; the caller owns the copy returned.
    QMenu *labels = labelSubmenu();
    if (!labels)
        raiseNoMenu();
    QMenu *copy = copyMenu(labels);
    // Items tagged 601 to 608 show no shortcuts in the copy; items with other tags keep theirs.
    for (int tag = 601; tag <= 608; ++tag)
        if (QAction *item = actionWithTag(copy, tag))
            item->setShortcut({});
    return copy;
}

QMenu *WLWindowController::labelMenuForContextMenu() const
{
    QMenu *menu = labelMenu();
    // The context menu keeps items up to the one tagged 608 and drops the rest.
    truncateAfterTag(menu, 608);
    return menu;
}

QMenu *WLWindowController::viewMenuForContextMenu() const
{
    // The main menu's item tagged 4 must have a submenu, else this raises; the copy keeps items up
    // to tag 403, all without shortcuts, and the caller owns it.
    QAction *view = actionWithTag(s_mainMenu, 4);
    if (!view || !view->menu())
        raiseNoMenu();
    QMenu *copy = copyMenu(view->menu());
    truncateAfterTag(copy, 403);
    for (QAction *item : copy->actions())
        item->setShortcut({});
    return copy;
}

void WLWindowController::addLabelMenuToUpdate(QMenu *menu)
{
    // Null and menus already listed are ignored, so each menu is set up once per update.
    if (menu && !m_labelMenus.contains(menu))
        m_labelMenus.append(menu);
}

void WLWindowController::removeLabelMenuToUpdate(QMenu *menu)
{
    m_labelMenus.removeAll(menu);
}

void WLWindowController::updateLabelMenus()
{
    // Held as QPointers: deleted menus read null and are pruned before the pass.
    m_labelMenus.removeAll(nullptr);
    for (const QPointer<QMenu> &menu : m_labelMenus)
        setupLabelMenu(menu);
}

void WLWindowController::setupLabelMenu(QMenu *menu) const
{
    WLTabDocument *doc = tabDocument();
    if (!menu || !doc)
        return;
    // Items tagged 602 to 608 take the document's label names and colours at indexes 0 to 6; tag
    // 605 shows label 3. Missing tags are skipped.
    for (int index = 0; index < 7; ++index) {
        QAction *item = actionWithTag(menu, 602 + index);
        if (!item)
            continue;
        item->setText(doc->labelNameAtIndex(index));
        // The old icon is cleared first, so an image that fails to render leaves no icon rather
        // than a stale one.
        item->setIcon({});
        const platform::Image image = WLTreeCellUI::labelImageWithColorType(doc->labelColorAtIndex(index), 1);
        // Rendered at the menu's device pixel ratio, so the swatch is sharp on high-density
        // screens.
        const QImage bitmap = image.bitmapForDevicePixelRatio(menu->devicePixelRatioF());
        if (!bitmap.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(bitmap)));
    }
}

// ---- Keeping in step

void WLWindowController::updateDocument()
{
    WLWidgetController *widget = selectedWidgetController();
    WLTabDocument *doc = widget ? widget->document() : nullptr;
    // The window's document follows the selected tab's document; an unchanged one is not set
    // again.
    if (doc && doc->platformDocument() != document())
        setDocument(doc->platformDocument());
}

void WLWindowController::adjustFirstResponder()
{
    platform::ui::Window *platform = platformWindow();
    auto *responder = dynamic_cast<platform::ui::Responder *>(mainView());
    // Only a main view that is a responder, and not already first, is made first responder.
    if (platform && responder && platform->firstResponder() != responder)
        platform->makeFirstResponder(responder);
}

void WLWindowController::notifySelectedViewChanged()
{
    // NotFound means no tab is selected, so nothing is posted; otherwise the user info carries 0
    // or 1.
    const quint64 view = selectedView();
    if (view == NotFound)
        return;
    platform::NotificationCenter::defaultCenter().post(
        WLWindowControllerDidChangeSelectedViewNotification, this,
        {{QStringLiteral("WLWindowControllerSelectedView"), QVariant::fromValue(view)}});
}

void WLWindowController::careForUndoAction()
{
    if (WLWidgetController *widget = selectedWidgetController())
        widget->careForUndoAction();
}

platform::ui::FieldEditor *WLWindowController::fieldEditor(bool create)
{
    // Cached once found: the create flag matters only until a lookup succeeds, and without a
    // platform window nothing is cached.
    if (!m_fieldEditor) {
        platform::ui::Window *platform = platformWindow();
        if (platform)
            m_fieldEditor = platform->fieldEditorForObject(create, mainView());
    }
    return m_fieldEditor;
}

bool WLWindowController::isFieldEditorFirstResponder() const
{
    platform::ui::Window *platform = platformWindow();
    // True only when the cached editor is the platform window's first responder.
    return m_fieldEditor && platform
           && platform->firstResponder() == static_cast<platform::ui::Responder *>(m_fieldEditor.data());
}

bool WLWindowController::isMainWindow() const
{
    platform::ui::Window *platform = platformWindow();
    return platform && platform->isMainWindow();
}

void WLWindowController::makeKeyAndOrderFront()
{
    // Showing the window is all the controller does; the window class applies its own ordering
    // rule.
    showWindow();
}

void WLWindowController::saveWindowFrameSizeFromUserDefaults()
{
    // Skipped until windowDidLoad has finished, before the window loads, and for a version being
    // viewed.
    if (!m_isDoneWindowDidLoad || !isWindowLoaded() || docIsInViewingMode())
        return;
    platform::UserDefaults::standardUserDefaults().setObjectForKey(
        // A maximized or full-screen window keeps the frame it returns to.
        platform::stringFromRect(WLWindowFrames::normalFrameOfWindow(window())), QStringLiteral("documentWindowFrame"));
}

void WLWindowController::restoreWindowFrameFromUserDefaults()
{
    QMainWindow *shown = window();
    const QVariant stored = platform::UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("documentWindowFrame"));
    // Only a stored string is read; anything else becomes an empty rect, which fitFrame rejects.
    QRectF frame = stored.typeId() == QMetaType::QString ? platform::rectFromString(stored.toString()) : QRectF();
    const QList<WLScreen> screens = WLScreens::current().screens();
    // fitFrame here only decides whether the stored frame is usable; cascadedFrame fits the frame
    // it is given.
    if (!WLWindowFrames::fitFrame(frame, screens)) {
        if (screens.isEmpty() || screens.first().visibleFrame.isEmpty())
            return;
        // The top left corner at the top left of the first screen's usable area.
        const QRectF area = screens.first().visibleFrame;
        const QRectF current = WLWindowFrames::frameOfWindow(shown);
        // In platform form the top edge is y plus height. With an area at (0, 40, 1440, 860) and
        // an 800 by 600 window, the frame is (0, 300, 800, 600), whose top is 900.
        frame = QRectF(area.x(), area.y() + area.height() - current.height(), current.width(), current.height());
    }
    // Every new window takes this one frame: cascaded, none hides another.
    WLWindowFrames::applyFrame(shown, WLWindowFrames::cascadedFrame(shown, frame, screens));
}

bool WLWindowController::eventFilter(QObject *object, QEvent *event)
{
    // Frames the user gives the window are remembered; the program's own moves are not.
    if (isWindowLoaded() && object == window() && event->spontaneous()
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        saveWindowFrameSizeFromUserDefaults();
    // The base class always sees the event as well.
    return platform::ui::WindowController::eventFilter(object, event);
}

// ---- Tab bar delegate

void WLWindowController::tabBarViewRequestOpenInATab(VYRTabBarViewBase *)
{
    // Sent as an action starting from this controller, with the controller as sender.
    platform::ui::sendAction(QStringLiteral("openItemInSeparateWidget:"), this, platform::ui::Sender(this));
}

void WLWindowController::tabBarViewRequestAddTab(VYRTabBarViewBase *)
{
    platform::ui::sendAction(QStringLiteral("addItemAndOpenInATab:"), this, platform::ui::Sender(this));
}

void WLWindowController::requestRemoveTabWithTabViewItem(VYRTabBarViewBase *, platform::ui::TabViewItem *item)
{
    closeTabWithTabViewItemIfCan(item);
}

QString WLWindowController::titleForTabViewItem(VYRTabBarViewBase *, platform::ui::TabViewItem *item)
{
    // The controller's title, else the item's own label, else empty.
    WLWidgetController *widget = widgetOfItem(item);
    if (widget)
        return widget->widgetTitleForDocumentDisplayName();
    return item ? item->label() : QString();
}

bool WLWindowController::dirtyFlagForTabViewItem(VYRTabBarViewBase *, platform::ui::TabViewItem *)
{
    // Tabs never show an edited mark.
    return false;
}

bool WLWindowController::showCloseboxForTabViewItem(VYRTabBarViewBase *, platform::ui::TabViewItem *item)
{
    WLWidgetController *widget = widgetOfItem(item);
    WLTabDocument *doc = tabDocument();
    QNDataSource *dataSource = doc ? doc->dataSource() : nullptr;
    // The tab showing the data source's root has no close box; every other tab, and any tab
    // without a controller, has one.
    if (widget && dataSource && widget->rootItem() && widget->rootItem() == dataSource->rootItem())
        return false;
    return true;
}

void WLWindowController::didSelectTabWithTabViewItem(VYRTabBarViewBase *, platform::ui::TabViewItem *item)
{
    // A selection made in the bar is mirrored into the tab view.
    if (m_tabView)
        m_tabView->selectTabViewItem(item);
}

// ---- Widget delegate

void WLWindowController::widgetControllerDidChangeDocumentEdited(WLWidgetController *widget, bool edited)
{
    if (platform::ui::TabViewItem *item = tabViewItemWithWidgetController(widget))
        reloadTab(item);
    // The window's edited state follows only the tab that owns the window's own document.
    if (widget && widget->isShouldCloseDocument() && widget->document() && widget->document() == tabDocument())
        setDocumentEdited(edited);
}

void WLWindowController::didChangeSelectedTab()
{
    notifySelectedViewChanged();
}

// ---- Tab view delegate

void WLWindowController::tabViewWillSelectTabViewItem(platform::ui::TabView *, platform::ui::TabViewItem *)
{
    // Editing ends in the current main view before the switch, so typed text reaches the tab being
    // left.
    endEditingForMainView();
}

void WLWindowController::tabViewDidSelectTabViewItem(platform::ui::TabView *, platform::ui::TabViewItem *)
{
    // Any step may close this controller, so each later step checks the guard.
    QPointer<WLWindowController> self(this);
    synchronizeWindowTitleWithDocumentName();
    if (self)
        notifySelectedViewChanged();
    if (self)
        adjustFirstResponder();
    if (self)
        updateDocument();
    if (self)
        updateLabelMenus();
}

void WLWindowController::setKeepsWindowWhenEmpty(bool keeps)
{
    m_keepsWindowWhenEmpty = keeps;
    // Still empty once the keeping ends: the window goes as it would have.
    if (!keeps && m_tabView && isDoneWindowDidLoad() && m_tabView->numberOfTabViewItems() == 0)
        tabViewDidChangeNumberOfTabViewItems(m_tabView);
}

void WLWindowController::tabViewDidChangeNumberOfTabViewItems(platform::ui::TabView *tabView)
{
    // An empty tab view closes the window, unless it is only losing placeholders during set-up or
    // is being kept.
    if (tabView->numberOfTabViewItems() == 0) {
        if (!isDoneWindowDidLoad())
            return; // the resource's placeholders going
        if (m_keepsWindowWhenEmpty)
            return; // its document is about to give it its tabs again
        // The document forgets this controller before it drops the document and closes.
        if (platform::Document *doc = document())
            doc->removeWindowController(this);
        setDocument(nullptr);
        close();
        return;
    }
    QPointer<WLWindowController> self(this);
    synchronizeWindowTitleWithDocumentName();
    if (self)
        notifySelectedViewChanged();
    if (self)
        updateLabelMenus();
    if (self)
        adjustFirstResponder();
}

// ---- Window delegate

void WLWindowController::windowDidBecomeMain(platform::ui::Window *)
{
    // A file renamed or moved meanwhile (in a file manager, say): the title and tabs name it as it is now.
    std::vector<platform::Document *> shown;
    for (WLWidgetController *widget : widgetControllers())
        if (platform::Document *document = widget->document() ? widget->document()->platformDocument() : nullptr;
            document && std::find(shown.begin(), shown.end(), document) == shown.end())
            shown.push_back(document);
    for (platform::Document *document : shown)
        document->followFile();
    updateLabelMenus();
    synchronizeWindowTitleWithDocumentName();
    updateDocument();
    if (WLOutlineViewControlling *controller = mainViewController())
        controller->setNeedsDisplayVisibleRect();
}

void WLWindowController::windowDidBecomeKey(platform::ui::Window *window)
{
    // Becoming key refreshes the same things as becoming main.
    windowDidBecomeMain(window);
}

void WLWindowController::windowDidResignMain(platform::ui::Window *)
{
    // The bar is redrawn when the window stops being main.
    if (m_tabBarView)
        m_tabBarView->update();
}
