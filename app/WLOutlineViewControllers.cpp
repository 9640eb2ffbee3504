/*
 * Gives the document windows their outline view controllers and a rich field editor.
 * WLInstallOutlineViewControllers registers a factory that wraps each tab's view in an
 * OutlineViewControlling. That wrapper makes either a list or a tree controller, hooks it to the
 * view as both delegate and controller, and passes almost every call on to it. Label colours reach
 * the controller through a TabDocumentLabels object held inside the controller itself; the wrapper
 * keeps a raw pointer to that object and gives it the document when the tab's document is set.
 * Calls that use the view go through a guarded pointer, which Qt sets to null once the view is
 * destroyed.
 */
#include "app/WLOutlineViewControllers.h"

#include "app/WLDocument.h"

#include "editing/QNListViewController.h"
#include "editing/QNTreeViewController.h"
#include "editing/WLFieldEditorTextView.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "platform/core/IndexSet.h"
#include "platform/ui/Window.h"
#include "windows/WLWidgetController.h"
#include "windows/WLWindowController.h"

#include <memory>

namespace {

// The document as the outline views ask it for label colours: the tab's
// document, whatever kind of document it is.
class TabDocumentLabels final : public QNTreeViewDocument {
public:
    // Set by OutlineViewControlling::setWindowControllerDocument. While it is null, every label
    // colour is a default-constructed platform::Color.
    WLTabDocument *document = nullptr;
    platform::Color labelColorAtIndex(std::int64_t index) const override
    {
        return document ? document->labelColorAtIndex(index) : platform::Color();
    }
    // Read from WLDocument as a whole, not from the tab's document, so it is the same for every
    // tab.
    bool drawTextWithLabelColor() const override { return WLDocument::drawTextWithLabelColor(); }
};

// Adds a labels object to either kind of controller. The controller sees no document until the
// labels have one, so a tab without a document gives null rather than an object that yields only
// default colours.
template <class Controller>
class LabelledController final : public Controller {
public:
    TabDocumentLabels labels;
    QNTreeViewDocument *document() override { return labels.document ? &labels : nullptr; }
};

// Hands back through labels the address of the new controller's own labels object. That address
// stays valid only as long as the returned controller does.
template <class Controller>
std::unique_ptr<QNTreeViewController> makeController(TabDocumentLabels **labels)
{
    auto controller = std::make_unique<LabelledController<Controller>>();
    *labels = &controller->labels;
    return controller;
}

// A tab's view of one controller; the controller does the work.
class OutlineViewControlling final : public WLOutlineViewControlling {
public:
    // list selects a QNListViewController; otherwise a QNTreeViewController is made. view is null
    // when the factory's cast fails on a widget that is not a QNTreeView; the controller is still
    // made, but it is tied to no view.
    OutlineViewControlling(QNTreeView *view, bool list)
        : m_view(view),
          m_controller(list ? makeController<QNListViewController>(&m_labels)
                            : makeController<QNTreeViewController>(&m_labels))
    {
        // The tab knows the controller by this object: the column title
        // notifications must name it as their sender.
        m_controller->setNotificationSender(static_cast<const WLOutlineViewControlling *>(this));
        if (!m_view)
            return;
        m_view->setDelegate(m_controller.get());
        m_view->setController(m_controller.get());
        m_controller->setTreeView(m_view);
    }
    // Unhooks the view from the controller that is about to be destroyed, so the view keeps no
    // delegate or controller pointer to it.
    ~OutlineViewControlling() override
    {
        if (m_view) {
            m_view->setDelegate(nullptr);
            m_view->setController(nullptr);
        }
    }

    // Both the labels and the controller are told of the document. The controller gets the
    // platform document under it, or null when document is null.
    void setWindowControllerDocument(WLWindowController *windowController, WLTabDocument *document) override
    {
        m_labels->document = document;
        m_controller->setWindowControllerDocument(windowController,
                                                  document ? document->platformDocument() : nullptr);
    }
    void setDataSource(QNDataSource *dataSource) override { m_controller->setDataSource(dataSource); }
    void setRootItem(const QNNodeRef &item) override { m_controller->setRootItem(item); }
    QNNodeRef rootItem() const override { return m_controller->rootItem(); }
    QString titleStringValueByRootItem() const override { return m_controller->titleStringValueByRootItem(); }

    void reloadData() override
    {
        if (m_view)
            m_view->reloadData();
    }
    bool hasCurrentEditor() const override { return m_controller->currentEditorOfTreeView() != nullptr; }
    void selectItems(const QNNodeList &items) override { m_controller->selectItems(items); }
    void setShowCheckBox(bool show) override { m_controller->setShowCheckBox(show); }
    void setShowNumberLabel(bool show) override { m_controller->setShowNumberLabel(show); }
    // What printing copies, so paper shows the fonts the window shows.
    WLTextStyle textStyle() const override
    {
        return {QVariant::fromValue(m_controller->textFont()), QVariant::fromValue(m_controller->textColor()),
                QVariant::fromValue(m_controller->noteFont()), QVariant::fromValue(m_controller->noteColor())};
    }

    // Turns the controller's plain widths into variants for storing. tableColumnTitlesToStore
    // below does the same with titles.
    QVariantList tableColumnWidthesToStore() const override
    {
        QVariantList widths;
        for (double width : m_controller->tableColumnWidthesToStore())
            widths << width;
        return widths;
    }
    void setupColumnWidthes(const QVariantList &widths) override { m_controller->setupColumnWidthes(widths); }
    QVariantList tableColumnTitlesToStore() const override
    {
        QVariantList titles;
        for (const QString &title : m_controller->tableColumnTitlesToStore())
            titles << title;
        return titles;
    }
    void setupColumnTitles(const QVariantList &titles) override { m_controller->setupColumnTitles(titles); }
    void setColumnHeaderTitle(quint64 column, const QString &title) override
    {
        m_controller->setColumnHeaderTitle(column, title);
    }

    QRectF visibleRect() const override { return m_view ? m_view->visibleRect() : QRectF(); }
    void setVisibleRectToRestore(const QRectF &rect) override
    {
        if (m_view)
            m_view->setVisibleRectToRestore(rect);
    }
    void restoreVisibleRect() override
    {
        if (m_view)
            m_view->restoreVisibleRect();
    }
    void scrollRectToVisible(const QRectF &rect) override
    {
        if (m_view)
            m_view->scrollRectToVisible(rect);
    }
    // Selects column 0 and then cell 0 in it, replacing any selection. It does nothing when there
    // is no view, no column, or no cell in the first column.
    void selectFirstCell() override
    {
        if (!m_view || m_view->numberOfColumns() == 0 || m_view->numberOfIndexesInColumn(0) == 0)
            return;
        m_view->selectColumnIndexesByExtendingSelection(platform::IndexSet(0), false);
        m_view->selectCellIndexesByExtendingSelection(platform::IndexSet(0), false);
    }
    void setNeedsDisplayVisibleRect() override
    {
        if (m_view)
            m_view->setNeedsDisplayInVisibleRect();
    }
    void registerForDraggedTypes(const QStringList &types) override
    {
        if (m_view)
            m_view->registerForDraggedTypes(types);
    }

    // ---- actions
    const platform::ui::Responder *responder() const override { return m_controller.get(); }
    QWidget *view() const override { return m_view; }
    QNNodeList selectedItems() const override { return m_controller->selectedItems(); }
    bool selectedItemsInPlace(std::span<const QNNodeRef> *items) const override
    {
        return m_controller->selectedItemsInPlace(items);
    }
    QNNodeRef selectedItem() const override { return m_controller->selectedItem(); }
    void selectItemByExtendingSelection(const QNNodeRef &item, bool extend) override
    {
        m_controller->selectItemByExtendingSelection(item, extend);
    }
    void deselectAll() override { m_controller->deselectAll(); }
    void scrollItemToVisible(const QNNodeRef &item) override { m_controller->scrollItemToVisible(item); }
    void reloadItems(const QNNodeList &items) override { m_controller->reloadItems(items); }
    void reloadItemsReloadChildren(const QNNodeList &items) override { m_controller->reloadItemsReloadChildren(items); }
    void reloadWithHiddenItems(const QNNodeList &items) override { m_controller->reloadWithHiddenItems(items); }
    void sizeLastColumnToFit() override
    {
        if (m_view)
            m_view->sizeLastColumnToFit();
    }
    platform::ui::FieldEditor *currentEditor() const override { return m_controller->currentEditorOfTreeView(); }
    bool isNoteInEditingByItem(const QNNodeRef &item) const override { return m_controller->isNoteInEditingByItem(item); }
    // With no current editor nothing is being edited: note is set to false and an empty reference
    // is returned without asking the controller. On that path note is written, so it must point at
    // something.
    QNNodeRef itemInEditing(bool *note) const override
    {
        return currentEditor() ? m_controller->itemInEditing(note) : (*note = false, QNNodeRef());
    }
    void editItemWithInfo(const QVariantMap &info) override { m_controller->editItemWithInfo(info); }
    void editNoteByItem(const QNNodeRef &item) override { m_controller->editNoteByItem(item); }
    bool isInDeletingEmptyItems() const override { return m_controller->isInDeletingEmptyItems(); }
    bool isItemShown(const QNNodeRef &item) override { return m_controller->isItemShown(item); }
    // validation
    qsizetype numberOfSelectedItems() const override
    {
        // Counts selected indexes only while a column is selected. A negative selected column, or
        // no view, gives 0.
        return m_view && m_view->selectedColumn() >= 0 ? qsizetype(m_view->numberOfSelectedIndexes()) : 0;
    }
    QString currentEditorString() const override
    {
        WLFieldEditorTextView *editor = m_controller->currentEditorOfTreeView();
        return editor ? editor->string() : QString();
    }
    bool isRootItem(const QNNodeRef &item) override { return m_controller->isRootItem(item); }
    bool canItemExpand(const QNNodeRef &item) override { return m_controller->canItemExpand(item); }
    bool canItemCollapse(const QNNodeRef &item) override { return m_controller->canItemCollapse(item); }
    bool canItemExpandByOutlineStyle(const QNNodeRef &item) override
    {
        return m_controller->canItemExpandByOutlineStyle(item);
    }
    QNNodeRef prevItemOnViewByItem(const QNNodeRef &item) override { return m_controller->prevItemOnViewByItem(item); }
    // Cells the adapter cannot find come back as NoCell. So does every lookup made without an
    // adapter. Callers therefore see a single sentinel, not the adapter's NotFound.
    void columnIndexByItem(qint64 *column, qint64 *index, const QNNodeRef &item) override
    {
        std::int64_t c = NoCell;
        std::int64_t i = NoCell;
        if (QNTreeViewAdapterAlgorithm *adapter = m_controller->adapter())
            adapter->columnIndexByItem(&c, &i, item);
        *column = c == QNTreeViewAdapterAlgorithm::NotFound ? NoCell : c;
        *index = i == QNTreeViewAdapterAlgorithm::NotFound ? NoCell : i;
    }
    // index is read and written: the adapter takes the row from it, may move it, and the result is
    // copied back. Without an adapter, index stays as given and an empty reference is returned.
    QNNodeRef upperItemInColumnIndex(qint64 column, qint64 *index) override
    {
        QNTreeViewAdapterAlgorithm *adapter = m_controller->adapter();
        if (!adapter)
            return {};
        std::int64_t row = *index;
        QNNodeRef item = adapter->upperItemInColumnIndex(column, &row);
        *index = row;
        return item;
    }
    void selectFromItemToEndItem(const QNNodeRef &from, const QNNodeRef &to) override
    {
        m_controller->selectFromItemToEndItem(from, to);
    }

private:
    // Must stay declared before m_controller. Its default nullptr is applied first, and the
    // initializer of m_controller then stores the labels' address here. If it were declared later,
    // the default would overwrite that address.
    TabDocumentLabels *m_labels = nullptr; // owned by the controller
    // Guarded, so it turns null when the view is destroyed; each call that uses the view checks
    // it.
    QPointer<QNTreeView> m_view;
    std::unique_ptr<QNTreeViewController> m_controller;
};

} // namespace

// The factory takes the view as any widget, and one that is not a QNTreeView yields a wrapper with
// no view. The spelling host is installed in the same call, so a single install sets up all three.
void WLInstallOutlineViewControllers()
{
    WLWidgetController::setControllerFactory(
        [](QWidget *view, bool list) -> std::unique_ptr<WLOutlineViewControlling> {
            return std::make_unique<OutlineViewControlling>(qobject_cast<QNTreeView *>(view), list);
        });
    platform::ui::Window::setFieldEditorFactory(
        [](QWidget *parent) -> platform::ui::FieldEditor * { return new WLFieldEditorTextView(parent); });
    WLInstallSpellingWalkHost();
}
