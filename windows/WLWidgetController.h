#pragma once

#include "model/QNNode.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Range.h"
#include "platform/graphics/Color.h"
#include "platform/ui/TabView.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <span>
#include <vector>

class QNDataSource;
class QUrl;
class WLWidgetController;
class WLWindowController;

namespace platform {
class Document;
class UndoManager;
namespace ui {
class FieldEditor;
class Responder;
} // namespace ui
} // namespace platform

// What the windows layer needs of a document: the application's document
// implements it, tests use a small double.
class WLTabDocument {
public:
    virtual ~WLTabDocument() = default;
    virtual platform::Document *platformDocument() = 0;
    virtual QNDataSource *dataSource() const = 0;

    // Labels (index 0 to 6) and display switches.
    virtual QString labelNameAtIndex(qint64 index) const = 0;
    virtual platform::Color labelColorAtIndex(qint64 index) const = 0;
    virtual bool showCheckBox() const = 0;
    virtual bool showNumberLabel() const = 0;
    // The title among the document's properties; empty for none.
    virtual QString title() const = 0;

    // Tabs: removes one (stores its keys, makes it undoable) and answers the
    // root items of all tabs.
    virtual void removeWidgetController(WLWidgetController *widget) = 0;
    virtual QNNodeList documentRootItems() const = 0;
    // Items an undo or redo wants selected.
    virtual QNNodeList itemsToBeSelected() const { return {}; }
    virtual bool isInMakeWindowControllers() const { return false; }
    // Tells the undo coordination that an editing action was registered.
    virtual void didRegisterEditingAction(const QString &actionName, QWidget *view) {}
    // A command's compound action, owned by object (the window controller):
    // begin YES before it ends editing, NO after.
    virtual void setIsInActionByObject(bool begin, const void *object) {}
    // Undo and redo make the view of the tab rooted in item first responder
    // again; a null item means the document's root.
    virtual void registerUndoHookForMakeViewFirstResponder(const QNNodeRef &item) {}

    // Closing: asks whether the document may close (saving when the user
    // wants) and answers through didDecide, now or later, exactly once.
    virtual void canCloseDocumentWithCallback(std::function<void(bool shouldClose)> didDecide) = 0;
    virtual void closeDocument() = 0;
    // The version browser; without one both answer NO.
    virtual bool isInViewingMode() const { return false; }
    virtual bool isInVersionBrowser() const { return false; }

    // ---- validation: what the menus show of the document.
    // One of the document's text-checking switches ("isContinuousSpellCheckingEnabled", ...).
    virtual bool textCheckingSwitchForKey(const QString &key) const { return false; }
    virtual bool isSpellingPanelVisible() const { return false; }
    virtual bool isSubstitutionsPanelVisible() const { return false; }
    // Spelling: the document's tag (0 for none), a switch stored for it, and
    // the two panels shown or hidden.
    virtual std::int64_t spellCheckerDocumentTag() const { return 0; }
    virtual void setTextCheckingSwitchForKey(bool on, const QString &key) {}
    virtual void toggleSpellingPanel() {}
    virtual void toggleSubstitutionsPanel() {}
    // The tab nearest to the item: the one of its closest ancestor opened separately.
    virtual WLWidgetController *mostNearWidgetControllerForItem(const QNNodeRef &item) const { return nullptr; }

    // ---- actions: what the window controller's editing commands ask of the document.
    // Tabs of items opened separately.
    virtual QList<WLWidgetController *> copyWidgetControllers() const { return {}; }
    virtual bool isItemOpenSeparately(const QNNodeRef &item) const { return false; }
    virtual WLWindowController *windowControllerForItem(const QNNodeRef &item) const { return nullptr; }
    // A new tab for the item (selected, undoable, named); null when none was made.
    virtual WLWidgetController *showItemInSeparateWidget(const QNNodeRef &item) { return nullptr; }
    virtual bool isInOpenDocumentsAtLaunchingIfNeeded() const { return false; }
    // Display switches and the document's kind; each registers its own undo.
    virtual void toggleShowCheckBox() {}
    virtual void toggleShowNumberLabel() {}
    virtual bool isDocumentRichText() const { return false; }
    virtual QString nativeFileTypeForRichText(bool rich) const { return {}; }
    virtual void setIsDocumentRichText(bool rich, const QString &fileType, const QUrl &url) {}
    // Text checking over every item or the given ones.
    virtual void checkTextInAllItems() {}
    virtual void checkTextInItems(const QNNodeList &items) {}
    // Sheets and settings the window's commands pass on.
    virtual void showNumberingSheet() {}
    virtual void usePrefNumbering() {}
    virtual void showLabelPanel() {}
    virtual void loadLabelsFromPref() {}
    virtual void displayWindows() {}
    virtual void showDocumentPropertySheet() {}
};

// Font and colours of an outline view's titles and notes; an empty value
// means "the controller's own setting".
struct WLTextStyle {
    QVariant textFont;
    QVariant textColor;
    QVariant noteFont;
    QVariant noteColor;
};

// What a tab asks of the controller of one of its outline views (and of the
// view it drives).
class WLOutlineViewControlling {
public:
    virtual ~WLOutlineViewControlling() = default;
    virtual void setWindowControllerDocument(WLWindowController *windowController, WLTabDocument *document) {}
    virtual void setDataSource(QNDataSource *dataSource) = 0;
    virtual void setRootItem(const QNNodeRef &item) = 0;
    virtual QNNodeRef rootItem() const = 0;
    // Title of the root item as a tab shows it; empty for none.
    virtual QString titleStringValueByRootItem() const = 0;

    virtual void reloadData() = 0;
    virtual bool hasCurrentEditor() const { return false; }
    virtual void selectItems(const QNNodeList &items) {}
    virtual void setShowCheckBox(bool show) {}
    virtual void setShowNumberLabel(bool show) {}
    virtual WLTextStyle textStyle() const { return {}; }
    virtual void setTextStyle(const WLTextStyle &style) {}

    virtual QVariantList tableColumnWidthesToStore() const { return {}; }
    virtual void setupColumnWidthes(const QVariantList &widths) {}
    virtual QVariantList tableColumnTitlesToStore() const { return {}; }
    virtual void setupColumnTitles(const QVariantList &titles) {}
    virtual void setColumnHeaderTitle(quint64 column, const QString &title) {}

    // The view's visible rectangle, the one to restore later, and restoring it.
    virtual QRectF visibleRect() const { return {}; }
    virtual void setVisibleRectToRestore(const QRectF &rect) {}
    virtual void restoreVisibleRect() {}
    virtual void scrollRectToVisible(const QRectF &rect) {}
    // Selects column 0, cell 0, not extending.
    virtual void selectFirstCell() {}
    virtual void setNeedsDisplayVisibleRect() {}
    virtual void registerForDraggedTypes(const QStringList &types) {}

    // ---- actions: what the window controller's editing commands ask of the
    // main view's controller and its layout.
    static constexpr qint64 NoCell = 0x7fffffffffffffffLL;
    // The controller as the sender of the actions it sends.
    virtual const platform::ui::Responder *responder() const { return nullptr; }
    virtual QWidget *view() const { return nullptr; }
    virtual QNNodeList selectedItems() const { return {}; }
    // The selection as it lies in the view's own list of cells, without a copy,
    // when it is one unbroken run of them; false when it is not (then ask
    // selectedItems). Valid until the view changes.
    virtual bool selectedItemsInPlace(std::span<const QNNodeRef> *items) const { return false; }
    virtual QNNodeRef selectedItem() const
    {
        const QNNodeList items = selectedItems();
        return items.empty() ? QNNodeRef() : items.front();
    }
    virtual void selectItemByExtendingSelection(const QNNodeRef &item, bool extend) {}
    virtual void deselectAll() {}
    virtual void scrollItemToVisible(const QNNodeRef &item) {}
    virtual void reloadItems(const QNNodeList &items) {}
    virtual void reloadItemsReloadChildren(const QNNodeList &items) {}
    virtual void reloadWithHiddenItems(const QNNodeList &items) {}
    virtual void sizeLastColumnToFit() {}
    // In-place editing: the open editor (null without one), whether it edits
    // the item's note, and starting an edit.
    virtual platform::ui::FieldEditor *currentEditor() const { return nullptr; }
    virtual bool isNoteInEditingByItem(const QNNodeRef &item) const { return false; }
    // The item whose title (or, with note set, note) the open editor edits; none without one.
    virtual QNNodeRef itemInEditing(bool *note) const
    {
        *note = false;
        return {};
    }
    virtual void editItemWithInfo(const QVariantMap &info) {}
    virtual void editNoteByItem(const QNNodeRef &item) {}
    virtual bool isInDeletingEmptyItems() const { return false; }
    // Items as the view shows them.
    virtual bool isItemShown(const QNNodeRef &item) { return false; }
    // ---- validation: the selection and editing state commands are judged by.
    virtual qsizetype numberOfSelectedItems() const { return qsizetype(selectedItems().size()); }
    // The text of the cell being edited; empty without an editor.
    virtual QString currentEditorString() const { return {}; }
    virtual void selectFromItemToEndItem(const QNNodeRef &from, const QNNodeRef &to) {}
    virtual bool isRootItem(const QNNodeRef &item) { return item && item == rootItem(); }
    virtual bool canItemExpand(const QNNodeRef &item) { return false; }
    virtual bool canItemCollapse(const QNNodeRef &item) { return false; }
    virtual bool canItemExpandByOutlineStyle(const QNNodeRef &item) { return false; }
    virtual QNNodeRef prevItemOnViewByItem(const QNNodeRef &item) { return {}; }
    // The item's cell in the layout; NoCell parts when it has none.
    virtual void columnIndexByItem(qint64 *column, qint64 *index, const QNNodeRef &item)
    {
        *column = NoCell;
        *index = NoCell;
    }
    // The nearest item above index in column, index moved to it; null for none.
    virtual QNNodeRef upperItemInColumnIndex(qint64 column, qint64 *index) { return {}; }
};

// Makes the controller of an outline view; list is true for the list view.
using WLOutlineControllerFactory =
    std::function<std::unique_ptr<WLOutlineViewControlling>(QWidget *view, bool list)>;

// Told by a tab; both messages are optional.
class WLWidgetControllerDelegate {
public:
    virtual ~WLWidgetControllerDelegate() = default;
    virtual void widgetControllerDidChangeDocumentEdited(WLWidgetController *widget, bool edited) {}
    virtual void didChangeSelectedTab() {}
};

inline const QString kColumnHeaderTitleDidChangeNotification = QStringLiteral("kColumnHeaderTitleDidChangeNotification");
inline const QString TreeViewTabIdentifier = QStringLiteral("TreeViewTabIdentifier");
inline const QString ListViewTabIdentifier = QStringLiteral("ListViewTabIdentifier");

// One tab's content: one root item shown as a tree view and as a list view,
// one of them shown (the main view). Owned by its window controller; it owns
// its two controllers.
class WLWidgetController : public QObject, private platform::ui::TabViewDelegate {
    Q_OBJECT
public:
    static constexpr quint64 NotFound = 0x7fffffffffffffffULL;

    WLWidgetController();
    ~WLWidgetController() override;

    // The controllers made for new tabs (until set: a plain stand-in that
    // keeps root item and data source). nullptr puts the stand-in back.
    static void setControllerFactory(WLOutlineControllerFactory factory);

    void setupWithViewWindowControllerDocument(QWidget *view, WLWindowController *windowController,
                                               WLTabDocument *document);
    WLTabDocument *document() const { return m_document; }
    void setDocument(WLTabDocument *document);
    void setDataSource(QNDataSource *dataSource);
    void setRootItem(const QNNodeRef &item);
    QNNodeRef rootItem() const;
    // The item this tab was opened for, kept even when its views are missing.
    QNNodeRef storedRootItem() const { return m_rootItem; }

    bool isShouldCloseDocument() const { return m_isShouldCloseDocument; }
    void setIsShouldCloseDocument(bool value) { m_isShouldCloseDocument = value; }
    WLWidgetControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(WLWidgetControllerDelegate *delegate) { m_delegate = delegate; }
    WLWindowController *windowController() const { return m_windowController; }
    platform::ui::TabView *tabView() const { return m_tabView; }
    QWidget *treeView() const { return m_treeView; }
    QWidget *listView() const { return m_listView; }
    WLOutlineViewControlling *treeViewController() const { return m_treeViewController.get(); }
    WLOutlineViewControlling *listViewController() const { return m_listViewController.get(); }
    bool hasViews() const { return m_tabView && m_treeViewController && m_listViewController; }

    // The shown view and its controller; raise "No main view" without one.
    QWidget *mainView() const;
    WLOutlineViewControlling *mainViewController() const;
    void showTreeView();
    void showListView();
    // 0 list view, 1 tree view, NotFound without views.
    quint64 selectedView() const;
    // Raises "Unexpected situation" for anything but 0 and 1.
    void setSelectedView(quint64 view);

    void reloadData();
    void setViewsShowCheckBox(bool show);
    void setViewsShowNumberLabel(bool show);
    void selectFirstItem();
    void registerForDraggedTypes(const QStringList &types);

    QVariantList treeViewColumnWidthesToStore() const;
    void setupTreeViewColumnWidthes(const QVariantList &widths);
    QVariantList treeViewColumnTitlesToStore() const;
    void setupTreeViewColumnTitles(const QVariantList &titles);
    QRectF treeViewVisibleRect() const;
    void setTreeViewVisibleRect(const QRectF &rect);
    QRectF listViewVisibleRect() const;
    void setListViewVisibleRect(const QRectF &rect);
    void restoreVisibleRect();

    QString widgetTitleForDocumentDisplayName() const;
    void setDocumentEdited(bool edited);

    // Notification handlers.
    void reload();
    void careForUndoAction();
    void treeViewColumnTitleDidChanged(const platform::Notification &notification);

    // Longest title a tab shows; longer ones are cut with an ellipsis.
    static constexpr int MaximumTitleLength = 256;
    static QString elidedTitle(const QString &title);

private:
    void tabViewDidSelectTabViewItem(platform::ui::TabView *tabView, platform::ui::TabViewItem *item) override;
    void switchToView(const QString &identifier);
    WLOutlineViewControlling *controllerForIdentifier(const QString &identifier) const;

    bool m_isShouldCloseDocument = false;
    WLTabDocument *m_document = nullptr;
    WLWidgetControllerDelegate *m_delegate = nullptr;
    QPointer<platform::ui::TabView> m_tabView;
    QPointer<QWidget> m_listView;
    QPointer<QWidget> m_treeView;
    std::unique_ptr<WLOutlineViewControlling> m_listViewController;
    std::unique_ptr<WLOutlineViewControlling> m_treeViewController;
    WLWindowController *m_windowController = nullptr;
    QNNodeRef m_rootItem;
    std::vector<platform::ObserverHandle> m_documentObservers;
    platform::ObserverHandle m_columnTitleObserver;
};
