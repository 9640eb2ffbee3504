/*
 * Controls one document tab. The tab holds a tab view with a tree page and a list page, each
 * driven by a WLOutlineViewControlling made by a replaceable factory.
 * setupWithViewWindowControllerDocument loads and embeds the views and creates both controllers.
 * setDocument subscribes to undo and document notifications, which reload the views, prune
 * field-editor undo actions, or pass on display options. Most queries go to the controller of the
 * selected page through mainViewController, which raises when no known page is selected, so
 * callers check hasViews first. The selected-view index is 0 for the list and 1 for the tree.
 */
#include "windows/WLWidgetController.h"

#include "model/QNDataSource.h"
#include "model/QNExceptionController.h"
#include "model/WLUIString.h"
#include "platform/document/Document.h"
#include "platform/ui/WindowResources.h"
#include "platform/undo/UndoManager.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QHBoxLayout>
#include <QTextDocument>
#include <QTextEdit>

#include <unordered_set>

namespace {

// Keeps what the window layer sets and reads, for views that have no
// controller of their own yet.
class PlainOutlineController final : public WLOutlineViewControlling {
public:
    // Used when no factory is set. It only stores values; reloadData does nothing and scrolling
    // just records the rectangle.
    void setDataSource(QNDataSource *dataSource) override { m_dataSource = dataSource; }
    void setRootItem(const QNNodeRef &item) override { m_rootItem = item; }
    QNNodeRef rootItem() const override { return m_rootItem; }
    QString titleStringValueByRootItem() const override
    {
        // A null root, or a title that does not convert to a string, gives an empty title.
        if (!m_rootItem)
            return {};
        const QVariant title = m_rootItem->data().value(QStringLiteral("title"));
        return title.canConvert<QString>() ? title.toString() : QString();
    }
    void reloadData() override {}
    WLTextStyle textStyle() const override { return m_style; }
    void setTextStyle(const WLTextStyle &style) override { m_style = style; }
    QVariantList tableColumnWidthesToStore() const override { return m_widths; }
    void setupColumnWidthes(const QVariantList &widths) override { m_widths = widths; }
    QVariantList tableColumnTitlesToStore() const override { return m_titles; }
    void setupColumnTitles(const QVariantList &titles) override { m_titles = titles; }
    void setColumnHeaderTitle(quint64 column, const QString &title) override
    {
        // Columns past the stored titles are ignored; the list never grows here.
        if (column < quint64(m_titles.size()))
            m_titles[qsizetype(column)] = title;
    }
    QRectF visibleRect() const override { return m_visible; }
    void setVisibleRectToRestore(const QRectF &rect) override { m_toRestore = rect; }
    // Copies the saved rectangle into the visible one.
    void restoreVisibleRect() override { m_visible = m_toRestore; }
    void scrollRectToVisible(const QRectF &rect) override { m_visible = rect; }

private:
    QNDataSource *m_dataSource = nullptr;
    QNNodeRef m_rootItem;
    WLTextStyle m_style;
    QVariantList m_widths;
    QVariantList m_titles;
    QRectF m_visible;
    QRectF m_toRestore;
};

WLOutlineControllerFactory &controllerFactory()
{
    // Empty until setControllerFactory assigns one, and shared by every WLWidgetController.
    static WLOutlineControllerFactory factory;
    return factory;
}

std::unique_ptr<WLOutlineViewControlling> makeController(QWidget *view, bool list)
{
    // The factory gets the page widget, which may be null if the resource lacked it, and whether
    // it is the list page.
    if (controllerFactory())
        return controllerFactory()(view, list);
    return std::make_unique<PlainOutlineController>();
}

} // namespace

WLWidgetController::WLWidgetController() = default;

WLWidgetController::~WLWidgetController()
{
    // Clears the tab view's delegate only while it still points at this controller, so another
    // owner's delegate is kept.
    m_delegate = nullptr;
    if (m_tabView && m_tabView->delegate() == this)
        m_tabView->setDelegate(nullptr);
    m_windowController = nullptr;
}

void WLWidgetController::setControllerFactory(WLOutlineControllerFactory factory)
{
    controllerFactory() = std::move(factory);
}

void WLWidgetController::setupWithViewWindowControllerDocument(QWidget *view, WLWindowController *windowController,
                                                                WLTabDocument *document)
{
    // Known even when the views do not load, so the tab can still be closed.
    m_windowController = windowController;
    // The views load only on the first call. Later calls re-embed the same tab view and create new
    // controllers that replace the earlier ones.
    if (!m_tabView) {
        std::unique_ptr<QWidget> loaded = platform::ui::WindowResources::load(QStringLiteral("documentViews"));
        auto *tabView = loaded ? loaded->findChild<platform::ui::TabView *>(QStringLiteral("tabView")) : nullptr;
        // Returns before any controller exists, so the null-checked forwarding methods do nothing.
        if (!tabView)
            return;
        m_tabView = tabView;
        m_treeView = loaded->findChild<QWidget *>(QStringLiteral("treeView"));
        m_listView = loaded->findChild<QWidget *>(QStringLiteral("listView"));
        // The resource's top level only carried the outlets.
        tabView->setParent(nullptr);
    }
    if (view) {
        // Fills the host view through a zero-margin horizontal layout, created when the view has
        // none.
        m_tabView->setParent(view);
        m_tabView->setGeometry(view->rect());
        if (!view->layout()) {
            auto *layout = new QHBoxLayout(view);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        view->layout()->addWidget(m_tabView);
    }

    // Each page is selected before its controller is made, so the list page is the one selected
    // when setup ends. On first setup no text style is copied, because the controllers do not
    // exist yet.
    switchToView(TreeViewTabIdentifier);
    m_treeViewController = makeController(m_treeView, false);
    m_treeViewController->setWindowControllerDocument(windowController, document);
    switchToView(ListViewTabIdentifier);
    m_listViewController = makeController(m_listView, true);
    m_listViewController->setWindowControllerDocument(windowController, document);

    // On first setup the delegate is set after the page switches above, so those switches do not
    // reach tabViewDidSelectTabViewItem.
    m_tabView->setDelegate(this);
    m_windowController = windowController;
    const void *treeController = m_treeViewController.get();
    // Listens only to column-title notifications whose sender is the current tree controller.
    m_columnTitleObserver = platform::ObserverHandle(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(
            kColumnHeaderTitleDidChangeNotification, treeController,
            [this](const platform::Notification &notification) { treeViewColumnTitleDidChanged(notification); }));
}

void WLWidgetController::setDocument(WLTabDocument *document)
{
    // The same document is a no-op. Otherwise the old document's observers are dropped before the
    // new ones are added.
    if (document == m_document)
        return;
    m_documentObservers.clear();
    m_document = document;
    if (!document)
        return;
    auto &center = platform::NotificationCenter::defaultCenter();
    auto observe = [&](const QString &name, const void *object, std::function<void(const platform::Notification &)> fn) {
        m_documentObservers.emplace_back(center, center.addObserver(name, object, std::move(fn)));
    };
    platform::Document *doc = document->platformDocument();
    // Without a platform document there is no undo manager, so the undo observers are skipped.
    const void *undo = doc ? static_cast<const void *>(doc->undoManager()) : nullptr;
    if (undo) {
        // Undo and redo reload the views; opening an undo group prunes stale field-editor actions.
        observe(platform::UndoManagerDidUndoChangeNotification, undo, [this](const auto &) { reload(); });
        observe(platform::UndoManagerDidRedoChangeNotification, undo, [this](const auto &) { reload(); });
        observe(platform::UndoManagerDidOpenUndoGroupNotification, undo, [this](const auto &) { careForUndoAction(); });
    }
    // The document posts these with itself (its platform object) as sender.
    observe(QStringLiteral("WLDocumentDidToggleShowCheckBoxNotification"), doc, [this](const auto &) {
        if (m_document)
            setViewsShowCheckBox(m_document->showCheckBox());
    });
    observe(QStringLiteral("WLDocumentDidToggleShowNumberingNotification"), doc, [this](const auto &) {
        if (m_document)
            setViewsShowNumberLabel(m_document->showNumberLabel());
    });
    observe(QStringLiteral("WLDocumentDidChangeIsDocumentRichTextNotification"), doc, [this](const auto &) {
        // A change of the rich-text setting resets the selected page's text style to the default.
        if (hasViews())
            mainViewController()->setTextStyle({});
    });
}

void WLWidgetController::setDataSource(QNDataSource *dataSource)
{
    if (m_treeViewController)
        m_treeViewController->setDataSource(dataSource);
    if (m_listViewController)
        m_listViewController->setDataSource(dataSource);
}

void WLWidgetController::setRootItem(const QNNodeRef &item)
{
    m_rootItem = item;
    if (m_treeViewController)
        m_treeViewController->setRootItem(item);
    if (m_listViewController)
        m_listViewController->setRootItem(item);
}

QNNodeRef WLWidgetController::rootItem() const
{
    // With views, the selected page's controller is asked; otherwise the kept root is returned.
    return hasViews() ? mainViewController()->rootItem() : m_rootItem;
}

WLOutlineViewControlling *WLWidgetController::controllerForIdentifier(const QString &identifier) const
{
    if (identifier == ListViewTabIdentifier)
        return m_listViewController.get();
    if (identifier == TreeViewTabIdentifier)
        return m_treeViewController.get();
    return nullptr;
}

QWidget *WLWidgetController::mainView() const
{
    // The view comes from the selected tab's identifier. With no tab view, no selection or a
    // missing page widget, it raises.
    const platform::ui::TabViewItem *item = m_tabView ? m_tabView->selectedTabViewItem() : nullptr;
    const QString identifier = item ? item->identifier().toString() : QString();
    if (identifier == ListViewTabIdentifier && m_listView)
        return m_listView;
    if (identifier == TreeViewTabIdentifier && m_treeView)
        return m_treeView;
    QNExceptionController::raiseWithString(QStringLiteral("No main view"));
}

WLOutlineViewControlling *WLWidgetController::mainViewController() const
{
    const platform::ui::TabViewItem *item = m_tabView ? m_tabView->selectedTabViewItem() : nullptr;
    WLOutlineViewControlling *controller = item ? controllerForIdentifier(item->identifier().toString()) : nullptr;
    if (!controller)
        QNExceptionController::raiseWithString(QStringLiteral("No main view"));
    return controller;
}

void WLWidgetController::switchToView(const QString &identifier)
{
    if (!m_tabView)
        return;
    WLOutlineViewControlling *target = controllerForIdentifier(identifier);
    const platform::ui::TabViewItem *selected = m_tabView->selectedTabViewItem();
    WLOutlineViewControlling *current = selected ? controllerForIdentifier(selected->identifier().toString()) : nullptr;
    // Carries the text style of the page being left to the page being shown.
    if (target && current && target != current)
        target->setTextStyle(current->textStyle());
    m_tabView->selectTabViewItemWithIdentifier(identifier);
}

void WLWidgetController::showTreeView()
{
    switchToView(TreeViewTabIdentifier);
}

void WLWidgetController::showListView()
{
    switchToView(ListViewTabIdentifier);
}

quint64 WLWidgetController::selectedView() const
{
    const platform::ui::TabViewItem *item = m_tabView ? m_tabView->selectedTabViewItem() : nullptr;
    // Returns NotFound when nothing is selected or there are no views. The numbers match
    // setSelectedView: 0 for the list, 1 for the tree.
    if (!item || !hasViews())
        return NotFound;
    const QString identifier = item->identifier().toString();
    if (identifier == ListViewTabIdentifier)
        return 0;
    if (identifier == TreeViewTabIdentifier)
        return 1;
    QNExceptionController::raiseWithString(QStringLiteral("Unexpected situation"));
}

void WLWidgetController::setSelectedView(quint64 view)
{
    if (view == 1)
        showTreeView();
    else if (view == 0)
        showListView();
    else
        QNExceptionController::raiseWithString(QStringLiteral("Unexpected situation"));
}

void WLWidgetController::tabViewDidSelectTabViewItem(platform::ui::TabView *, platform::ui::TabViewItem *)
{
    // Any tab selection, by the user or from code once the delegate is set, reaches the delegate.
    if (m_delegate)
        m_delegate->didChangeSelectedTab();
}

void WLWidgetController::reloadData()
{
    if (hasViews())
        mainViewController()->reloadData();
}

void WLWidgetController::setViewsShowCheckBox(bool show)
{
    for (auto *controller : {m_treeViewController.get(), m_listViewController.get()})
        if (controller)
            controller->setShowCheckBox(show);
}

void WLWidgetController::setViewsShowNumberLabel(bool show)
{
    for (auto *controller : {m_treeViewController.get(), m_listViewController.get()})
        if (controller)
            controller->setShowNumberLabel(show);
}

void WLWidgetController::selectFirstItem()
{
    if (!hasViews())
        return;
    WLOutlineViewControlling *controller = mainViewController();
    // The visible rectangle is read before selecting and restored afterwards, so selecting the
    // first cell does not move the scroll position.
    const QRectF visible = controller->visibleRect();
    controller->selectFirstCell();
    controller->scrollRectToVisible(visible);
}

void WLWidgetController::registerForDraggedTypes(const QStringList &types)
{
    for (auto *controller : {m_treeViewController.get(), m_listViewController.get()})
        if (controller)
            controller->registerForDraggedTypes(types);
}

QVariantList WLWidgetController::treeViewColumnWidthesToStore() const
{
    return m_treeViewController ? m_treeViewController->tableColumnWidthesToStore() : QVariantList();
}

void WLWidgetController::setupTreeViewColumnWidthes(const QVariantList &widths)
{
    if (m_treeViewController)
        m_treeViewController->setupColumnWidthes(widths);
}

QVariantList WLWidgetController::treeViewColumnTitlesToStore() const
{
    return m_treeViewController ? m_treeViewController->tableColumnTitlesToStore() : QVariantList();
}

void WLWidgetController::setupTreeViewColumnTitles(const QVariantList &titles)
{
    if (m_treeViewController)
        m_treeViewController->setupColumnTitles(titles);
}

QRectF WLWidgetController::treeViewVisibleRect() const
{
    return m_treeViewController ? m_treeViewController->visibleRect() : QRectF();
}

void WLWidgetController::setTreeViewVisibleRect(const QRectF &rect)
{
    if (m_treeViewController)
        m_treeViewController->setVisibleRectToRestore(rect);
}

QRectF WLWidgetController::listViewVisibleRect() const
{
    return m_listViewController ? m_listViewController->visibleRect() : QRectF();
}

void WLWidgetController::setListViewVisibleRect(const QRectF &rect)
{
    if (m_listViewController)
        m_listViewController->setVisibleRectToRestore(rect);
}

void WLWidgetController::restoreVisibleRect()
{
    if (hasViews())
        mainViewController()->restoreVisibleRect();
}

QString WLWidgetController::elidedTitle(const QString &title)
{
    // Example: a title MaximumTitleLength + 5 characters long becomes its first MaximumTitleLength
    // characters plus an ellipsis. If the last kept character is a high surrogate, one character
    // fewer is kept.
    if (title.size() <= MaximumTitleLength)
        return title;
    qsizetype cut = MaximumTitleLength;
    // Never split a surrogate pair.
    if (title.at(cut - 1).isHighSurrogate())
        --cut;
    return title.left(cut) + QChar(0x2026);
}

QString WLWidgetController::widgetTitleForDocumentDisplayName() const
{
    if (!m_document)
        return {};
    QNDataSource *dataSource = m_document->dataSource();
    const QNNodeRef root = rootItem();
    // A tab showing the data source's root is named by the document's display name. Any other tab
    // is named by its root item's title.
    if (dataSource && root && root == dataSource->rootItem()) {
        platform::Document *doc = m_document->platformDocument();
        return elidedTitle(doc ? doc->displayName() : QString());
    }
    if (!hasViews()) {
        // A tab without views still names its item.
        if (!m_rootItem)
            return {};
        const QVariant title = m_rootItem->data().value(QStringLiteral("title"));
        return elidedTitle(title.canConvert<QString>() ? title.toString() : QString());
    }
    return elidedTitle(mainViewController()->titleStringValueByRootItem());
}

void WLWidgetController::setDocumentEdited(bool edited)
{
    if (m_delegate)
        m_delegate->widgetControllerDidChangeDocumentEdited(this, edited);
}

void WLWidgetController::reload()
{
    // No reload while the page has a cell editor open.
    if (!hasViews() || !m_document)
        return;
    WLOutlineViewControlling *controller = mainViewController();
    if (controller->hasCurrentEditor())
        return;
    controller->reloadData();

    const QNNodeRef root = rootItem();
    QNNodeList wanted = m_document->itemsToBeSelected();
    if (root && !wanted.empty()) {
        // Roots of other tabs that lie inside this one: what is under them is
        // not shown here. One walk up per item, so the cost does not grow
        // with the number of tabs.
        std::unordered_set<const QNNode *> innerRoots;
        // Collects the roots of other tabs that do not contain this tab's root.
        for (const QNNodeRef &other : m_document->documentRootItems())
            if (other && !root->isContainedBy(other))
                innerRoots.insert(other.get());
        QNNodeList kept;
        for (const QNNodeRef &item : wanted) {
            // The root itself is not a row here, so it is never selected.
            if (!item || item == root)
                continue;
            bool inside = false;
            // Walks up from the item. Meeting this root first keeps the item, and meeting another
            // tab's root first drops it. Example: with a tab root T under root R, an item under T
            // is dropped, and an item directly under R is kept.
            for (QNNodeRef up = item->parent(); up; up = up->parent()) {
                if (up == root) {
                    inside = true;
                    break;
                }
                if (innerRoots.count(up.get()))
                    break;
            }
            if (inside)
                kept.push_back(item);
        }
        if (!kept.empty()) {
            controller->selectItems(kept);
            // When this window is not the main window, this tab and its window are brought forward
            // so the selection can be seen.
            if (m_windowController && !m_windowController->isMainWindow()) {
                m_windowController->showWidgetWithController(this);
                m_windowController->makeKeyAndOrderFront();
            }
        }
    }
    // The visible area is redrawn whether or not anything was selected.
    controller->setNeedsDisplayVisibleRect();
}

void WLWidgetController::careForUndoAction()
{
    if (!m_windowController || !m_document)
        return;
    platform::ui::FieldEditor *editor = m_windowController->existingFieldEditor();
    if (!editor)
        return;
    // Nothing is removed while the field editor is first responder, since its edit is still going
    // on.
    if (m_windowController->isFieldEditorFirstResponder())
        return;
    // Typing undo recorded during an edit that has ended must not replay
    // against the editor's later contents.
    if (platform::Document *doc = m_document->platformDocument()) {
        // Removes the actions aimed at the editor and those aimed at its text document.
        doc->undoManager()->removeAllActionsWithTarget(editor);
        doc->undoManager()->removeAllActionsWithTarget(editor->document());
    }
}

void WLWidgetController::treeViewColumnTitleDidChanged(const platform::Notification &notification)
{
    const QVariantMap &info = notification.userInfo;
    // A missing column raises. A missing title, or an unchanged one, is ignored.
    if (!info.contains(QStringLiteral("column")))
        QNExceptionController::raiseWithString(QStringLiteral("No column info from notification"));
    const quint64 column = info.value(QStringLiteral("column")).toULongLong();
    const QVariant oldTitle = info.value(QStringLiteral("oldTitle"));
    const QVariant newTitle = info.value(QStringLiteral("newTitle"));
    if (!oldTitle.isValid() || !newTitle.isValid() || oldTitle.toString() == newTitle.toString())
        return;
    if (!m_document || !m_treeViewController)
        return;
    platform::Document *doc = m_document->platformDocument();
    if (!doc)
        return;
    QPointer<WLWidgetController> self(this);
    const QString title = oldTitle.toString();
    WLOutlineViewControlling *controller = m_treeViewController.get();
    // The undo restores the old title. It does nothing if this widget controller is gone or its
    // tree controller has been replaced since.
    doc->undoManager()->registerUndoWithTarget(controller, [self, controller, column, title] {
        if (self && self->m_treeViewController.get() == controller)
            controller->setColumnHeaderTitle(column, title);
    });
    // Names the undo action as a column-title edit.
    m_document->didRegisterEditingAction(WLUIString::editColumnTitle(), m_treeView);
}
