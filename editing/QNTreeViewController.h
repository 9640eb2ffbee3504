#pragma once

#include "model/QNNode.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewDelegate.h"
#include "outlineview/WLLabelMenuSource.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Range.h"
#include "platform/graphics/Color.h"
#include "platform/settings/DefaultsController.h"
#include "platform/text/Font.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/Responder.h"

#include <QObject>
#include <optional>
#include <utility>
#include <vector>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QMenu;
class QNDataSource;
class QNTableColumn;
class QNTextFieldCell;
class QNTreeCell;
class QNCellMeasuringAdapter;
class QNTreeViewAdapterAlgorithm;
class QNTreeViewControllerCore;
class WLFieldEditorTextView;

namespace platform {
class Document;
namespace ui {
class Event;
class FieldEditor;
class Window;
} // namespace ui
} // namespace platform

// The controller of one outline view: its delegate and next responder. Owns
// the adapter, the display policy and the prototype cell, keeps the table
// columns (one per shown level and a filler), maps keys, commands and clicks
// to edits sent to the window controller, and runs editing in place.
class QNTreeViewController : public QObject,
                             public platform::ui::Responder,
                             public QNTreeViewDelegate,
                             public platform::ui::TextDelegate {
    Q_OBJECT
public:
    // Key characters and modifier masks the key tables compare.
    enum : char16_t {
        KeyTab = 9,
        KeyBacktab = 25,
        KeyEnter = 3,
        KeyLineFeed = 10,
        KeyReturn = 13,
        KeyDelete = 0x7F,
        KeyForwardDelete = 0xF728,
        KeyUp = 0xF700,
        KeyDown = 0xF701,
        KeyLeft = 0xF702,
        KeyRight = 0xF703,
        KeySpace = 0x20,
    };
    static constexpr unsigned ShiftMask = 0x20000;
    static constexpr unsigned CommandLikeMask = 0x5C0000;
    static constexpr unsigned AnyModifierMask = 0x5E0000;

    static constexpr double DefaultColumnWidth = 160;
    static constexpr double MinimumColumnWidth = 10;
    // Caret-driven scrolls and the moves they damp.
    static constexpr double ArrowScrollInterval = 0.12;
    static constexpr double SilentMoveInterval = 0.15;
    // On-screen spelling checks at most this much of a title or note.
    static constexpr qsizetype OnScreenSpellingLimit = 65536;

    static QString columnHeaderTitleDidChangeNotification()
    {
        return QStringLiteral("kColumnHeaderTitleDidChangeNotification");
    }
    static QString documentWillSaveNotification() { return QStringLiteral("WLDocumentWillSaveDocumentNotification"); }
    static QString documentDidSaveNotification() { return QStringLiteral("WLDocumentDidSaveDocumentNotification"); }

    QNTreeViewController();
    ~QNTreeViewController() override;

    // Class hooks.
    virtual std::shared_ptr<QNTreeViewAdapterAlgorithm> makeAdapter();
    virtual std::unique_ptr<QNTreeViewControllerCore> makeCore();
    virtual std::unique_ptr<QNTreeCell> makeDataCell();

    // Set-up, in the order the tab content calls it.
    QNTreeView *treeView() const { return m_treeView; }
    void setTreeView(QNTreeView *view);
    // Raises "No document" without a document (the window controller stays set).
    void setWindowControllerDocument(platform::ui::Responder *windowController, platform::Document *document);
    platform::ui::Responder *windowController() const { return m_windowController; }
    platform::Document *documentObject() const { return m_document; }
    void setDataSource(QNDataSource *dataSource);
    QNDataSource *dataSourceObject() const;
    void setRootItem(const QNNodeRef &item);
    QNNodeRef rootItem() const;
    bool isRootItem(const QNNodeRef &item) override;
    QString titleStringValueByRootItem() const;

    QNTreeViewAdapterAlgorithm *adapter() const { return m_adapter.get(); }
    QNTreeViewControllerCore *core() override { return m_core.get(); }
    QNTreeCell *dataCell() const;
    QNTextFieldCell *noteEditingCell();

    // Columns and switches.
    void setNumberOfColumns(std::int64_t numberOfColumns) override;
    void setupTreeViewWithColumnWidth(bool withWidth) override;
    void replaceTableColumns(const std::vector<std::shared_ptr<QNTableColumnBase>> &columns);
    double defaultColumnWidth() const;
    virtual void setShowCheckBox(bool show);
    bool showCheckBox() override;
    virtual void setShowNumberLabel(bool show);
    bool showNumberLabel() override;
    QList<double> tableColumnWidthesToStore() const;
    // Widths from a file: entries that are no finite number are skipped,
    // the others clamped to the column limits.
    void setupColumnWidthes(const QVariantList &widths);
    QStringList tableColumnTitlesToStore() const;
    void setupColumnTitles(const QVariantList &titles);
    void setColumnHeaderTitle(std::uint64_t column, const QString &title);
    const std::vector<std::shared_ptr<QNTableColumnBase>> &stackTableColumns() const { return m_stackTableColumns; }
    // Header titles: the filler's is never edited.
    virtual bool shouldEditColumnHeader(std::uint64_t column);
    void columnHeaderTitleDidChange(std::uint64_t column, const QString &newTitle, const QString &oldTitle);
    // The object the title notification names as its sender: the controller,
    // unless an owner that others know the controller by stands in for it.
    const void *notificationSender() const { return m_notificationSender ? m_notificationSender : this; }
    void setNotificationSender(const void *sender) { m_notificationSender = sender; }

    // Reloading.
    void reloadItems(const QNNodeList &items);
    QNNodeList visibleDescendantsIncludeItemsOfItems(const QNNodeList &items);
    QNNodeList visibleDescendantsOfItems(const QNNodeList &items);
    void reloadItemsReloadChildren(const QNNodeList &items);
    void reloadWithHiddenItems(const QNNodeList &items);

    // Saving: the text being typed in this controller's view goes into the
    // item for the save and is taken out again once the save is over, so the
    // edit ends in one undo step as if no save had come; the editor, its
    // caret and the focus stay as they were.
    void documentWillSave();
    void documentDidSave();

    // Fonts and colours.
    platform::Font textFont() const;
    platform::Color textColor() const;
    platform::Font noteFont() const;
    platform::Color noteColor() const;
    void setTextFont(const platform::Font &font);
    void setTextColor(const platform::Color &color);
    void setNoteFont(const platform::Font &font);
    void setNoteColor(const platform::Color &color);
    void setTextFontTextColorNoteFontNoteColor(const platform::Font &textFont, const platform::Color &textColor,
                                               const platform::Font &noteFont, const platform::Color &noteColor);
    // Fonts, colours and underline of the selection (the font manager and the
    // colour panel are the senders). In a rich document each selected title
    // changes as one undoable title change; in a plain one the view's title
    // font or colour changes.
    void changeFont(const platform::ui::Sender &sender);
    void changeAttributes(const platform::ui::Sender &sender);
    void changeColor(const platform::ui::Sender &sender);
    void underline(const platform::ui::Sender &sender);
    bool isShouldDrawUnderlineInUnderlineAction();
    bool validateMenuItem(QAction *item) override;
    void setSelectedFontToFontManager();
    void setSelectedAttributesToFontManager();
    // Both of the above in one walk of the selection.
    void setSelectedStyleToFontManager();
    // Offers this view's selection to the font manager (read when needed).
    void offerSelectionToFontManager();
    // The colour the first selected title shows; the title colour without a selection.
    platform::Color selectedTextColor();
    // Calls fn with each selected item in order until it answers false.
    void forEachSelectedItem(const std::function<bool(const QNNodeRef &)> &fn) const;
    // Restyles the selected titles; restyle answers whether it changed the
    // title. Plain titles take the document's title attributes first; missing
    // ones are left alone. Answers the items whose titles changed.
    QNNodeList restyleSelectedTitles(const std::function<void(platform::AttributedString &)> &restyle);
    void scrollFirstSelectedToVisible();
    // The selected rows drawn again after a restyle, the first scrolled to.
    void showRestyledSelection();
    void resetupVisualAttributes();
    bool setupBackgroundColor();
    platform::Color textColorAtColumnIndex(std::int64_t column, std::int64_t index);
    void setupDataCell();

    // Keys (key mapping).
    void updateKeyboardBehavour();
    bool isDoIndentByTab() const { return m_isIndentByTabKey; }
    bool textViewDoCommandBySelector(QNTreeView *treeView, QObject *textView, const QString &selector) override;
    // The note editor's commands (the controller is its delegate).
    bool noteTextViewDoCommandBySelector(WLFieldEditorTextView *editor, const QString &selector);
    void keyDown(const platform::ui::Event &event) override;
    void keyUp(const platform::ui::Event &event) override;
    void cancelOperation(const platform::ui::Sender &sender);
    void moveUp(const platform::ui::Sender &sender);
    void moveDown(const platform::ui::Sender &sender);
    void moveLeft(const platform::ui::Sender &sender);
    void moveRight(const platform::ui::Sender &sender);
    bool indentItemByTab();
    bool outdentItemByBacktab();
    void deleteItemByForwardDelete();
    bool deleteEmptyItemByDeleteKeyWithString(const std::optional<QString> &string);
    void editSelectedItemWhileDeletingEmptyItemsByDeleteKey();
    void reallyEditSelectedItemWhileDeletingEmptyItemsByDeleteKey();
    static bool isEventForReselectCell(const platform::ui::Event &event);
    void reselectCell();
    // Deleting mode and the silent edit end on a key release; a release lost
    // to another window must not leave them on.
    void viewDidLoseFocus();

    // Editing in place.
    void editItemAtColumnIndex(std::int64_t column, std::int64_t index);
    void editItem(const QNNodeRef &item);
    void editItemWithInfo(const QVariantMap &info);
    void editNoteByItem(const QNNodeRef &item);
    void editNoteByItemAtColumnIndex(std::int64_t column, std::int64_t index);
    void endEditing();
    bool moveEditedCellToColumnIndexCursolLocationStart(std::int64_t column, std::int64_t index,
                                                         std::uint64_t location, int mode);
    bool editRightCellWithEditor(WLFieldEditorTextView *editor);
    bool editLeftCellWithEditor(WLFieldEditorTextView *editor);
    WLFieldEditorTextView *currentEditorOfTreeView() const;
    bool isNoteInEditingByItem(const QNNodeRef &item) const;
    bool isNoteInEditingByItemAtColumnIndex(std::int64_t column, std::int64_t index) override;
    bool isTextInEditingByItem(const QNNodeRef &item) const;
    QNNodeRef editedItemOfNote() const { return m_editedItemOfNote.lock(); }
    // The item whose title or note is being edited (note says which); none without an edit.
    QNNodeRef itemInEditing(bool *note) const;
    bool isInTextEditing() const { return m_isInTextEditing; }
    void sizeToFitTextEditingFieldEditor();
    void sizeToFitNoteEditingFieldEditor();
    void updateRowHeightByEditedCell();
    void didEditColumnIndexWithEventSelect(QNTableView *view, std::int64_t column, std::int64_t index,
                                           const platform::ui::Event *event, bool select);
    bool controlTextShouldBeginEditing(QObject *control, QObject *fieldEditor) { return true; }
    void controlTextDidChange(const platform::Notification &notification);
    void controlTextDidEndEditing(const platform::Notification &notification);
    // The note editor's delegate.
    void textDidChange(const platform::Notification &notification) override;
    void textDidEndEditing(const platform::Notification &notification) override;
    void textViewDidChangeSelection(const platform::Notification &notification) override;
    bool textViewDoCommandBySelector(platform::ui::FieldEditor *editor, const QString &command) override;
    using QNTreeViewDelegate::textViewDidChangeSelection;
    using QNTreeViewDelegate::textViewDoCommandBySelector;

    // Silent edit and caret visibility.
    bool shouldBeginSilentEditWithKey(char16_t key);
    bool beginSilentEditWithKey(char16_t key);
    bool moveSilentEditWithKey(char16_t key);
    void endSilentEdit();
    QRectF silentEditCursorRect();
    QRectF silentEditCursorRectWithColumnIndexCursorPointLineHeight(std::int64_t column, std::int64_t index,
                                                                    QPointF point, double lineHeight);
    QRectF titleRectToMoveWithColumnRow(std::int64_t column, std::int64_t index);
    std::int64_t locationOfInsertionPointWithOldRange(platform::Range oldRange);
    QRectF insertionPointRectWithLocation(std::int64_t location);
    QRectF rectToVisibleWithInsertionPointRectViewVisibleRect(const QRectF &caret, const QRectF &visible);
    QRectF rectToVisibleWithInsertionPointRect(const QRectF &caret);
    bool shouldScrollRectToVisible(const QRectF &rect);
    bool scrollRectToVisible(const QRectF &rect);
    void scrollInsertionPointToVisibleWithOldSelectedRange(platform::Range oldRange);
    bool shouldSelectIndexAtArrowKeyEvent(QNTableView *view) { return !m_isInSilentEdit; }
    void drawRect(QNTableView *view, const QRectF &dirtyRect);
    void textViewDidChangeSelection(QNTreeView *treeView, const platform::Notification &notification) override;
    bool respondsTo(Optional message) const override { return true; }
    void treeViewDidDelayedReloadData(QNTableView *view) override;

    bool isInSilentEdit() const { return m_isInSilentEdit; }
    bool isInDeletingEmptyItems() const { return m_isInDeletingEmptyItems; }
    bool isReturnKeyInDown() const { return m_isReturnKeyInDown; }
    void setIsReturnKeyInDown(bool down) { m_isReturnKeyInDown = down; }
    bool isTabKeyInDown() const { return m_isTabKeyInDown; }
    void setIsTabKeyInDown(bool down) { m_isTabKeyInDown = down; }
    QPointF silentEditCursorPoint() const { return m_silentEditCursorPoint; }
    double silentEditLineHeight() const { return m_silentEditLineHeight; }
    double lastScrollTimeInterval() const { return m_lastScrollTimeInterval; }
    QRectF lastScrollRectToVisible() const { return m_lastScrollRectToVisible; }
    void setLastScrollTimeInterval(double seconds) { m_lastScrollTimeInterval = seconds; }
    void setLastScrollRectToVisible(const QRectF &rect) { m_lastScrollRectToVisible = rect; }

    // Selection, walks and clicks.
    bool isItemShown(const QNNodeRef &item);
    QNNodeRef nextItemOnViewByItem(const QNNodeRef &item);
    QNNodeRef prevItemOnViewByItem(const QNNodeRef &item);
    bool canItemExpand(const QNNodeRef &item);
    bool canItemExpandByOutlineStyle(const QNNodeRef &item);
    bool canItemCollapse(const QNNodeRef &item);
    QNNodeRef selectedItem() const;
    QNNodeList selectedItems() const;
    // The selection as a run of the adapter's column, when it is one (see
    // WLOutlineViewControlling).
    bool selectedItemsInPlace(std::span<const QNNodeRef> *items) const;
    bool isSelectedCellAtColumnIndex(std::int64_t column, std::int64_t index) const;
    void selectItemAtColumnIndexByExtendingSelection(std::int64_t column, std::int64_t index, bool extend);
    void selectItemByExtendingSelection(const QNNodeRef &item, bool extend);
    void selectItems(const QNNodeList &items);
    void selectFromItemToEndItem(const QNNodeRef &from, const QNNodeRef &to);
    void deselectAll();
    void scrollItemToVisible(const QNNodeRef &item);
    void togleBranch(const QNNodeRef &item) override;
    void togleBranchByOutlineStyle(const QNNodeRef &item) override;
    void togleShowNote(const QNNodeRef &item) override;
    void toggleCheckBoxByItem(const QNNodeRef &item) override;
    void openItemInSeparateWindowAtColumnIndex(std::int64_t column, std::int64_t index) override;
    void editNoteByDouleClickAtColumnIndex(std::int64_t column, std::int64_t index) override;
    std::int64_t lastSelectedRow() const { return m_lastSelectedRow; }
    std::int64_t lastSelectedColumn() const { return m_lastSelectedColumn; }

    // The view's delegate.
    void selectionDidChangeInTreeView(QNTreeView *treeView) override;
    // The font manager shows the view's selection again (an editor showed its own).
    void treeViewDidBecomeFirstResponder(QNTreeView *treeView) override;
    QMenu *treeViewMenuForEvent(QNTreeView *treeView, const platform::ui::Event &event) override;
    bool shouldSelectRow(QNTableView *tableView, std::int64_t index) override;
    platform::IndexSet selectableRowsOfIndexes(QNTableView *tableView, const platform::IndexSet &indexes) override;
    bool shouldEditTableColumnIndex(QNTreeView *treeView, QNTableColumnBase *tableColumn, std::int64_t index) override;
    void willDisplayCellForTableColumnIndex(QNTableView *tableView, platform::Cell *cell,
                                            QNTableColumnBase *tableColumn, std::int64_t index) override;
    void willCalculateGeometoryWithCellForColumnIndex(QNTableView *tableView, QNMeasuringCell *cell,
                                                      std::int64_t column, std::int64_t index) override;
    bool showNumberLabelWithTreeView(QNTableView *tableView) override;
    std::int64_t indentLevelForItem(const QNNodeRef &item) override;
    QNTreeViewDocument *document() override;
    QNTreeViewDataSource *dataSource() override;

protected:
    // What the two screen adapters share but not through one base.
    void adapterSetDataSource(QNTreeViewDataSource *dataSource);
    void adapterSetNoteByItem(const QVariant &note, const QNNodeRef &item);
    // A fresh copy of the prototype for measuring a cell.
    std::unique_ptr<platform::Cell> copyOfDataCell() const;
    // Sends an editing action to the window controller with the controller as sender.
    void sendToWindowController(const QString &action, bool nilSender = false);
    platform::ui::Window *viewWindow() const;
    // The view as a responder (the chain runs view, controller, the rest).
    platform::ui::Responder *viewResponder() const;
    void setNeedsDisplayInViewRect(const QRectF &rect);
    // The size of what the scroll view shows.
    QSizeF scrollViewSize() const;
    bool isViewFirstResponder() const;
    void scrollSelectedCellToVisible();
    void changeWidthOfColumn(QNTableColumnBase *column, double delta);
    std::shared_ptr<QNTableColumnBase> newTableColumn(std::int64_t level, double width, const QString &title);
    void prepareHeaderCell(QNTableColumnBase *column);
    void stopObservingEditor();
    void observeEditor(WLFieldEditorTextView *editor, bool note);
    void configureSpelling(WLFieldEditorTextView *editor);
    void fieldEditorFrameDidChange();
    void settingDidChange(const QString &keyPath);
    void spellingDidChange();
    QRectF frameOfCell(std::int64_t column, std::int64_t index) const;
    void placeCaret(WLFieldEditorTextView *editor, std::int64_t location, bool stillSelecting);
    QPointF editorPointToView(const WLFieldEditorTextView *editor, QPointF point) const;
    QPointF viewPointToEditor(const WLFieldEditorTextView *editor, QPointF point) const;
    void editorDidChangeFont(bool note);
    void editorDidChangeColor(bool note);
    void registerKeyActions();
    void registerFontActions();


private:
    // The font and the attributes at the start of the selected titles, each
    // with whether the selection holds another; null for one not wanted.
    void readSelectedTitleStyle(std::optional<platform::Font> *font, bool *fontMultiple,
                                std::optional<QVariantMap> *attributes, bool *attributesMultiple);
    void detachFromView();
    // The policy and prototype cell, made by the class hooks on first need
    // (virtual hooks cannot run in the constructor).
    void ensureInitialised();

    bool m_isInTextEditing = false;
    bool m_isCarriageReturnByReturnKey = false;
    bool m_isAddChildOutlineStyleInHierarchyByReturnKey = false;
    bool m_isIndentByTabKey = false;
    bool m_isRemoveItemInEditingByDeleteKey = false;
    bool m_isInterItemMovementInEditingByArrowKey = false;
    bool m_isSetNumberOfColumnsNested = false;
    bool m_isReturnKeyInDown = false;
    bool m_isTabKeyInDown = false;
    bool m_isInSilentEdit = false;
    bool m_isInDeletingEmptyItems = false;
    QPointer<QNTreeView> m_treeView;
    platform::ui::ResponderPointer<platform::ui::Responder> m_windowController;
    platform::Document *m_document = nullptr;
    std::shared_ptr<QNTreeViewAdapterAlgorithm> m_adapter;
    // The prototype row cell, wrapped so table columns can measure with it.
    std::unique_ptr<QNCellMeasuringAdapter> m_cellProto;
    std::vector<std::shared_ptr<QNTableColumnBase>> m_stackTableColumns;
    std::int64_t m_lastSelectedRow = -1;
    std::int64_t m_lastSelectedColumn = -1;
    // Weak: a note whose item left the outline is dropped.
    std::weak_ptr<QNNode> m_editedItemOfNote;
    std::unique_ptr<QNTreeViewControllerCore> m_core;
    std::unique_ptr<QNTextFieldCell> m_noteEditingCell;
    double m_silentEditLineHeight = 0;
    platform::Color m_silentEditCursorColor;
    double m_lastScrollTimeInterval = 0;
    QPointF m_silentEditCursorPoint{-1, -1};
    QRectF m_lastScrollRectToVisible;

    std::vector<platform::DefaultsController::ObserverHandle> m_settingObservers;
    platform::ObserverHandle m_willSaveObserver;
    platform::ObserverHandle m_didSaveObserver;
    // What the item held before a save stored the text being typed: key and
    // value (invalid when the key was absent).
    struct TextStoredForSave {
        std::weak_ptr<QNNode> item;
        std::vector<std::pair<QString, QVariant>> previous;
    };
    std::optional<TextStoredForSave> m_textStoredForSave;
    int m_saveDepth = 0;
    void restoreTextStoredForSave();
    platform::ObserverHandle m_spellingObserver;
    platform::ObserverHandle m_resignKeyObserver;
    std::vector<platform::ObserverHandle> m_editorObservers;
    QPointer<QObject> m_observedEditor;
    platform::Lifetime m_lifetime;
    const void *m_notificationSender = nullptr;
};
