#pragma once

// WLWindowController's methods, by file (windows/):
//   WLWindowController.cpp                 the window, its document, its views and tabs,
//                                          closing, label menus, tab bar and window delegate
//   WLWindowControllerActions.cpp          the editing commands on items: add, split, merge,
//                                          indent, move, expand and collapse, notes, labels
//   WLWindowControllerActionsDocument.cpp  commands that switch views or change the whole
//                                          document, and those passed on to it or the tab bar
//   WLWindowControllerValidation.cpp       which commands are available, and the selection
//                                          they are judged on
//   WLWindowControllerPasteboard.cpp       copy, cut, paste, duplicate; undo and redo
//   WLWindowControllerSpelling.cpp         spelling commands and switches
//   WLWindowControllerDelegate.cpp         window commands (zoom, full screen, toolbar),
//                                          restorable state, sheets' place, first responder

#include "outlineview/WLLabelMenuSource.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/TabView.h"
#include "platform/ui/WindowController.h"
#include "windows/VYRTabBarView.h"
#include "windows/WLPasteboard.h"
#include "windows/WLWindow.h"
#include "windows/WLWidgetController.h"

#include <QVariantMap>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include <QMenu>
#include <QTextEdit>
#include <QToolBar>

inline const QString WLWinowControllerDidChangeNumberOfTabsNotification =
    QStringLiteral("WLWinowControllerDidChangeNumberOfTabsNotification");
inline const QString WLWinowControllerDidChangeSelectedTabNotification =
    QStringLiteral("WLWinowControllerDidChangeSelectedTabNotification");
inline const QString WLWinowControllerDidChangeTabsOrderNotification =
    QStringLiteral("WLWinowControllerDidChangeTabsOrderNotification");
inline const QString WLWindowControllerDidInvalidateRestorableStateNotification =
    QStringLiteral("WLWindowControllerDidInvalidateRestorableStateNotification");
inline const QString WLWindowControllerDidChangeSelectedViewNotification =
    QStringLiteral("WLWindowControllerDidChangeSelectedViewNotification");

// The document window: a tab bar over a tab view with one tab per widget,
// the first showing the document's root item. Owns its widgets.
struct WLSelectionSummary;
class QNToolbarController;

class WLWindowController : public platform::ui::WindowController,
                           public VYRTabBarViewBaseDelegate,
                           private platform::ui::TabViewDelegate,
                           public WLWidgetControllerDelegate,
                           public WLLabelMenuSource {
    Q_OBJECT
public:
    static constexpr quint64 NotFound = WLWidgetController::NotFound;
    static constexpr double TabBarHeight = 23;
    // Reports the end of a close request: the controller (null when it is
    // gone by then) and whether the tab or all tabs closed.
    using CloseCallback = std::function<void(WLWindowController *controller, bool closed)>;

    WLWindowController();
    ~WLWindowController() override;

    // The application's main menu, which the label and view menus copy: an
    // item tagged 4 with the view submenu (up to 403), an item tagged 6 whose
    // submenu has an item tagged 61 with the label submenu (601 to 608).
    static void setMainMenu(QMenu *menu);
    static QMenu *mainMenu();
    // Shows the main menu's submenus in the window's menu bar (once; nothing
    // without a main menu). Every document window gets it as it loads.
    static void attachMainMenu(QMainWindow *window);

    bool isAcceptFirstViewSelectionAfterDidLoad() const { return m_isAcceptFirstViewSelectionAfterDidLoad; }
    void setIsAcceptFirstViewSelectionAfterDidLoad(bool value) { m_isAcceptFirstViewSelectionAfterDidLoad = value; }
    bool isDoneWindowDidLoad() const { return m_isDoneWindowDidLoad; }
    qint64 tag() const { return m_tag; }
    // A new tag invalidates the window's restorable state; the same one does not.
    void setTag(qint64 tag);
    // The window's restorable state: its tag, when above 0.
    static inline const QString RestorableStateTagKey = QStringLiteral("WLWindowControllerWindowRestorableStateTagKey");
    QVariantMap windowWillEncodeRestorableState() const;
    void windowDidDecodeRestorableState(const QVariantMap &state);
    qint64 tagForRestore() const { return m_tagForRestore; }
    // While set, losing its last tab does not close the window (a revert rebuilds the tabs).
    void setKeepsWindowWhenEmpty(bool keeps);
    void setTagForRestore(qint64 tag) { m_tagForRestore = tag; }
    platform::ui::TabView *tabView() const { return m_tabView; }
    VYRTabBarView *tabBarView() const { return m_tabBarView; }
    QToolBar *toolbarController() const { return m_toolbar; }
    // What fills the toolbar and keeps its arrangement.
    QNToolbarController *qnToolbarController() const { return m_qnToolbarController.get(); }
    void runToolbarCustomizationPalette();
    const QList<QPointer<QMenu>> &labelMenus() const { return m_labelMenus; }

    // The document as the windows layer sees it.
    WLTabDocument *tabDocument() const;
    void setDocument(platform::Document *document) override;
    // The window's modified flag, which the title's placeholder shows: the
    // edited state of the document whose own tab the window holds.
    bool isDocumentEdited() const override;
    void setDocumentEdited(bool edited) override;
    QString windowTitleForDocumentDisplayName(const QString &displayName) const override;
    void synchronizeWindowTitleWithDocumentName() override;

    // The selected tab; each answers nothing without a widget there.
    WLWidgetController *selectedWidgetController() const;
    QWidget *mainView() const;
    WLOutlineViewControlling *mainViewController() const;
    QWidget *treeView() const;
    WLOutlineViewControlling *treeViewController() const;
    QWidget *listView() const;
    WLOutlineViewControlling *listViewController() const;
    QNNodeRef rootItem() const;
    void setRootItem(const QNNodeRef &item);
    void setDataSource(QNDataSource *dataSource);
    void reloadData();
    quint64 selectedView() const;
    void setSelectedView(quint64 view);
    void setViewsShowCheckBox(bool show);
    void setViewsShowNumberLabel(bool show);
    QVariantList treeViewColumnWidthesToStore() const;
    void setupTreeViewColumnWidthes(const QVariantList &widths);
    QVariantList treeViewColumnTitlesToStore() const;
    void setupTreeViewColumnTitles(const QVariantList &titles);
    QRectF treeViewVisibleRect() const;
    void setTreeViewVisibleRect(const QRectF &rect);
    QRectF listViewVisibleRect() const;
    void setListViewVisibleRect(const QRectF &rect);
    QNDataSource *docDataSource() const;
    platform::UndoManager *docUndoManager() const;
    QString titleForPrint() const;

    // Tabs. Indexes are tab-bar indexes.
    WLWidgetController *addWidgetWithDocument(WLTabDocument *document);
    QList<WLWidgetController *> widgetControllers() const;
    int numberOfWidgets() const;
    WLWidgetController *widgetControllerForItem(const QNNodeRef &item) const;
    platform::ui::TabViewItem *tabViewItemWithWidgetController(const WLWidgetController *widget) const;
    quint64 indexForWidgetController(const WLWidgetController *widget) const;
    quint64 selectedWidgetIndex() const;
    void selectWidgetAtIndex(quint64 index);
    void showWidgetWithController(WLWidgetController *widget);
    void moveWidgetWithControllerToIndex(WLWidgetController *widget, quint64 index);
    void setIsHiddenForWidgetController(bool hidden, WLWidgetController *widget);
    void closeWidgetWithController(WLWidgetController *widget);
    void reloadDataWithWidgetController(WLWidgetController *widget);
    QNNodeList rootItems() const;
    void registerForDraggedTypes(const QStringList &types);

    // Closing. Every request reports exactly once, NO when refused.
    void closeTabWithTabViewItemIfCan(platform::ui::TabViewItem *item);
    void closeTabWithTabViewItem(platform::ui::TabViewItem *item, CloseCallback didClose);
    void closeAllTabsWithCallback(CloseCallback didCloseAll);
    // File > Close Tab: the selected tab goes as through its close box.
    void performCloseSelectedWidget(const platform::ui::Sender &sender);
    // The window's close button: the document decides through its tabs.
    void performClose() override;

    // Menus.
    QMenu *labelMenu() const;
    QMenu *labelMenuForContextMenu() const override;
    QMenu *viewMenuForContextMenu() const;
    void addLabelMenuToUpdate(QMenu *menu);
    void removeLabelMenuToUpdate(QMenu *menu);
    void updateLabelMenus();
    void setupLabelMenu(QMenu *menu) const;

    void updateDocument();
    void adjustFirstResponder();
    void notifySelectedViewChanged();
    void careForUndoAction();

    // The window's one field editor, made on the first request when create is set.
    platform::ui::FieldEditor *fieldEditor(bool create);
    platform::ui::FieldEditor *existingFieldEditor() const { return m_fieldEditor; }
    bool isFieldEditorFirstResponder() const;

    bool isMainWindow() const;
    void makeKeyAndOrderFront();

    // Window frames in the user defaults ("documentWindowFrame").
    void saveWindowFrameSizeFromUserDefaults();
    void restoreWindowFrameFromUserDefaults();

    // Tab bar delegate.
    void tabBarViewRequestOpenInATab(VYRTabBarViewBase *bar) override;
    void tabBarViewRequestAddTab(VYRTabBarViewBase *bar) override;
    void requestRemoveTabWithTabViewItem(VYRTabBarViewBase *bar, platform::ui::TabViewItem *item) override;
    QString titleForTabViewItem(VYRTabBarViewBase *bar, platform::ui::TabViewItem *item) override;
    bool dirtyFlagForTabViewItem(VYRTabBarViewBase *bar, platform::ui::TabViewItem *item) override;
    bool showCloseboxForTabViewItem(VYRTabBarViewBase *bar, platform::ui::TabViewItem *item) override;
    void didSelectTabWithTabViewItem(VYRTabBarViewBase *bar, platform::ui::TabViewItem *item) override;

    // Widget delegate.
    void widgetControllerDidChangeDocumentEdited(WLWidgetController *widget, bool edited) override;
    void didChangeSelectedTab() override;

    // Window delegate.
    void windowDidMakeFirstResponder(platform::ui::Window *window, platform::ui::Responder *responder) override;
    QRectF windowWillPositionSheet(platform::ui::Window *, const QRectF &proposed) override
    {
        return positionForSheet(proposed);
    }
    // The version browser: the window's size in it, and snapshot restoration off while in it.
    QSizeF windowWillResizeForVersionBrowser(platform::ui::Window *window, const QSizeF &maxPreferredSize,
                                             const QSizeF &maxAllowedSize) override;
    void windowWillEnterVersionBrowser(platform::ui::Window *window) override;
    void windowDidExitVersionBrowser(platform::ui::Window *window) override;
    // Sheets hang one point below the tab bar, or from the content's top
    // while the toolbar is being customized.
    QRectF positionForSheet(const QRectF &proposed) const;
    bool isToolbarCustomizationPaletteRunning() const { return m_customizationPaletteRunning; }
    void setToolbarCustomizationPaletteRunning(bool running) { m_customizationPaletteRunning = running; }

    // Window > Zoom: the window fits the outline, and back on the next zoom.
    void performZoom();
    // The zoomed frame for a default frame (platform form), and what it is made of.
    QRectF zoomedFrame(const QRectF &defaultFrame);
    WLWindowFrames::ZoomMeasure zoomMeasure();
    QRectF defaultZoomFrame();
    void toggleFullScreen();
    void toggleToolbarShown();
    void windowDidBecomeMain(platform::ui::Window *window) override;
    void windowDidBecomeKey(platform::ui::Window *window) override;
    void windowDidResignMain(platform::ui::Window *window) override;

    // The widget of a tab view item, or null.
    static WLWidgetController *widgetOfItem(const platform::ui::TabViewItem *item);

    // ---- actions: the editing commands (WLWindowControllerActions*.cpp).
    // Each works on the selected tab and follows one pattern: check, record
    // the edit, end it, hook, change, hook, reload, reselect, edit again, name.
    platform::ui::FieldEditor *currentEditorOfMainView() const;
    QNNodeRef selectedItem() const;
    QNNodeList selectedItems() const;
    void reloadItems(const QNNodeList &items);
    void reloadItemsReloadChildren(const QNNodeList &items);
    void reloadWithHiddenItems(const QNNodeList &items);
    void selectItems(const QNNodeList &items);
    void deselectAllItems();

    void endEditingInAction();
    void endEditingInActionWithInAllDocumentViews(bool all);
    void endEditingForMainView();
    void endEditingForAllDocumentViews();
    bool isInEditing() const;
    void registerUndoHookForMakeTreeViewFirstResponder();
    void setDocUndoManagerActionIsDiscardable(bool discardable);
    void storeEditingStatusNoteSelectedRange(bool *editing, bool *note, platform::Range *range) const;
    void restoreEditingStatusNoteSelectedRange(bool editing, bool note, platform::Range range);
    // Starts editing at the next turn; a newer request replaces a pending one.
    void editItemNoteSelection(const QNNodeRef &item, bool isNote, platform::Range range);
    void myReallyEditItemNoteSelection(const QVariantMap &info);
    // The pending request ("item", "selection", "isNote"); empty for none.
    QVariantMap lastInfoForEditItemNoteSelection() const;
    void editSelectedItem(const platform::ui::Sender &sender);
    void editSelectedItemWithSelection(platform::Range range);

    void addItem(const platform::ui::Sender &sender);
    void addAndInsertItem(const platform::ui::Sender &sender);
    void addSiblingOfParent(const platform::ui::Sender &sender);
    void addChild(const platform::ui::Sender &sender);
    void addChildByOutlineStyle(const platform::ui::Sender &sender);
    void addItemAndOpenInATab(const platform::ui::Sender &sender);
    void openItemInSeparateWidget(const platform::ui::Sender &sender);
    void delete_(const platform::ui::Sender &sender);
    void split(const platform::ui::Sender &sender);
    void merge(const platform::ui::Sender &sender);
    void indentItem(const platform::ui::Sender &sender);
    void outdentItem(const platform::ui::Sender &sender);
    void moveUpItem(const platform::ui::Sender &sender);
    void moveDownItem(const platform::ui::Sender &sender);
    void expandItem(const platform::ui::Sender &sender);
    void collapseItem(const platform::ui::Sender &sender);
    void expandItemWithOutlineStyle(const platform::ui::Sender &sender);
    void expandParent(const platform::ui::Sender &sender);
    void collapseParent(const platform::ui::Sender &sender);
    void expandParentWithOutlineStyle(const platform::ui::Sender &sender);
    void showAllDescendants(const platform::ui::Sender &sender);
    void collaspeAllDescendants(const platform::ui::Sender &sender);
    void showAllItems(const platform::ui::Sender &sender);
    void collapseAllItems(const platform::ui::Sender &sender);
    void showItem(const QNNodeRef &item);
    void toggleNote(const platform::ui::Sender &sender);
    void editNote(const platform::ui::Sender &sender);
    void showNote(const platform::ui::Sender &sender);
    void showNoteByItem(const QNNodeRef &item);
    void collapseNote(const platform::ui::Sender &sender);
    void toggleAllNotes(const platform::ui::Sender &sender);
    void toggleCheckState(const platform::ui::Sender &sender);
    void toggleShowCheckState(const platform::ui::Sender &sender);
    void setLabel(const platform::ui::Sender &sender);
    void showListView(const platform::ui::Sender &sender);
    void showTreeView(const platform::ui::Sender &sender);
    void showListViewWithUndo(bool undo);
    void showTreeViewWithUndo(bool undo);
    void toggleShowCheckBox(const platform::ui::Sender &sender);
    void toggleShowNumbering(const platform::ui::Sender &sender);
    void toggleRich(const platform::ui::Sender &sender);
    void doToggleRich(bool rich);
    void checkTextInDocument(const platform::ui::Sender &sender);
    void checkTextInSelection(const platform::ui::Sender &sender);
    void checkTextInAllItems(bool all);
    // The field editor asked for text checking while it edits an item: the
    // whole document is checked once the editor has returned.
    void fieldEditorDidReceiveCheckTextInDocument(const platform::Notification &notification);

    // ---- Spelling (WLWindowControllerSpelling.cpp)
    std::int64_t spellCheckerDocumentTag() const;
    void showGuessPanel(const platform::ui::Sender &sender);
    void orderFrontSubstitutionsPanel(const platform::ui::Sender &sender);
    bool isContinuousSpellCheckingEnabled() const;
    void setContinuousSpellCheckingEnabled(bool enabled);
    void toggleContinuousSpellChecking(const platform::ui::Sender &sender);
    bool isGrammarCheckingEnabled() const;
    void setGrammarCheckingEnabled(bool enabled);
    void toggleGrammarChecking(const platform::ui::Sender &sender);
    bool isAutomaticSpellingCorrectionEnabled() const;
    void setAutomaticSpellingCorrectionEnabled(bool enabled);
    void toggleAutomaticSpellingCorrection(const platform::ui::Sender &sender);
    // Find Next from the outline: with no edit open, edits the selected item
    // (else the first) and passes the search to the field editor.
    void checkSpelling(const platform::ui::Sender &sender);
    void showNumberingSheet(const platform::ui::Sender &sender);
    void usePrefNumbering(const platform::ui::Sender &sender);
    void showLabelPanel(const platform::ui::Sender &sender);
    void usePrefLabel(const platform::ui::Sender &sender);
    void showDocumentProperty(const platform::ui::Sender &sender);
    void mySelectNextTabViewItem(const platform::ui::Sender &sender);
    void mySelectPrevTabViewItem(const platform::ui::Sender &sender);

    // ---- availability
    // What each command needs before it runs. Menus and the toolbar ask by
    // tag; each action asks the same predicate. Validation never raises: a
    // predicate that fails answers NO.
    bool validateAction(int tag);
    bool validateMenuItem(QAction *item) override;
    bool validateToolbarItem(QAction *item) override;

    bool docIsInViewingMode() const;

    bool canSelectedCopy() const;
    bool canSelectedCut() const;
    bool canPaste() const;
    bool canSelectedDelete() const;
    bool canSelectedDuplicate() const;
    bool canShowListView();
    bool canShowTreeView();
    bool canSplit() const;
    bool canMerge() const;
    bool isSelectedEditable() const;
    bool canAddItem() const;
    bool canAddItemAndOpenInATab() const;
    bool canAddAndInsertItem() const;
    bool canAddChild() const;
    bool canAddSiblingOfParent() const;
    // items: the siblings already taken (may be null); membership is a set lookup.
    bool isItemIndentableWithItems(const QNNodeRef &item, const std::unordered_set<const QNNode *> *items) const;
    bool isItemIndentableWithItems(const QNNodeRef &item, const QNNodeList *items) const;
    bool isSelectedIndentable() const;
    bool isSelectedOutdentable() const;
    // Each item's parent, when it is no root, once per item.
    QNNodeList parentsWithItems(const QNNodeList &items) const;
    QNNodeList parentsOfSelected() const;
    bool canExpandItems(const QNNodeList &items) const;
    bool canCollapseItems(const QNNodeList &items) const;
    bool canExpandItemsByOutlineStyle(const QNNodeList &items) const;
    bool isSelectedExpandable() const;
    bool isSelectedCollapsable() const;
    bool isSelectedExpandableByOutlineStyle() const;
    bool canExpandParent() const;
    bool canCollapseParent() const;
    bool canExpandParentByOutlineStyle() const;
    bool canSelectedOpenSeparately() const;
    bool canMoveUp() const;
    bool canMoveDown() const;
    bool canShowAllDescendants() const;
    bool canCollapseAllDescendants() const;
    bool canShowAllItems() const;
    bool canCollapseAllItems() const;
    // 601 no label, 602 to 608 labels 1 to 7; below 601 raises.
    bool canSetLabelWithTag(int tag) const;
    bool canEditNote() const;
    bool canShowNote() const;
    bool canCollapseNote() const;
    bool canToggleNote() const;
    bool canToggleAllNotes() const;
    bool canToggleCheckState() const;
    bool canToggleShowCheckState() const;
    // ---- end of availability

    // ---- item pasteboard
    // Formats read, in order of preference, for the document's kind.
    QStringList acceptablePBoardTypes() const;
    // The selected top-level items as RTF (rich documents), plain text and
    // the item archive; NO when nothing is selected or a form fails.
    bool writeToPasteboard(WLPasteboard &pasteboard);
    // The items of the first acceptable form, converted to the document's
    // kind; none when no form is offered or the data is refused.
    std::optional<QNNodeList> readFromPasteboard(const QMimeData *pasteboard);
    // Writes to the general pasteboard; beeps and answers NO on failure.
    bool copyAction();
    // Copies, then deletes the selection, only when the copy succeeded.
    void cut();
    // Inserts the general pasteboard's items before the selected item, or at
    // the end of the tab's root; beeps when nothing can be pasted.
    void paste();
    static QByteArray encodeDataRepresentationForObjects(const QNNodeList &items);
    static std::optional<QNNodeList> decodeDataRepresentation(const QByteArray &data);
    void copy(const platform::ui::Sender &sender);
    void cut(const platform::ui::Sender &sender);
    void paste(const platform::ui::Sender &sender);
    void duplicateItem(const platform::ui::Sender &sender);
    // ---- end of item pasteboard

    // ---- menus: Undo and Redo reach the document's undo manager; their items
    // are titled with its action names.
    void undo(const platform::ui::Sender &sender);
    void redo(const platform::ui::Sender &sender);

protected:
    void windowDidLoad() override;
    void windowWillClose() override;
    [[noreturn]] void raiseLoadFailure(const QString &reason) override;
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    void tabViewWillSelectTabViewItem(platform::ui::TabView *tabView, platform::ui::TabViewItem *item) override;
    void tabViewDidSelectTabViewItem(platform::ui::TabView *tabView, platform::ui::TabViewItem *item) override;
    void tabViewDidChangeNumberOfTabViewItems(platform::ui::TabView *tabView) override;
    void postDidChangeNumberOfTabsNotification();
    // Takes a tab out of the bar and the tab view; its widget goes later.
    void removeTabDirectly(platform::ui::TabViewItem *item);
    void continueClosingAll(std::shared_ptr<struct WLCloseAllState> state, bool didClose);
    void report(CloseCallback callback, bool closed);
    void documentAnsweredShouldClose(bool shouldClose, QPointer<WLWidgetController> selected, quint64 selectedIndex,
                                     platform::ui::TabViewItem *rootTab, CloseCallback callback);
    platform::ui::TabViewItem *itemAtBarIndex(quint64 index) const;
    // Title, dirty flag and close box of one tab from the delegate answers.
    void reloadTab(platform::ui::TabViewItem *item);
    // Every tab, at the next turn (coalesced).
    void reloadTabBarSoon();

    bool m_isAcceptFirstViewSelectionAfterDidLoad = false;
    bool m_isDoneWindowDidLoad = false;
    qint64 m_tag = 0;
    qint64 m_tagForRestore = 0;
    bool m_keepsWindowWhenEmpty = false;
    QPointer<platform::ui::TabView> m_tabView;
    QPointer<QToolBar> m_toolbar;
    std::unique_ptr<QNToolbarController> m_qnToolbarController;
    QList<QPointer<QMenu>> m_labelMenus;
    QPointer<VYRTabBarView> m_tabBarView;
    QPointer<platform::ui::FieldEditor> m_fieldEditor;
    std::vector<platform::ObserverHandle> m_tabBarObservers;
    platform::ObserverHandle m_checkTextObserver;
    bool m_inWindowWillClose = false;
    bool m_customizationPaletteRunning = false;
    bool m_wasMaximizedBeforeFullScreen = false;
    std::optional<QRectF> m_userFrame;
    std::optional<QRectF> m_zoomedFrame;

    // ---- actions
    void registerEditingActions();
    void registerSpellingActions();
    // A text-checking switch of the document ("isGrammarCheckingEnabled", ...).
    bool isSwitchOn(const QString &key) const;
    void storeSwitch(bool on, const QString &key);
    void registerWindowActions();
    // The answer for the window's own menu items; none for the others.
    std::optional<bool> validateWindowMenuItem(QAction *item);
    bool isSentByMainViewController(const platform::ui::Sender &sender) const;
    // The pending delayed editing request and its message.
    struct EditRequest {
        std::weak_ptr<QNNode> item;
        platform::Range selection;
        bool isNote = false;
    };
    std::optional<EditRequest> m_lastInfoForEditItemNoteSelection;
    platform::MessageId m_editRequestMessage = 0;
    QHash<const WLWidgetController *, QPointer<platform::ui::TabViewItem>> m_itemOfWidget;
    // availability: the selection kept for one validation pass.
    struct SelectionCache {
        quint64 pass = 0;
        const WLOutlineViewControlling *controller = nullptr;
        // The selection: in the view's own list of cells when it lies there as
        // one run, else in items.
        std::span<const QNNodeRef> view;
        bool viewKnown = false;
        std::shared_ptr<const QNNodeList> items; // a list, made when one is asked for
        std::shared_ptr<WLSelectionSummary> summary; // made when first asked
    };
    mutable SelectionCache m_selectionCache;
    // The summary of an earlier pass, taken again while no item changed
    // (QNNode::changeCount) and the same items are selected in the same view:
    // menus opened one after another over a large selection walk it once.
    struct KeptSummary {
        std::uint64_t changeCount = 0;
        const WLOutlineViewControlling *controller = nullptr;
        const QNDataSource *dataSource = nullptr;
        std::vector<const QNNode *> selection;
        std::shared_ptr<WLSelectionSummary> summary;
    };
    mutable KeptSummary m_keptSummary;
    // The selection as predicates see it: taken once per validation pass and
    // shared, not copied, by every predicate of the pass.
    std::shared_ptr<const QNNodeList> selectionForValidation() const;
    // The same without a copy: in a pass the cached selection, outside one a
    // fresh list that holder keeps.
    std::span<const QNNodeRef> selectionInPlace(std::shared_ptr<const QNNodeList> &holder) const;
    // Starts the cache afresh for a new pass or main view.
    void renewSelectionCache(const WLOutlineViewControlling *controller, quint64 pass) const;
    // What the predicates ask of the selection, gathered in one walk per pass;
    // null outside a validation pass.
    WLSelectionSummary *selectionSummary() const;
    QNNodeRef selectedItemForValidation() const;
    // How many are selected, without building the list outside a pass.
    qsizetype countSelected() const;
    bool isIndentable(const QNNodeRef &item, const std::function<bool(const QNNodeRef &)> &taken) const;
    // item pasteboard
    void registerPasteboardActions();
    bool pasteItemsFromPasteboard(const QMimeData *pasteboard);
    std::unique_ptr<QMimeData> mimeDataForSelection();
    template <class Visit>
    bool anyParentOfSelected(Visit visit) const;
};
